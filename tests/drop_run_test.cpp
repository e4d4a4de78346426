/*
 * Tests one drop, run in-process through RunDrop or DropRun and through the built program, checked
 * against the report line by line. Files written with kMark in front are expected to lose it and
 * give a Stripped line; unmarked files give a Left line. Failures give a Failed line with a reason
 * and the run goes on. The tests also cover folders (expanded where they stand), folder links,
 * repeated paths, empty drops and names with line breaks or bytes that are not UTF-8.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "sandbox.h"

namespace tavrel::test {
namespace {

TEST(DropRun, ReportsOneLinePerFileInTheDropsOrderWithFoldersExpandedInPlace) {
  Sandbox box;
  const std::string first = box.Write("first.txt", kMark + "1");
  box.Write("folder/inner.txt", kMark + "2");
  box.Write("folder/sub/plain.txt", "3");
  const std::string last = box.Write("last.txt", "4");
  // The expected order keeps the drop's order, with the folder's files in its place: inner.txt,
  // then sub/plain.txt, then last.txt.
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
    PathDrop drop;
  } cases[] = {
      {"text, not a file list", PathDrop({box.Path("empty")}, false)},
      {"a file list with no paths", PathDrop(std::vector<NativeString>{})},
      {"folders holding no files", PathDrop({box.Path("empty")})},
  };
  // Each case gets a new run and a new text box. An empty report must still replace the text
  // exactly once.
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
  // Walking d strips f first. The two direct drops of f then find it without the mark, giving one
  // Stripped line and two Left lines.
  EXPECT_EQ(RunDrop({box.Path("d"), file, file}), Stripped(file) + Left(file) + Left(file));
  EXPECT_EQ(box.Read("d/f"), "x");
}

TEST(DropRun, ReportsEachFailureOnItsOwnLineAndGoesOn) {
  Sandbox box;
  const std::string read_only = box.Write("read-only", kMark + "r");
  // Mode 0444 makes the file read-only. The report must call it read-only and its content must
  // stay as written.
  ASSERT_EQ(chmod(read_only.c_str(), 0444), 0);
  const std::string fifo = box.Fifo("fifo");
  const std::string missing = box.Path("missing");
  const std::string good = box.Write("good", kMark + "g");
  // Five failures of different kinds each get their own line, in drop order, and the good file
  // after them is still stripped. A path with a trailing slash under a missing folder is reported
  // as not existing.
  EXPECT_EQ(RunDrop({read_only, fifo, missing, box.Path("gone/folder/"), good}),
            Failed(read_only, "只读文件") + Failed(fifo, "不是普通文件，已跳过") +
                Failed(missing, "文件不存在") + Failed(box.Path("gone/folder/"), "文件不存在") +
                Stripped(good));
  EXPECT_EQ(box.Read("read-only"), kMark + "r");
  EXPECT_FALSE(fs::exists(missing)) << "nothing is created where nothing was";
}

TEST(DropRun, ADroppedLinkToAFolderIsWalked) {
  Sandbox box;
  const std::string file = box.Write("real/f", kMark + "x");
  const std::string link = box.Symlink("real", "link");
  // The report names the file through the link's path, while the file that changes is the one
  // under real.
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
  // Exactly one name beyond the files is allowed, so no extra file can have come from a name split
  // at a line break.
  EXPECT_EQ(box.AllNames().size(), names.size() + 1) << "no file was made from a piece of a name";
}

TEST(Driver, WritesTheReportOfOneDropToStandardOutput) {
  Sandbox box;
  const std::string a = box.Write("a b", kMark + "a");
  const std::string b = box.Write("d/b\nc", "b");
  // b sits in d without the mark, so it is Left. The missing path gets its own line without
  // changing the exit code, and a run with no paths prints nothing and exits 0.
  const ProgramRun run = RunProgram({TAVREL_DROP_BINARY, a, box.Path("d"), box.Path("none")});
  EXPECT_EQ(run.output, Stripped(a) + Left(b) + Failed(box.Path("none"), "文件不存在"));
  EXPECT_EQ(run.exit_code, 0);
  const ProgramRun empty = RunProgram({TAVREL_DROP_BINARY});
  EXPECT_EQ(empty.output, "");
  EXPECT_EQ(empty.exit_code, 0);
}

}  // namespace
}  // namespace tavrel::test
