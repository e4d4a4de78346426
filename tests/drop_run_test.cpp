#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "sandbox.h"

extern char** environ;

namespace tavrel::test {
namespace {

TEST(DropRun, ReportsOneLinePerFileInTheDropsOrderWithFoldersExpandedInPlace) {
  Sandbox box;
  const std::string first = box.Write("first.txt", kMark + "1");
  box.Write("folder/inner.txt", kMark + "2");
  box.Write("folder/sub/plain.txt", "3");
  const std::string last = box.Write("last.txt", "4");
  EXPECT_EQ(RunDrop({first, box.Path("folder"), last}),
            Stripped(first) + Stripped(box.Path("folder/inner.txt")) +
                Left(box.Path("folder/sub/plain.txt")) + Left(last));
  EXPECT_EQ(box.Read("first.txt"), "1");
  EXPECT_EQ(box.Read("folder/inner.txt"), "2");
}

TEST(DropRun, ADropWithoutFilesGivesTheEmptyReport) {
  Sandbox box;
  box.Mkdir("empty/nothing/here");
  const auto fs = MakePlatformFileServices();
  struct Case {
    const char* name;
    ListDrop drop;
  } cases[] = {
      {"text, not a file list", ListDrop({box.Path("empty")}, false)},
      {"a file list with no paths", ListDrop({})},
      {"folders holding no files", ListDrop({box.Path("empty")})},
  };
  for (const Case& c : cases) {
    DropRun run(*fs);
    TextBox report;
    run.HandleDrop(c.drop, report);
    EXPECT_EQ(report.text, "") << c.name;
    EXPECT_EQ(report.replaced, 1) << c.name;
  }
}

TEST(DropRun, AFileReachedTwiceIsStrippedOnceThenFoundClean) {
  Sandbox box;
  const std::string file = box.Write("d/f", kMark + "x");
  EXPECT_EQ(RunDrop({box.Path("d"), file, file}), Stripped(file) + Left(file) + Left(file));
  EXPECT_EQ(box.Read("d/f"), "x");
}

TEST(DropRun, ReportsEachFailureOnItsOwnLineAndGoesOn) {
  Sandbox box;
  const std::string read_only = box.Write("read-only", kMark + "r");
  ASSERT_EQ(chmod(read_only.c_str(), 0444), 0);
  const std::string fifo = box.Fifo("fifo");
  const std::string missing = box.Path("missing");
  const std::string good = box.Write("good", kMark + "g");
  EXPECT_EQ(RunDrop({read_only, fifo, missing, box.Path("gone/folder/"), good}),
            Failed(read_only, "只读文件") + Failed(fifo, "不是普通文件") +
                Failed(missing, "文件不存在") + Failed(box.Path("gone/folder/"), "文件不存在") +
                Stripped(good));
  EXPECT_EQ(box.Read("read-only"), kMark + "r");
  EXPECT_FALSE(fs::exists(missing)) << "nothing is created where nothing was";
}

TEST(DropRun, ADroppedLinkToAFolderIsWalked) {
  Sandbox box;
  const std::string file = box.Write("real/f", kMark + "x");
  const std::string link = box.Symlink("real", "link");
  EXPECT_EQ(RunDrop({link}), Stripped(link + "/f"));
  EXPECT_EQ(box.Read("real/f"), "x");
}

TEST(DropRun, KeepsNamesWithLineBreaksAndInvalidUtf8Whole) {
  Sandbox box;
  const std::vector<std::string> names = {"a\r\nb", "line\nbreak", "\xFF\xFE latin1 \xE9",
                                          "中文 #%"};
  std::string expected;
  for (const std::string& name : names) {
    box.Write("d/" + name, kMark + name);
    expected += Stripped(box.Path("d/" + name));
  }
  const std::string report = RunDrop({box.Path("d")});
  // The folder lists in its own order; compare as sets of lines.
  EXPECT_EQ(report.size(), expected.size());
  for (const std::string& name : names) {
    EXPECT_NE(report.find(Stripped(box.Path("d/" + name))), std::string::npos) << name;
    EXPECT_EQ(box.Read("d/" + name), name);
  }
  EXPECT_EQ(box.AllNames().size(), names.size() + 1) << "no file was made from a piece of a name";
}

// The driver program: the report's exact bytes on standard output.
std::string RunDriver(const std::vector<std::string>& args, int& exit_code) {
  int out[2];
  EXPECT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv = {const_cast<char*>(TAVREL_DROP_BINARY)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, TAVREL_DROP_BINARY, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string output;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
    output.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

TEST(Driver, WritesTheReportOfOneDropToStandardOutput) {
  Sandbox box;
  const std::string a = box.Write("a b", kMark + "a");
  const std::string b = box.Write("d/b\nc", "b");
  int code = -1;
  EXPECT_EQ(RunDriver({a, box.Path("d"), box.Path("none")}, code),
            Stripped(a) + Left(b) + Failed(box.Path("none"), "文件不存在"));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(RunDriver({}, code), "");
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace tavrel::test
