// What a walk or a drop meets but never strips: Tavrel's own unfinished new
// files, the stores of version-control systems below a dropped folder, links
// and special files. Each gets its line, counted apart from failures.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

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

// A socket bound at `path`; false where the path is too long for one.
bool MakeSocket(const std::string& path) {
  sockaddr_un address{};
  if (path.size() >= sizeof(address.sun_path)) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return bound;
}

TEST(LinksAndSpecialFiles, BelowADroppedFolderEachGetALineInWalkOrderAndAreNeverOpened) {
  Sandbox box;
  const std::string outside = box.Write("outside.txt", kMark + "o");
  box.Write("outside/in.txt", kMark + "i");
  const std::string a = box.Write("t/a.txt", kMark + "a");
  const std::string to_file = box.Symlink(outside, "t/to-file");
  const std::string to_folder = box.Symlink(box.Path("outside"), "t/to-folder");
  const std::string dangling = box.Symlink(box.Path("nowhere"), "t/dangling");
  const std::string fifo = box.Fifo("t/fifo");
  box.Mkdir("t/sub");
  const std::string deep = box.Symlink(outside, "t/sub/deep-link");
  std::vector<std::string> specials = {fifo};
  const std::string socket_path = box.Path("t/socket");
  if (MakeSocket(socket_path)) specials.push_back(socket_path);
  const std::string device = box.Path("t/null");
  if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) specials.push_back(device);

  RunControl control;
  const std::string report = RunDrop({box.Path("t")}, &control);

  for (const std::string& link : {to_file, to_folder, dangling, deep}) {
    EXPECT_NE(report.find(Failed(link, "符号链接，未跟随")), std::string::npos) << link << report;
  }
  for (const std::string& special : specials) {
    EXPECT_NE(report.find(Failed(special, "不是普通文件，已跳过")), std::string::npos)
        << special << report;
  }
  EXPECT_NE(report.find(Stripped(a)), std::string::npos) << report;
  // The subfolder's link comes after every entry of the folder above it.
  EXPECT_EQ(report.rfind(Failed(deep, "符号链接，未跟随")),
            report.size() - Failed(deep, "符号链接，未跟随").size())
      << report;
  EXPECT_EQ(box.Read("outside.txt"), kMark + "o");
  EXPECT_EQ(box.Read("outside/in.txt"), kMark + "i");

  const RunCounts counts = control.Counts();
  EXPECT_EQ(counts.stripped, 1u);
  EXPECT_EQ(counts.failed, 0u) << "a skipped entry is not a failure";
  EXPECT_EQ(counts.skipped, 4 + specials.size());
}

}  // namespace
}  // namespace tavrel::test
