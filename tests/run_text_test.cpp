// What the window says about a run: the counts users read, with the digits
// grouped, and files not reached after a stop counted apart from failures.
#include <gtest/gtest.h>

#include "run_text.h"

namespace tavrel {
namespace {

TEST(RunText, GroupsDigitsByThousands) {
  const struct {
    std::size_t n;
    const char* text;
  } cases[] = {{0, "0"},          {999, "999"},        {1000, "1,000"},
               {90158, "90,158"}, {100000, "100,000"}, {1234567, "1,234,567"}};
  for (const auto& c : cases) EXPECT_EQ(GroupDigits(c.n), c.text);
}

TEST(RunText, TheResultCountsStrippedUnmarkedFailedSkippedAndCancelledApart) {
  RunCounts c;
  c.stripped = 9842;
  c.unchanged = 90158;
  EXPECT_EQ(ResultLabel(c), Native(u8"执行结果：已去除 9,842 个，无标记 90,158 个，失败 0 个"));
  c.failed = 2;
  c.skipped = 3;  // links, special files, version stores, leftovers: not failures
  c.cancelled = 1500;
  EXPECT_EQ(ResultLabel(c), Native(u8"执行结果：已去除 9,842 个，无标记 90,158 个，失败 2 个，"
                                   u8"已跳过 3 个，已取消 1,500 个"));
}

TEST(RunText, ProgressShowsTheTotalOnlyOnceCollectionIsOver) {
  RunCounts c;
  c.collected = 12345;
  c.stripped = 10;
  c.unchanged = 20;
  EXPECT_EQ(ProgressText(c, "/a/b/"), Native(u8"已找到 12,345 个文件，仍在查找……\r\n"
                                             u8"已检查 30 个，已去除标记 10 个\r\n"
                                             u8"当前文件夹：/a/b/\r\n"));
  c.collecting = false;
  c.total = 12345;
  c.cancelled = 1000;  // not reached after a stop: not examined
  EXPECT_EQ(ProgressText(c, ""), Native(u8"共 12,345 个文件\r\n"
                                        u8"已检查 30 个（0%），已去除标记 10 个\r\n"));
}

}  // namespace
}  // namespace tavrel
