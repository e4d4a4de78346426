// Checks one file for the UTF-8 byte-order mark and, where it begins with
// one, replaces it by a new file holding the rest of its bytes. The file is
// `name` in an open folder: nothing is reached by a full path.
#pragma once

#include <stop_token>

#include "file_services.h"

namespace tavrel {

// What a check of a file's first three bytes found.
struct Examined {
  Status status;  // why it could not be checked
  bool marked = false;
  FileInfo info;  // the file that was checked
};

Examined ExamineFile(FileServices& fs, NativeHandle folder, NativeView name);

struct StripResult {
  enum class Outcome { kStripped, kUnchanged, kFailed };
  Outcome outcome = Outcome::kUnchanged;
  // Why it failed; for a stripped file, a note worth reporting, if any.
  Status status;
  // A new file that could not be removed after a failure, for the report.
  NativeString leftover;
  // The old file's name where a replace left it other than under its own.
  NativeString aside;
};

// Replaces the file `examined` saw by its content without the mark, if it is
// still that file; stops between chunks of a long copy once `stop` is asked.
StripResult StripBom(FileServices& fs, NativeHandle folder, NativeView name,
                     const FileInfo& examined, std::stop_token stop = {});

}  // namespace tavrel
