/*
 * Injects faults into the file services to check how a strip fails. Each failing step must leave
 * the original file as it was, remove the new file and let the run go on. Other tests check that
 * each folder is flushed once, only after the last rename in it, even while strips run on other
 * threads. A new file that cannot be removed must be named in the report. A file changed by
 * another program, where leases cannot be had, must keep that program's version.
 */
#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "faulty_file_services.h"
#include "posix_syscalls.h"
#include "sandbox.h"

namespace tavrel::test {
namespace {

// One row of the table: the operation name passed to FailOp, the status it fails with, and the
// reason text the report line must carry.
struct StepCase {
  const char* op;  // the operation along the strip that fails
  Status status;
  std::string reason;  // what the report says
};

// Lets gtest print a row by its operation name.
void PrintTo(const StepCase& c, std::ostream* os) {
  *os << c.op;
}

class FailingStep : public testing::TestWithParam<StepCase> {};

TEST_P(FailingStep, LeavesTheFileAsItWasRemovesTheNewFileAndGoesOn) {
  const StepCase& c = GetParam();
  Sandbox box;
  const std::string victim = box.Write("victim", kMark + "content");
  const std::string next = box.Write("next", kMark + "next");
  FaultyFileServices faulty;
  // Only operations on names ending in "victim" fail, so the file that follows must still be
  // stripped.
  faulty.FailOp(c.op, c.status, "victim");

  EXPECT_EQ(RunDrop(faulty, {victim, next}), Failed(victim, c.reason) + Stripped(next));
  EXPECT_EQ(box.Read("victim"), kMark + "content");
  EXPECT_EQ(box.Read("next"), "next");
  // Two names means only victim and next; a new file left behind would raise the count.
  EXPECT_EQ(box.AllNames().size(), 2u) << "a new file was left behind";
}

// A kSystemError shows its code after "错误码" (error code) in the report; the other reasons have
// their own text. Names get the row index because some operations appear twice.
INSTANTIATE_TEST_SUITE_P(
    AlongTheStrip, FailingStep,
    testing::Values(
        StepCase{"Open", {Reason::kAccessDenied, 13}, "没有权限"},
        StepCase{"Info", {Reason::kSystemError, 5}, "读取文件失败，错误码 5"},
        StepCase{"Read", {Reason::kSystemError, 5}, "读取文件失败，错误码 5"},
        StepCase{"OpenParent", {Reason::kSystemError, 40}, "读取文件失败，错误码 40"},
        StepCase{"CheckReplaceable", {Reason::kReadOnly}, "只读文件"},
        StepCase{"CheckReplaceable", {Reason::kFileLocked}, "文件带有不可修改或仅追加标志"},
        StepCase{"Create", {Reason::kAccessDenied, 13}, "没有权限"},
        StepCase{"Create", {Reason::kReadOnlyVolume, 30}, "只读文件系统"},
        StepCase{"Copy", {Reason::kDiskFull, 28}, "磁盘空间不足"},
        StepCase{"CopyAttributes", {Reason::kSystemError, 1}, "写入新文件失败，错误码 1"},
        StepCase{"CopyAttributes", {Reason::kOwnerNotKept, 1}, "无法保留文件的所有者"},
        StepCase{"Flush", {Reason::kSystemError, 5}, "写入新文件失败，错误码 5"},
        StepCase{"Name", {Reason::kDiskFull, 28}, "磁盘空间不足"},
        StepCase{"Identify", {Reason::kNotFound, 2}, "文件不存在"},
        StepCase{"Replace", {Reason::kSystemError, 18}, "替换原文件失败，错误码 18"}),
    [](const auto& p) { return std::string(p.param.op) + std::to_string(p.index); });

TEST(FolderFlush, OnePerFolderAndAFailureIsReportedOnEveryStripThatOwedIt) {
  Sandbox box;
  const std::string a1 = box.Write("a/1", kMark + "1");
  const std::string a2 = box.Write("a/2", "2");
  const std::string a3 = box.Write("a/3", kMark + "3");
  const std::string b1 = box.Write("b/1", kMark + "4");
  FaultyFileServices faulty;
  // Fails the first flush of a folder whose path ends in "/a".
  faulty.FailOp("SyncFolder", {Reason::kSystemError, 5}, "/a");
  const std::string unsynced = "（已去除，但文件夹未能写入磁盘）\r\n";
  // a1 and a3 are stripped, yet their lines carry the unsynced note; unmarked a2 owed no flush and
  // is Left; b1 in the other folder reports plain success.
  EXPECT_EQ(RunDrop(faulty, {a1, a2, a3, b1}),
            "[√] " + a1 + unsynced + Left(a2) + "[√] " + a3 + unsynced + Stripped(b1));
  // Two flushes in all: one for a, covering both of its strips, and one for b.
  EXPECT_EQ(std::count(faulty.log.begin(), faulty.log.end(), "SyncFolder"), 2);
  EXPECT_EQ(box.Read("a/1") + box.Read("a/3") + box.Read("b/1"), "134");
}

// Records renames and folder flushes in order, and holds the first copy
// until the run has handed out a strip in the next folder: by then the run
// has gone past the first folder while a strip in it still goes on.
class HeldStripInPassedFolder final : public ForwardingFileServices {
 public:
  // Opening "y" for a strip means the run has handed out b's strip, which frees the held copy.
  Status OpenToStrip(NativeHandle folder, NativeView name, OldFile& old, FileInfo& info) override {
    if (name == "y") {
      std::lock_guard lock(mutex_);
      next_folder_ = true;
      changed_.notify_all();
    }
    return inner().OpenToStrip(folder, name, old, info);
  }
  // The first copy waits up to 60 seconds for that signal; held_ records whether it came. A later
  // copy, y's included, waits again only if that wait ran out.
  Status Copy(NativeHandle from, std::uint64_t offset, NativeHandle to,
              const GoOn& go_on) override {
    {
      std::unique_lock lock(mutex_);
      // Only ends a hung test.
      if (!held_)
        held_ = changed_.wait_for(lock, std::chrono::seconds(60), [&] { return next_folder_; });
    }
    return inner().Copy(from, offset, to, go_on);
  }
  // Logged after the inner rename returns, so the log shows renames that have finished.
  Status Replace(NativeHandle folder, NewFile& fresh, NativeView to, OldFile& old) override {
    const Status s = inner().Replace(folder, fresh, to, old);
    Log("Replace " + std::string(to));
    return s;
  }
  Status SyncFolder(NativeHandle folder) override {
    // The folder is named from its /proc/self/fd link, last component only, so the log reads
    // "SyncFolder a".
    Log("SyncFolder " + std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(folder))
                            .filename()
                            .string());
    return inner().SyncFolder(folder);
  }

