// Examines and strips the collected files. Checks (open, read three bytes,
// close) run ahead of the list's order in a pool of threads, since a disk
// answers many requests at once; their answers are taken in list order.
// Replaces of different files overlap, so their flushes share the file
// system's commits, within bounds on files and bytes in flight; a file met
// twice is stripped once and then found without the mark.
#pragma once

#include <vector>

#include "bom_strip.h"
#include "file_list.h"
#include "run_control.h"

namespace tavrel {

// One result per entry, in the list's order. Every rename is durable when it
// returns: the folders it was made in have been flushed. Lets go of the
// folders' held handles.
std::vector<StripResult> StripAll(FileServices& fs, std::vector<FolderRecord>& folders,
                                  const std::vector<FileEntry>& entries, RunControl* control);

}  // namespace tavrel
