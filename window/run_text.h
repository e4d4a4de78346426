// What the window says about a run, in both front ends: its progress while it
// goes on (for the report box, lines ended by CR LF) and its counts once it is
// over (for Label3).
#pragma once

#include <cstddef>

#include "native.h"
#include "run_control.h"

namespace tavrel {

// Label3 while a run goes on, and once a stop has been asked for.
NativeString RunningLabel(bool stopping);
// Label3 once a run is over: "执行结果：已去除 9,842 个，无标记 90,158 个，失败 0 个".
NativeString ResultLabel(const RunCounts& counts);
// The report box while a run goes on: files found, examined and stripped so
// far, the total once collection is over, and the folder being worked on.
NativeString ProgressText(const RunCounts& counts, const NativeString& folder);
// 1234567 as "1,234,567".
NativeString GroupDigits(std::size_t n);

}  // namespace tavrel
