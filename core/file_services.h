// The file-system operations the core takes from the platform. Everything the
// core does to files goes through this interface, so a platform is one file
// and tests can put a failing layer in front of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "native.h"
#include "status.h"

namespace tavrel {

#ifdef _WIN32
using NativeHandle = void*;
#else
using NativeHandle = int;
#endif

enum class PathKind { kFile, kFolder, kOther };

// Enough to tell whether a file is still the one that was examined.
struct FileInfo {
  bool regular = false;
  std::uint64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  std::int64_t modified_ns = 0;

  bool SameFileAs(const FileInfo& o) const {
    return device == o.device && index == o.index && size == o.size && modified_ns == o.modified_ns;
  }
};

// Receives the entries of one folder listing, in the order the file system
// gives them. Links and special entries never reach it.
class FolderSink {
 public:
  virtual void File(NativeView name) = 0;
  virtual void Folder(NativeView name) = 0;
  // An entry whose type could not be read.
  virtual void Failed(NativeView name, Status status) = 0;

 protected:
  ~FolderSink() = default;
};

class FileServices {
 public:
  virtual ~FileServices() = default;

  // What a dropped path names, links followed.
  virtual Status Kind(const NativeString& path, PathKind& kind) = 0;

  // Lists one folder (`folder` ends with a separator): regular files and
  // folders, hidden ones too; never ".", "..", links or special entries.
  virtual Status List(const NativeString& folder, FolderSink& sink) = 0;

  // Opens a file for reading without blocking; never creates it.
  virtual Status Open(const NativeString& path, NativeHandle& file) = 0;
  virtual Status Info(NativeHandle file, FileInfo& info) = 0;
  // Fills `into` from `offset` on; `got` is shorter only at the end of the file.
  virtual Status Read(NativeHandle file, std::uint64_t offset, std::span<std::byte> into,
                      std::size_t& got) = 0;
  virtual Status Close(NativeHandle file) = 0;

  // kReadOnly when the file, though readable, must not be rewritten.
  virtual Status CheckWritable(const NativeString& path, NativeHandle file) = 0;
  // The file a path finally names: a link's target, else the path itself.
  virtual Status Resolve(const NativeString& path, NativeString& target) = 0;

  // Creates a new, empty file exclusively in the folder of `target`, under a
  // name that says what it is.
  virtual Status CreateBeside(const NativeString& target, NativeString& temp,
                              NativeHandle& file) = 0;
  // Appends everything of `from` after `offset` to `to`, in bounded memory.
  virtual Status Copy(NativeHandle from, std::uint64_t offset, NativeHandle to) = 0;
  // Gives `to` the permissions (and owner, where allowed) of `from`.
  virtual Status CopyAttributes(NativeHandle from, NativeHandle to) = 0;
  virtual Status Flush(NativeHandle file) = 0;

  virtual Status Identify(const NativeString& path, FileInfo& info) = 0;
  // Moves `temp` over `target` in one step.
  virtual Status Replace(const NativeString& temp, const NativeString& target) = 0;
  // Makes the renames in `folder` (ending with a separator, or "" for the
  // current folder) durable.
  virtual Status SyncFolder(const NativeString& folder) = 0;
  virtual Status Remove(const NativeString& path) = 0;
};

// The file services of the platform this program was built for.
std::unique_ptr<FileServices> MakePlatformFileServices();

}  // namespace tavrel
