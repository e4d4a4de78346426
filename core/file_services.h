// The file-system operations the core takes from the platform. Everything the
// core does to files goes through this interface, so a platform is one file
// and tests can put a failing layer in front of it.
//
// A dropped path is the user's choice and is resolved once, links included.
// Everything below it is reached only relative to an open folder handle, one
// name at a time, and no link is ever followed there: a name swapped for a
// link while a run goes on leads nowhere.
//
// Threads: every call may overlap with any other call on other handles, and
// with calls that only read a shared handle (a folder handle is shared by the
// checks of its files). Calls on one file handle are made by one thread at a
// time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>

#include "native.h"
#include "status.h"

namespace tavrel {

#ifdef _WIN32
using NativeHandle = void*;
#else
using NativeHandle = int;
#endif

enum class PathKind { kFile, kFolder, kOther };

// Enough to tell whether a file or folder is still the one that was seen.
struct FileInfo {
  bool regular = false;
  bool folder = false;
  std::uint64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  std::int64_t modified_ns = 0;
  std::uint64_t links = 1;

  bool SameObjectAs(const FileInfo& o) const { return device == o.device && index == o.index; }
  bool SameFileAs(const FileInfo& o) const {
    return SameObjectAs(o) && size == o.size && modified_ns == o.modified_ns;
  }
};

// Receives the entries of one folder listing, in the order the file system
// gives them.
class FolderSink {
 public:
  virtual void File(NativeView name) = 0;
  virtual void Folder(NativeView name) = 0;
  // An entry that is never opened: a link (kLink) or a FIFO, socket or device
  // (kNotRegularFile).
  virtual void Skipped(NativeView name, Reason why) = 0;
  // An entry whose type could not be read.
  virtual void Failed(NativeView name, Status status) = 0;

 protected:
  ~FolderSink() = default;
};

// A new file being written: unnamed where the platform allows (`name` is
// empty until Name gives it one), so a killed run leaves nothing behind.
// Where names alone cannot be trusted to reach it, the platform keeps a
// second handle to the very file (`own`), and whether the system deletes it
// with its last handle (`doomed`); POSIX needs neither.
struct NewFile {
  NativeHandle handle{};
  NativeString name;
  NativeHandle own{};
  bool doomed = false;
};

// The file a strip replaces, open for reading. Where `guarded`, another
// program that opens it for writing is seen (Watched), and waits for the
// strip to let go of it; a file system or user that allows no watch leaves it
// false, and the checks of size and time stand alone.
struct OldFile {
  NativeHandle handle{};
  bool guarded = false;
  // Where a replace that failed half-way left it, when not under its own name.
  NativeString aside;
};

// Asked between chunks of a long copy whether to go on: a stop asked for
// ends it (kCancelled), and so does anything but ok from `watch`.
struct GoOn {
  std::stop_token stop;
  std::function<Status()> watch;

  Status operator()() const {
    if (stop.stop_requested()) return {Reason::kCancelled};
    return watch ? watch() : Status{};
  }
};

class FileServices {
 public:
  virtual ~FileServices() = default;

  // --- Dropped paths, resolved as given, links followed. ---

  // What a dropped path names.
  virtual Status Kind(const NativeString& path, PathKind& kind) = 0;
  // Opens a dropped folder.
  virtual Status OpenFolder(const NativeString& path, NativeHandle& folder, FileInfo& info) = 0;
  // Opens the folder that holds the file a dropped path finally names (a
  // link's target): `name` is the file's name in it.
  virtual Status OpenParent(const NativeString& path, NativeHandle& folder, NativeString& name) = 0;

  // --- Below an open folder: one name at a time, links never followed. ---

