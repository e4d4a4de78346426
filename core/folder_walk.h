// Collects every file below a folder: the files of a folder in listing order,
// then each subfolder's whole tree, subfolders in listing order.
#pragma once

#include "file_services.h"

namespace tavrel {

class WalkSink {
 public:
  virtual void FoundFile(NativeString path) = 0;
  // A folder that could not be listed, or an entry whose type could not be
  // read: it takes its place in the walk, and the walk goes on.
  virtual void FoundError(NativeString path, Status status) = 0;

 protected:
  ~WalkSink() = default;
};

// Links inside the tree are not followed, so the walk stays in it and ends.
void WalkFolder(FileServices& fs, NativeString folder, WalkSink& sink);

}  // namespace tavrel
