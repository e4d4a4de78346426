// What a run collects before it touches anything: the files to examine, and
// the folders they are reached through.
#pragma once

#include <cstdint>
#include <vector>

#include "open_folder.h"

namespace tavrel {

inline constexpr std::uint32_t kNoFolder = UINT32_MAX;

// A folder files are reached through: a dropped one (or the folder of a
// dropped file), held open for the whole run; or one below it, opened again
// by name from its parent and checked to be the one the walk listed.
struct FolderRecord {
  std::uint32_t parent = kNoFolder;
  NativeString name;  // in the parent
  FileInfo seen;      // what the walk opened
  SharedFolder held;  // a dropped folder's handle
};

// One collected entry: a file to examine, or a failure met while collecting.
struct FileEntry {
  NativeString path;  // as dropped or walked: what the report shows
  Status failure;
  std::uint32_t folder = kNoFolder;
  std::uint32_t name_at = 0;  // where the file's name starts in `path`
  NativeString name;          // the name, where it is not the end of `path` (a dropped link)

  NativeView Name() const {
    return name.empty() ? NativeView(path).substr(name_at) : NativeView(name);
  }
};

}  // namespace tavrel