  std::vector<std::string> log;
  bool held_ = false;

 private:
  // Strips run on several threads, so each log entry is added under the lock.
  void Log(std::string line) {
    std::lock_guard lock(mutex_);
    log.push_back(std::move(line));
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  bool next_folder_ = false;
};

TEST(FolderFlush, WaitsForTheLastStripInTheFolderAfterTheRunHasGonePastIt) {
  Sandbox box;
  const std::string x = box.Write("a/x", kMark + "x");
  const std::string y = box.Write("b/y", kMark + "y");
  HeldStripInPassedFolder fs;
  EXPECT_EQ(RunDrop(fs, {box.Path("a"), box.Path("b")}), Stripped(x) + Stripped(y));
  ASSERT_TRUE(fs.held_) << "the run did not hand out b's strip while a's went on";
  const auto& log = fs.log;
  const auto at = [&](const std::string& line) {
    return std::find(log.begin(), log.end(), line) - log.begin();
  };
  // a's flush must wait for x's rename, even though the run had gone on to b.
  EXPECT_LT(at("Replace x"), at("SyncFolder a"));
  EXPECT_LT(at("Replace y"), at("SyncFolder b"));
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) { return l.starts_with("SyncFolder"); }),
            2);
}

TEST(FailingStep, ANewFileThatCannotBeRemovedIsNamedInTheLine) {
  Sandbox box;
  const std::string victim = box.Write("victim", kMark + "content");
  FaultyFileServices faulty;
  // The new file has its name by then; its removal fails too (a folder that
  // lost its write permission, say).
  faulty.FailOp("Identify", {Reason::kSystemError, 5});
  // With no suffix, the first Identify and the first Discard fail whatever their names.
  faulty.FailOp("Discard", {Reason::kAccessDenied, 13});
  const std::string report = RunDrop(faulty, {victim});
  const auto names = box.AllNames();
  ASSERT_EQ(names.size(), 2u);
  // The name that is not victim is the new file left behind.
  const std::string left = names[0] == "victim" ? names[1] : names[0];
  // The report gives the replace failure, then the new file's name after "新文件未能删除：" (new file
  // could not be removed).
  EXPECT_EQ(report, Failed(victim, "替换原文件失败，错误码 5；新文件未能删除：" + left));
  EXPECT_EQ(box.Read("victim"), kMark + "content");
  // The leftover holds the content without the mark.
  EXPECT_EQ(box.Read(left), "content") << "the new file is complete, for whoever finds it";
}

