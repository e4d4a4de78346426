// Checks one file for the UTF-8 byte-order mark and, where it begins with
// one, replaces it by a new file holding the rest of its bytes.
#pragma once

#include "file_services.h"

namespace tavrel {

struct StripResult {
  enum class Outcome { kStripped, kUnchanged, kFailed };
  Outcome outcome = Outcome::kUnchanged;
  // Why it failed; for a stripped file, a warning worth reporting, if any.
  Status status;
};

// On a strip, `replaced` names the file that was renamed over (a link's
// target, else `path`): its folder still needs a flush (FolderFlusher).
StripResult StripBom(FileServices& fs, const NativeString& path, NativeString& replaced);

}  // namespace tavrel
