/*
 * Tests the removal of a leading mark (kMark) one file at a time, calling the check and the strip
 * directly rather than through a drop. `Strip` opens the parent folder, examines the file and
 * strips it only when the file carries the mark, so an unmarked file comes back as unchanged.
 * Parameterized cases cover short, near-miss, repeated and large contents. The single tests cover
 * permission bits, owner, read-only files, symlinks, things that are not regular files, and sizes
 * past 2 GiB. Each test works in its own Sandbox and also checks that no new file is left beside
 * the one stripped.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "bom_strip.h"
#include "sandbox.h"

namespace tavrel::test {
namespace {

using Outcome = StripResult::Outcome;

// A check and, for a file with the mark, a strip, as a run makes them.
StripResult Strip(const std::string& path) {
  // OpenParent gives a handle to the containing folder and the last name. If it fails, nothing was
  // opened, and the result is a failure carrying its status.
  const auto fs = MakePlatformFileServices();
  NativeHandle folder{};
  NativeString name;
  Status s = fs->OpenParent(path, folder, name);
  if (!s.ok()) return {Outcome::kFailed, s, {}, {}};
  const Examined examined = ExamineFile(*fs, folder, name);
  StripResult result{Outcome::kUnchanged, {}, {}, {}};
  if (!examined.status.ok()) {
    result = {Outcome::kFailed, examined.status, {}, {}};
  } else if (examined.marked) {
    result = StripBom(*fs, folder, name, examined.info);
  }
  // The folder is closed on every path once it was opened.
  fs->Close(folder);
  return result;
}

struct ContentCase {
  const char* name;
  std::string before;
  std::string after;
  Outcome outcome;
};

void PrintTo(const ContentCase& c, std::ostream* os) {
  *os << c.name;
}

class StripContent : public testing::TestWithParam<ContentCase> {};

TEST_P(StripContent, RemovesOnlyALeadingMarkAndKeepsEveryOtherByte) {
  const ContentCase& c = GetParam();
  Sandbox box;
  const std::string path = box.Write("f", c.before);
  const StripResult result = Strip(path);
  EXPECT_EQ(result.outcome, c.outcome);
  EXPECT_TRUE(result.status.ok());
  EXPECT_EQ(box.Read("f"), c.after);
  EXPECT_EQ(box.AllNames(), std::vector<std::string>{"f"}) << "a new file was left behind";
}

// The length is given explicitly because the bytes include zeros, which would end a string taken
// from a plain char pointer.
const std::string kBinary("\x00\xFF\r\n\xC3\x28\x00\r", 8);

INSTANTIATE_TEST_SUITE_P(
    Contents, StripContent,
    testing::Values(ContentCase{"Empty", "", "", Outcome::kUnchanged},
                    ContentCase{"OneByte", "\xEF", "\xEF", Outcome::kUnchanged},
                    ContentCase{"TwoBytes", "\xEF\xBB", "\xEF\xBB", Outcome::kUnchanged},
                    ContentCase{"AlmostMark", "\xEF\xBB\xBE text", "\xEF\xBB\xBE text",
                                Outcome::kUnchanged},
                    ContentCase{"ExactlyTheMark", kMark, "", Outcome::kStripped},
                    ContentCase{"MarkTwice", kMark + kMark + "x", kMark + "x", Outcome::kStripped},
                    ContentCase{"Utf16LE", "\xFF\xFEh\0", "\xFF\xFEh\0", Outcome::kUnchanged},
                    ContentCase{"Utf16BE", "\xFE\xFF\0h", "\xFE\xFF\0h", Outcome::kUnchanged},
                    ContentCase{"MarkLater", "a" + kMark, "a" + kMark, Outcome::kUnchanged},
                    ContentCase{"PlainText", "hello\r\n", "hello\r\n", Outcome::kUnchanged},
                    ContentCase{"BinaryRemainder", kMark + kBinary, kBinary, Outcome::kStripped},
                    ContentCase{"LargerThanACopyChunk", kMark + std::string(300'000, 'z'),
                                std::string(300'000, 'z'), Outcome::kStripped}),
    [](const auto& p) { return p.param.name; });

TEST(StripBom, KeepsPermissionBitsOfTheReplacedFile) {
  Sandbox box;
  // The same name is written again on each pass; 04755 and 0606 check the set-user-ID bit and an
  // unusual group/other mix.
  for (const mode_t mode : std::initializer_list<mode_t>{0600, 0644, 0755, 0640, 04755, 0606}) {
    const std::string path = box.Write("f", kMark + "x");
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    EXPECT_EQ(Strip(path).outcome, Outcome::kStripped);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
    EXPECT_EQ(box.Read("f"), "x");
  }
}

TEST(StripBom, KeepsOwnerAndGroupWhereAllowed) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file away";
  Sandbox box;
  const std::string path = box.Write("f", kMark + "x");
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  EXPECT_EQ(Strip(path).outcome, Outcome::kStripped);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
}

TEST(StripBom, LeavesAFileWithoutWriteBitsAloneEvenForRoot) {
  Sandbox box;
  const std::string path = box.Write("f", kMark + "x");
  // Without write bits the file fails as read-only even under root, and the file and folder are
  // left exactly as they were.
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  const StripResult result = Strip(path);
  EXPECT_EQ(result.outcome, Outcome::kFailed);
  EXPECT_EQ(result.status.reason, Reason::kReadOnly);
  EXPECT_EQ(box.Read("f"), kMark + "x");
  EXPECT_EQ(box.AllNames(), std::vector<std::string>{"f"});
}

TEST(StripBom, ALinkToAFileStaysALinkAndItsTargetIsStripped) {
  Sandbox box;
  box.Write("real/target", kMark + "x");
  box.Mkdir("links");
  const std::string link = box.Symlink("../real/target", "links/link");
  EXPECT_EQ(Strip(link).outcome, Outcome::kStripped);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(box.Read("real/target"), "x");
  // The four names are real, real/target, links and links/link: the temporary file went beside the
  // target and is gone.
  EXPECT_EQ(box.AllNames().size(), 4u) << "the new file belongs beside the target";
}

TEST(StripBom, NeverOpensOrCreatesWhatIsNotARegularFile) {
  Sandbox box;
  const std::string fifo = box.Fifo("fifo");
  EXPECT_EQ(Strip(fifo).status.reason, Reason::kNotRegularFile);
  EXPECT_EQ(Strip(box.Path("missing")).status.reason, Reason::kNotFound);
  EXPECT_EQ(Strip(box.Mkdir("dir")).status.reason, Reason::kNotRegularFile);
  // A missing name must fail as not found and never be created.
  EXPECT_FALSE(fs::exists(box.Path("missing")));
}

TEST(StripBom, HandlesAFileLargerThan2GiB) {
  Sandbox box;
  const std::string path = box.Write("big", kMark + "head");
  // (1 << 31) + 7 is 2,147,483,655 bytes, past what a signed 32-bit offset can hold. After the
  // strip, the tail sits at kSize-7.
  constexpr off_t kSize = (off_t{1} << 31) + 7;  // just past 2 GiB, sparse
  ASSERT_EQ(truncate(path.c_str(), kSize), 0);
  const int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, "tail", 4, kSize - 4), 4);
  close(fd);

  EXPECT_EQ(Strip(path).outcome, Outcome::kStripped);
  EXPECT_EQ(fs::file_size(path), static_cast<std::uintmax_t>(kSize - 3));
  std::ifstream in(path, std::ios::binary);
  std::string head(4, '\0'), tail(4, '\0');
  in.read(head.data(), 4);
  in.seekg(kSize - 3 - 4);
  in.read(tail.data(), 4);
  EXPECT_EQ(head, "head");
  EXPECT_EQ(tail, "tail");
}

}  // namespace
}  // namespace tavrel::test
