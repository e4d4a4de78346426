// Makes renames durable with one folder flush per folder rather than one per
// file: a run strips the files of a folder one after another, and the report
// is shown only once every owed flush has been made.
#pragma once

#include <cstddef>
#include <vector>

#include "bom_strip.h"

namespace tavrel {

class FolderFlusher {
 public:
  FolderFlusher(FileServices& fs, std::vector<StripResult>& results) : fs_(fs), results_(results) {}

  // The result at `index` renamed a file in the folder of `replaced`.
  void Owe(const NativeString& replaced, std::size_t index);
  // Flushes the folder still owed; a failure is added to the results that owed it.
  void Flush();

 private:
  FileServices& fs_;
  std::vector<StripResult>& results_;
  NativeString folder_;
  std::vector<std::size_t> owing_;
};

}  // namespace tavrel
