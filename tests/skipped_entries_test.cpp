// What a walk or a drop meets but never strips: Tavrel's own unfinished new
// files, and the stores of version-control systems below a dropped folder.
#include <gtest/gtest.h>

#include "sandbox.h"

namespace tavrel::test {
namespace {

const std::string kLeftover = "Tavrel 未完成的新文件，确认没有其他 Tavrel 正在运行后可删除";

TEST(Leftovers, AreReportedAndNeverStripped) {
  Sandbox box;
  // One from a killed run, and one whose file has gone since.
  const std::string killed = box.Write("t/.notes.txt.tavrel-0123456789abcdef", kMark + "half");
  const std::string orphan = box.Write("t/.gone.tavrel-fedcba9876543210", kMark + "x");
  // Names that only look alike are ordinary files.
  const std::string upper = box.Write("t/.a.tavrel-0123456789ABCDEF", kMark + "u");
  const std::string shorter = box.Write("t/.a.tavrel-0123456789abcde", kMark + "s");
  const std::string unhidden = box.Write("t/a.tavrel-0123456789abcdef", kMark + "h");

  const std::string report = RunDrop({box.Path("t"), killed});
  for (const std::string& path : {killed, orphan}) {
    EXPECT_NE(report.find(Failed(path, kLeftover)), std::string::npos) << path << "\n" << report;
  }
  for (const std::string& path : {upper, shorter, unhidden}) {
    EXPECT_NE(report.find(Stripped(path)), std::string::npos) << path << "\n" << report;
  }
  EXPECT_EQ(report.rfind(Failed(killed, kLeftover)),
            report.size() - Failed(killed, kLeftover).size())
      << "a leftover dropped by itself gets its line too";
  EXPECT_EQ(box.Read("t/.notes.txt.tavrel-0123456789abcdef"), kMark + "half");
  EXPECT_EQ(box.Read("t/.gone.tavrel-fedcba9876543210"), kMark + "x");
}

TEST(VersionStores, BelowADroppedFolderAreSkippedWithALineAndDroppedOnesAreWalked) {
  Sandbox box;
  const std::string top = box.Write("repo/top.txt", kMark + "t");
  for (const char* store : {".git/objects/ab/cdef", ".svn/pristine/12/3456.svn-base",
                            ".hg/largefiles/789", ".bzr/repository/x", "sub/.git/lfs/objects/y"}) {
    box.Write(std::string("repo/") + store, kMark + "kept");
  }
  // A submodule's or worktree's pointer is a file named .git: an ordinary file.
  const std::string pointer = box.Write("repo/mod/.git", kMark + "gitdir: ../.git/modules/mod");
  const std::string inside = box.Write("repo/sub/in.txt", kMark + "i");

  const std::string skipped = "版本库数据，已跳过";
  const std::string report = RunDrop({box.Path("repo")});
  for (const char* store : {".git", ".svn", ".hg", ".bzr", "sub/.git"}) {
    const std::string line = Failed(box.Path("repo/") + store + "/", skipped);
    EXPECT_NE(report.find(line), std::string::npos) << store << "\n" << report;
  }
  for (const std::string& path : {top, pointer, inside}) {
    EXPECT_NE(report.find(Stripped(path)), std::string::npos) << path << "\n" << report;
  }
  EXPECT_EQ(box.Read("repo/.git/objects/ab/cdef"), kMark + "kept");
  EXPECT_EQ(box.Read("repo/sub/.git/lfs/objects/y"), kMark + "kept");

  // Dropped by the user directly, a store is walked as asked.
  const std::string object = box.Path("repo/.git/objects/ab/cdef");
  EXPECT_EQ(RunDrop({box.Path("repo/.git")}), Stripped(object));
  EXPECT_EQ(box.Read("repo/.git/objects/ab/cdef"), "kept");
}

}  // namespace
}  // namespace tavrel::test