  virtual Status OpenSubfolder(NativeHandle parent, NativeView name, NativeHandle& folder,
                               FileInfo& info) = 0;
  // Lists an open folder: every entry but "." and "..", hidden ones too;
  // links and special entries as skipped.
  virtual Status List(NativeHandle folder, FolderSink& sink) = 0;
  // Opens a regular file for reading, without blocking and without ever
  // opening anything else: a link, FIFO, device or folder in its place is
  // kNotRegularFile and stays unopened. `info` is what was opened.
  virtual Status Open(NativeHandle folder, NativeView name, NativeHandle& file, FileInfo& info) = 0;
  // Opens a regular file as Open does, to be replaced: kBeingWritten where
  // another program has it open for writing (or mapped writable), and guarded
  // where the platform allows, so that no program starts writing it unseen
  // until Replace is done with it.
  virtual Status OpenToStrip(NativeHandle folder, NativeView name, OldFile& old,
                             FileInfo& info) = 0;
  // kBeingWritten once another program has opened a guarded file for writing;
  // the strip then lets go of it at once, so that program waits no longer.
  virtual Status Watched(const OldFile& old) = 0;
  virtual Status Info(NativeHandle file, FileInfo& info) = 0;
  // Fills `into` from `offset` on; `got` is shorter only at the end of the file.
  virtual Status Read(NativeHandle file, std::uint64_t offset, std::span<std::byte> into,
                      std::size_t& got) = 0;
  // Closes a file or folder handle.
  virtual Status Close(NativeHandle handle) = 0;

  // Whether the open file `name` in `folder` may be replaced: kReadOnly for a
  // file that must not be written, and whatever the platform's flags
  // (immutable, append-only) on the file or the folder forbid.
  virtual Status CheckReplaceable(NativeHandle folder, NativeView name, NativeHandle file) = 0;

  // Starts a new, empty file in `folder`, to replace the file `name` there.
  virtual Status Create(NativeHandle folder, NativeView name, NewFile& fresh) = 0;
  // Appends everything of `from` after `offset` to `to`, holes kept as holes
  // (also where the file system does not report them), in bounded memory;
  // between chunks it asks `go_on`.
  virtual Status Copy(NativeHandle from, std::uint64_t offset, NativeHandle to,
                      const GoOn& go_on) = 0;
  // Gives `to` everything `from` carries besides its bytes: owner and group,
  // permissions, extended attributes and ACLs, file flags. Fails, leaving the
  // old file to stay as it is, where any of them cannot be kept.
  virtual Status CopyAttributes(NativeHandle from, NativeHandle to) = 0;
  virtual Status Flush(NativeHandle file) = 0;
  // Gives an unnamed new file a name in `folder` beside `name`; nothing for
  // a file that has one.
  virtual Status Name(NativeHandle folder, NativeView name, NewFile& fresh) = 0;

  // What `name` in `folder` is now, the name itself (a link is not followed).
  virtual Status Identify(NativeHandle folder, NativeView name, FileInfo& info) = 0;
  // Moves the named new file over `to` in `folder`, in one step, and closes
  // the old file (which is `to`). A guarded old file is looked at once more
  // after the move: where another program came to write it meanwhile, it is
  // put back under `to` (kBeingWritten) and the new file keeps its own name.
  // `fresh.name` is cleared once nothing is left under it; `old.aside` names
  // the old file wherever a failure left it other than under `to`. On a
  // failure `fresh` keeps what Discard needs.
  virtual Status Replace(NativeHandle folder, NewFile& fresh, NativeView to, OldFile& old) = 0;
  // Makes the renames in `folder` durable.
  virtual Status SyncFolder(NativeHandle folder) = 0;
  // Gives up a new file that was not moved into place: removes it from
  // `folder` where it still has a name, and closes whatever `fresh` holds
  // besides `handle` (which stays the caller's), also when the removal fails.
  virtual Status Discard(NativeHandle folder, NewFile& fresh) = 0;
};

// The file services of the platform this program was built for.
std::unique_ptr<FileServices> MakePlatformFileServices();

}  // namespace tavrel
