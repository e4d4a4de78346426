/*
 * Builds the texts a run shows from its RunCounts: Label3 while it runs and once it is over, and
 * the report box's progress lines. Every count goes through GroupDigits. ProgressText shows the
 * number found so far while collection goes on, then the total and a percentage.
 */
#include "run_text.h"

#include <string>

namespace tavrel {

NativeString GroupDigits(std::size_t n) {
  const std::string digits = std::to_string(n);
  NativeString grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each digit that has a multiple of three digits after it: for 1234567
    // ("1234567", size 7), commas go before i = 1 and i = 4, giving "1,234,567". Zero gives "0".
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += NativeChar(',');
    grouped += NativeChar(digits[i]);
  }
  return grouped;
}

NativeString RunningLabel(bool stopping) {
  return Native(stopping ? u8"执行结果：正在取消……" : u8"执行结果：正在处理，按 Esc 键可取消");
}

NativeString ResultLabel(const RunCounts& c) {
  NativeString text = Native(u8"执行结果：已去除 ") + GroupDigits(c.stripped) +
                      Native(u8" 个，无标记 ") + GroupDigits(c.unchanged) + Native(u8" 个，失败 ") +
                      GroupDigits(c.failed) + Native(u8" 个");
  // Skipped and cancelled counts appear only when nonzero.
  if (c.skipped > 0) text += Native(u8"，已跳过 ") + GroupDigits(c.skipped) + Native(u8" 个");
  if (c.cancelled > 0) text += Native(u8"，已取消 ") + GroupDigits(c.cancelled) + Native(u8" 个");
  return text;
}

NativeString ProgressText(const RunCounts& c, const NativeString& folder) {
  const NativeString newline = Native(u8"\r\n");
  NativeString text;
  if (c.collecting) {
    text += Native(u8"已找到 ") + GroupDigits(c.collected) + Native(u8" 个文件，仍在查找……");
  } else {
    text += Native(u8"共 ") + GroupDigits(c.total) + Native(u8" 个文件");
  }
  text += newline;
  // Files not reached after a stop were not examined.
  const std::size_t examined = c.stripped + c.unchanged + c.failed + c.skipped;
  text += Native(u8"已检查 ") + GroupDigits(examined) + Native(u8" 个");
  if (!c.collecting && c.total > 0) {
    // Integer percent, truncated: 2 examined of 3 gives 66. It is shown only once the total is
    // known and nonzero, so it never divides by zero.
    text += Native(u8"（") + GroupDigits(examined * 100 / c.total) + Native(u8"%）");
  }
  text += Native(u8"，已去除标记 ") + GroupDigits(c.stripped) + Native(u8" 个") + newline;
  if (!folder.empty()) text += Native(u8"当前文件夹：") + folder + newline;
  return text;
}

}  // namespace tavrel
