// Reopens, in the order of the file list, the folders the walk listed: each
// one by name from its open parent, links refused, and checked to be the very
// folder the walk saw. A folder swapped or moved away since is not entered,
// and nothing below it is reached.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "file_list.h"
#include "folder_chain.h"

namespace tavrel {

class ListedFolders {
 public:
  ListedFolders(FileServices& fs, const std::vector<FolderRecord>& folders)
      : folders_(folders), chain_(fs) {}

  // The open folder `index`, or why it cannot be reached. The chain keeps the
  // folders from its dropped folder down to it, within its bound, so the next
  // folder in walk order costs one open.
  Status Reach(std::uint32_t index, SharedFolder& folder);

 private:
  const std::vector<FolderRecord>& folders_;
  FolderChain chain_;
  std::vector<std::uint32_t> on_chain_;  // the folder at each level of the chain
  std::unordered_map<std::uint32_t, Status> unreachable_;
  std::vector<std::uint32_t> path_;
};

}  // namespace tavrel
