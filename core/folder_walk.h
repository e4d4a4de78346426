// Collects every file below a folder: the files of a folder in listing order,
// then each subfolder's whole tree, subfolders in listing order. Every folder
// is opened relative to its parent's handle and no link is followed, so the
// walk stays in the tree and ends, at any depth.
#pragma once

#include <cstdint>

#include "file_services.h"

namespace tavrel {

class WalkSink {
 public:
  // A folder about to be walked; answers the index files in it are added with.
  virtual std::uint32_t FoundFolder(std::uint32_t parent, NativeView name,
                                    const FileInfo& seen) = 0;
  // `path` ends with the file's name, which starts at `name_at`.
  virtual void FoundFile(NativeString path, std::uint32_t folder, std::size_t name_at) = 0;
  // A folder that could not be listed or was not entered, or an entry that is
  // not examined: it takes its place in the walk, and the walk goes on.
  virtual void FoundError(NativeString path, Status status) = 0;
  // A run that was asked to stop walks no further.
  virtual bool Stopped() const = 0;
  // The folder being walked, as the report writes it.
  virtual void Walking(NativeView folder) = 0;

 protected:
  ~WalkSink() = default;
};

// Walks the open folder `handle` (index `folder` for the sink), named `path`.
void WalkFolder(FileServices& fs, NativeHandle handle, std::uint32_t folder, NativeString path,
                WalkSink& sink);

// Version-control stores keep exact copies of files; stripping one there
// would break its checksums, so the walk does not enter them.
bool IsVersionStore(NativeView name);

}  // namespace tavrel
