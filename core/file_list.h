// What a run collects before it touches anything: the files to examine, and
// the folders they are reached through.
#pragma once

#include <cstdint>
#include <deque>

#include "bom_strip.h"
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

// One collected entry: a file to examine, or a failure met while collecting;
// once examined, also its outcome. Small, as a run may hold millions: its
// texts live in the run's report (RunReport), which owns the list.
struct FileEntry {
  // A walked file's name, shown after its folder's path (`shown_in`); or,
  // with no such folder, the whole path as dropped or walked.
  NativeView text;
  std::uint32_t folder = kNoFolder;    // the folder the checks reach it through
  std::uint32_t shown_in = kNoFolder;  // the report's folder that `text` follows
  // Where the file's name is: in `text`, or just past it (a dropped link
  // keeps its own path in the report, while its target's name is stripped).
  std::uint32_t name_at = 0;
  std::uint32_t name_size = 0;
  // A failure met while collecting; once the run is over, the outcome's.
  Status status;
  StripResult::Outcome outcome = StripResult::Outcome::kFailed;

  NativeView Name() const { return NativeView(text.data() + name_at, name_size); }
};

// A deque, not a vector: it grows without copying what it holds.
using FileList = std::deque<FileEntry>;

}  // namespace tavrel
