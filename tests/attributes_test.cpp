// A replaced file keeps everything it carried besides its first three bytes:
// extended attributes, ACLs, file flags, holes, owner and group; where one of
// them cannot be kept, the old file stays as it was and its line says why.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <map>

#include <gtest/gtest.h>

#include "posix_syscalls.h"
#include "sandbox.h"

namespace tavrel::test {
namespace {

// Every extended attribute of a file, ACLs among them, with its value.
std::map<std::string, std::string> Attributes(const std::string& path) {
  // llistxattr fills the buffer with names ended by a zero byte and placed back to back. For
  // "user.a\0user.b\0", n is 14, and the loop reads at 0 and then at 7. The l-variants do not
  // follow a symlink. If listing fails, n is -1 and the map stays empty. A value that cannot be
  // read is stored as an empty string.
  std::map<std::string, std::string> all;
  std::string names(65536, '\0');
  const ssize_t n = llistxattr(path.c_str(), names.data(), names.size());
  for (ssize_t at = 0; at < n;) {
    const std::string name(names.data() + at);
    std::string value(65536, '\0');
    const ssize_t size = lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
    value.resize(size > 0 ? static_cast<size_t>(size) : 0);
    all[name] = value;
    at += static_cast<ssize_t>(name.size()) + 1;
  }
  return all;
}

bool Shell(const std::string& command) {
  // Errors from the command are discarded; the result is true only for exit status 0.
  return std::system((command + " 2>/dev/null").c_str()) == 0;
}

std::string Quoted(const std::string& path) {
  // Single quotes keep a sandbox path that contains spaces as one shell word.
  return "'" + path + "'";
}

bool HasAclTools() {
  return access("/usr/bin/setfacl", X_OK) == 0;
}

TEST(Attributes, ExtendedAttributesAndAclsGoWithTheNewFile) {
  Sandbox box;
  const std::string f = box.Write("f", kMark + "x");
  // The message tells apart a file system without user attributes from a failure of the tool.
  ASSERT_EQ(setxattr(f.c_str(), "user.origin", "tool", 4, 0), 0) << "no user attributes here";
  // The value holds a zero byte, so its length is given as 3; the comparison later checks the copy
  // byte for byte.
  ASSERT_EQ(setxattr(f.c_str(), "user.binary", "\0\xff\n", 3, 0), 0);
  if (geteuid() == 0) {
    // Only root may set trusted.* attributes, so other users test without one.
    ASSERT_EQ(setxattr(f.c_str(), "trusted.t", "1", 1, 0), 0);
  }
  if (HasAclTools()) {
    // A named user loses nothing, and the group gains nothing.
    ASSERT_TRUE(Shell("setfacl -m u:65534:rw-,g::r--,m::rw- " + Quoted(f)));
  }
  const auto before = Attributes(f);
  struct stat old_st;
  ASSERT_EQ(stat(f.c_str(), &old_st), 0);

  EXPECT_EQ(RunDrop({f}), Stripped(f));
  EXPECT_EQ(box.Read("f"), "x");
  EXPECT_EQ(Attributes(f), before);
  struct stat st;
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode, old_st.st_mode);
  // Same mode but a different inode shows the file was replaced by a new one carrying the old
  // one's attributes.
  EXPECT_NE(st.st_ino, old_st.st_ino) << "replaced, not written in place";
}

TEST(Attributes, WhatTheFoldersDefaultAclWouldGiveTheNewFileIsNotKept) {
  if (!HasAclTools()) GTEST_SKIP() << "setfacl is not installed";
  Sandbox box;
  const std::string f = box.Write("d/f", kMark + "x");
  const std::string g = box.Write("d/g", kMark + "y");
  ASSERT_TRUE(Shell("setfacl -m u:65534:r-- " + Quoted(g)));
  // Set after the files were made: they do not have it, a new file would.
  ASSERT_TRUE(Shell("setfacl -d -m u:65534:rwx,g::rwx,o::rwx " + Quoted(box.Path("d"))));
  const auto f_before = Attributes(f);
  const auto g_before = Attributes(g);

  EXPECT_EQ(RunDrop({box.Path("d")}), Stripped(f) + Stripped(g));
  // Unchanged attribute maps show the new files took none of the folder's default ACL entries.
  EXPECT_EQ(Attributes(f), f_before);
  EXPECT_EQ(Attributes(g), g_before);
}

TEST(Attributes, FileFlagsAreKeptAndLockedFilesAndFoldersAreLeftAlone) {
  Sandbox box;
  const std::string probe = box.Write("probe", "x");
  // Setting the immutable flag works only as root on a file system with file flags. The probe
  // tests both, then has the flag taken off again.
  if (geteuid() != 0 || !Shell("chattr +i " + Quoted(probe))) {
    GTEST_SKIP() << "needs root and a file system with file flags";
  }
  Shell("chattr -i " + Quoted(probe));
  const std::string nodump = box.Write("nodump", kMark + "n");
  const std::string immutable = box.Write("immutable", kMark + "i");
  const std::string append = box.Write("append", kMark + "a");
  const std::string in_locked = box.Write("locked/f", kMark + "l");
  ASSERT_TRUE(Shell("chattr +d " + Quoted(nodump)));
  ASSERT_TRUE(Shell("chattr +i " + Quoted(immutable)));
  ASSERT_TRUE(Shell("chattr +a " + Quoted(append)));
  ASSERT_TRUE(Shell("chattr +a " + Quoted(box.Path("locked"))));

  const std::string report = RunDrop({nodump, immutable, append, in_locked});
  // The flags are removed before the checks, so the files can be read and the sandbox removed.
  for (const std::string& path : {immutable, append}) Shell("chattr -i -a " + Quoted(path));
  Shell("chattr -a " + Quoted(box.Path("locked")));

  // Each flagged file fails on its own flag. The file in the append-only folder fails because of
  // its folder, since a new file cannot take its place there.
  EXPECT_EQ(report, Stripped(nodump) + Failed(immutable, "文件带有不可修改或仅追加标志") +
                        Failed(append, "文件带有不可修改或仅追加标志") +
                        Failed(in_locked, "文件夹带有不可修改或仅追加标志"));
  const int fd = open(nodump.c_str(), O_RDONLY);
  int flags = 0;
  ASSERT_EQ(ioctl(fd, FS_IOC_GETFLAGS, &flags), 0);
  close(fd);
  EXPECT_TRUE(flags & FS_NODUMP_FL);
  EXPECT_EQ(box.Read("immutable"), kMark + "i");
  EXPECT_EQ(box.Read("append"), kMark + "a");
  EXPECT_EQ(box.Read("locked/f"), kMark + "l");
  // The six names are probe, nodump, immutable, append, locked and locked/f, so no new file stayed
  // behind.
  EXPECT_EQ(box.AllNames().size(), 6u) << "no new file was made or left";
}

// A file system that answers SEEK_HOLE with "all data" (ntfs-3g, bindfs,
// sshfs do): its holes are found by reading.
std::unique_ptr<FileServices> HolesUnreported() {
  // Static, so the services never outlive the calls they use. SEEK_DATA answering the offset
  // itself and SEEK_HOLE answering the end say "data everywhere", which leaves the copy to find
  // zero runs by reading.
  static PosixSyscalls calls = [] {
    PosixSyscalls c = RealSyscalls();
    c.lseek = [](int fd, off_t offset, int whence) -> off_t {
      if (whence == SEEK_DATA) return offset;
      if (whence == SEEK_HOLE) return lseek(fd, 0, SEEK_END);
      return lseek(fd, offset, whence);
    };
    return c;
  }();
  return MakePosixFileServices(calls);
}

struct SparseCase {
  const char* name;
  std::unique_ptr<FileServices> (*services)();
  off_t size;
};

void PrintTo(const SparseCase& c, std::ostream* os) {
  *os << c.name;
}

class Sparse : public testing::TestWithParam<SparseCase> {};

TEST_P(Sparse, ASparseFileStaysSparse) {
  Sandbox box;
  const std::string f = box.Write("sparse", kMark + "head");
  const off_t kSize = GetParam().size;
  // Extending with truncate leaves holes. Only the head, middle and tail hold data.
  ASSERT_EQ(truncate(f.c_str(), kSize), 0);
  const int fd = open(f.c_str(), O_WRONLY);
  ASSERT_EQ(pwrite(fd, "middle", 6, kSize / 2), 6);
  ASSERT_EQ(pwrite(fd, "tail", 4, kSize - 4), 4);
  close(fd);

  EXPECT_EQ(RunDrop(*GetParam().services(), {f}), Stripped(f));
  struct stat st;
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  // Removing the three-byte mark moves the middle from kSize/2 to kSize/2-3 and the tail from
  // kSize-4 to kSize-7.
  EXPECT_EQ(st.st_size, kSize - 3);
  // st_blocks counts 512-byte units. A 1 GiB file that kept its holes stays far under 1 MiB on
  // disk.
  EXPECT_LT(st.st_blocks * 512, 1 << 20) << "the holes were filled";
  std::string bytes(6, '\0');
  const int in = open(f.c_str(), O_RDONLY);
  ASSERT_EQ(pread(in, bytes.data(), 4, 0), 4);
  EXPECT_EQ(bytes.substr(0, 4), "head");
  ASSERT_EQ(pread(in, bytes.data(), 6, kSize / 2 - 3), 6);
  EXPECT_EQ(bytes, "middle");
  ASSERT_EQ(pread(in, bytes.data(), 4, kSize - 7), 4);
  EXPECT_EQ(bytes.substr(0, 4), "tail");
  close(in);
}

// Reading every byte is slow, so the case without reported holes uses 64 MiB instead of 1 GiB.
INSTANTIATE_TEST_SUITE_P(
    Holes, Sparse,
    testing::Values(SparseCase{"Reported", MakePlatformFileServices, off_t{1} << 30},
                    SparseCase{"FoundByReading", HolesUnreported, off_t{64} << 20}),
    [](const auto& p) { return p.param.name; });

TEST(Attributes, AHardLinkedFileIsSplitAndTheLineSaysSo) {
  Sandbox box;
  const std::string a = box.Write("a", kMark + "x");
  const std::string b = box.Path("b");
  const std::string c = box.Path("elsewhere/c");
  box.Mkdir("elsewhere");
  ASSERT_EQ(link(a.c_str(), b.c_str()), 0);
  ASSERT_EQ(link(a.c_str(), c.c_str()), 0);
  // In the expected report, the note reads: stripped, while the other hard links keep the original
  // content.
  const std::string split = "（已去除；其他硬链接仍为原内容）\r\n";

  // Two of its three names in one drop: the first carries the note, and by
  // the second the link is already split.
  EXPECT_EQ(RunDrop({a, b}), "[√] " + a + split + "[√] " + b + split);
  EXPECT_EQ(box.Read("a"), "x");
  EXPECT_EQ(box.Read("b"), "x");
  EXPECT_EQ(box.Read("elsewhere/c"), kMark + "x") << "the name not dropped keeps the old file";

  const std::string d = box.Write("d", kMark + "y");
  ASSERT_EQ(link(d.c_str(), box.Path("e").c_str()), 0);
  // Once d is split off, the old file has only the name e left, so e gets a plain stripped line.
  EXPECT_EQ(RunDrop({d, box.Path("e")}), "[√] " + d + split + Stripped(box.Path("e")));
}

TEST(Attributes, OwnerAndGroupAreKeptByRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file away";
  Sandbox box;
  const std::string f = box.Write("f", kMark + "x");
  // The mode is set after chown, so the file holds both set-ID bits under its new owner and group.
  ASSERT_EQ(chown(f.c_str(), 65534, 65533), 0);
  ASSERT_EQ(chmod(f.c_str(), 06755), 0);
  EXPECT_EQ(RunDrop({f}), Stripped(f));
  struct stat st;
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65533u);
  EXPECT_EQ(st.st_mode & 07777, 06755u) << "set-ID bits survive the change of owner";
}

}  // namespace
}  // namespace tavrel::test
