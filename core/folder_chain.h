// Reopens, in the order of the file list, the folders the walk listed: each
// one by name from its open parent, links refused, and checked to be the very
// folder the walk saw. A folder swapped or moved away since is not entered,
// and nothing below it is reached.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "file_list.h"

namespace tavrel {

class FolderChain {
 public:
  FolderChain(FileServices& fs, const std::vector<FolderRecord>& folders)
      : fs_(fs), folders_(folders) {}

  // The open folder `index`, or why it cannot be reached. The chain keeps the
  // folders from its dropped folder down to it open, so the next folder in
  // walk order costs one open.
  Status Reach(std::uint32_t index, SharedFolder& folder);

 private:
  FileServices& fs_;
  const std::vector<FolderRecord>& folders_;
  std::vector<std::pair<std::uint32_t, SharedFolder>> open_;
  std::unordered_map<std::uint32_t, Status> unreachable_;
  std::vector<std::uint32_t> path_;
};

}  // namespace tavrel