// One way another program can change the file mid-strip, the step it acts before, and the content
// the file must hold afterwards.
struct ChangeCase {
  const char* name;
  const char* before_op;  // the other program acts just before this operation
  void (*act)(const Sandbox&);
  std::string left;  // what the file holds afterwards: the other program's version
};

void PrintTo(const ChangeCase& c, std::ostream* os) {
  *os << c.name;
}

class ChangedMeanwhile : public testing::TestWithParam<ChangeCase> {};

// What stands where no lease can be had (another owner's file, a network or
// FUSE file system): the checks of size, time and identity.
std::unique_ptr<FileServices> WithoutLeases() {
  // Built once on first use. setlease always fails with EINVAL, so the services must rely on their
  // checks of size, time and identity.
  static PosixSyscalls calls = [] {
    PosixSyscalls c = RealSyscalls();
    c.setlease = [](int, int) {
      errno = EINVAL;
      return -1;
    };
    return c;
  }();
  return MakePosixFileServices(calls);
}

TEST_P(ChangedMeanwhile, TheOtherProgramsVersionStays) {
  const ChangeCase& c = GetParam();
  Sandbox box;
  const std::string file = box.Write("f", kMark + "mine");
  FaultyFileServices faulty(WithoutLeases());
  bool acted = false;
  // The other program acts only once, before the first operation with the chosen name.
  faulty.before = [&](const std::string& op) {
    if (op == c.before_op && !acted) {
      acted = true;
      c.act(box);
    }
  };
  EXPECT_EQ(RunDrop(faulty, {file}), Failed(file, "文件在处理中被修改"));
  EXPECT_EQ(box.Read("f"), c.left);
  // A single name means the new file was removed.
  EXPECT_EQ(box.AllNames().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedMeanwhile,
    testing::Values(
        ChangeCase{"GrownDuringTheCopy", "Copy",
                   [](const Sandbox& b) { std::ofstream(b.Path("f"), std::ios::app) << "+more"; },
                   kMark + "mine+more"},
        ChangeCase{"RewrittenBeforeTheRename", "Identify",
                   [](const Sandbox& b) { b.Write("f", "theirs, longer"); }, "theirs, longer"},
        ChangeCase{"ReplacedBySameSizedFile", "Identify",
                   [](const Sandbox& b) {
                     // "MINE" is the same size as "mine", and a rename puts it in place, so only
                     // the file's identity differs.
                     b.Write("other", kMark + "MINE");
                     fs::rename(b.Path("other"), b.Path("f"));
                   },
                   kMark + "MINE"}),
    [](const auto& p) { return p.param.name; });

}  // namespace
}  // namespace tavrel::test
