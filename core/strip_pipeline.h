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
#include "run_report.h"

namespace tavrel {

// Settles every entry of `report` in it. Every rename is durable when it
// returns: the folders it was made in have been flushed. Lets go of the
// folders' held handles.
void StripAll(FileServices& fs, std::vector<FolderRecord>& folders, RunReport& report,
              RunControl* control);

}  // namespace tavrel
