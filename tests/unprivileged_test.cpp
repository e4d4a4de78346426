// What a plain user meets: files and folders it may not read or write. CI
// runs as root, so there the drop runs in a child that has dropped to nobody.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "sandbox.h"

namespace tavrel::test {
namespace {

// Runs the driver on `paths` as an unprivileged user; its report.
std::string DropAsPlainUser(const Sandbox& box, const std::vector<std::string>& paths) {
  // A copy inside the sandbox, so the plain user can run it wherever the build is.
  const std::string driver = box.Path(".driver");
  fs::copy_file(TAVREL_DROP_BINARY, driver);
  chmod(driver.c_str(), 0755);
  std::vector<std::string> args = {driver};
  if (geteuid() == 0) args = AsUser(65534, args);
  args.insert(args.end(), paths.begin(), paths.end());
  const ProgramRun run = RunProgram(args);
  EXPECT_EQ(run.exit_code, 0);
  fs::remove(driver);
  return run.output;
}

mode_t Mode(const std::string& path) {
  struct stat st;
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(PlainUser, MeetsUnreadableAndUnwritableEntriesWithAReasonEach) {
  if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "running as root without setpriv to drop privileges";
  }
  Sandbox box;
  chmod(box.Path().c_str(), 0777);
  // Made by root (or by this user): the plain user is "another user" to them
  // when the test runs as root; as a plain user, the rights alone decide.
  const std::string unreadable = box.Write("open/unreadable", kMark + "u");
  chmod(unreadable.c_str(), 0200);
  box.Write("open/closed/hidden-inside", kMark + "c");
  chmod(box.Path("open/closed").c_str(), 0300);
  const std::string theirs = box.Write("open/theirs-writable", kMark + "t");
  chmod(theirs.c_str(), 0666);
  const std::string not_mine = box.Write("open/theirs-read-only", kMark + "r");
  chmod(not_mine.c_str(), 0644);
  chmod(box.Path("open").c_str(), 0777);
  const std::string locked_in = box.Write("shut/writable-file", kMark + "w");
  chmod(locked_in.c_str(), 0666);
  chmod(box.Path("shut").c_str(), 0555);
  const std::string after = box.Write("after", kMark + "a");
  chmod(after.c_str(), 0666);

  const std::string report = DropAsPlainUser(
      box, {unreadable, box.Path("open/closed"), theirs, not_mine, locked_in, after});
  // As root, the files are root's: the plain user could not keep their owner,
  // so they stay as they were rather than pass to that user.
  const bool others = geteuid() == 0;
  auto owned = [&](const std::string& path) {
    return others ? Failed(path, "无法保留文件的所有者") : Stripped(path);
  };
  EXPECT_EQ(report, Failed(unreadable, "没有权限") +
                        Failed(box.Path("open/closed/"), "无法读取文件夹：没有权限") +
                        owned(theirs) + Failed(not_mine, "只读文件") +
                        Failed(locked_in, "没有权限") + owned(after));
  chmod(unreadable.c_str(), 0600);
  chmod(box.Path("open/closed").c_str(), 0700);
  EXPECT_EQ(box.Read("open/unreadable"), kMark + "u");
  EXPECT_EQ(box.Read("open/closed/hidden-inside"), kMark + "c");
  EXPECT_EQ(box.Read("open/theirs-writable"), others ? kMark + "t" : "t");
  EXPECT_EQ(Mode(theirs), 0666u) << "the permission bits stay";
  EXPECT_EQ(box.Read("open/theirs-read-only"), kMark + "r");
  EXPECT_EQ(box.Read("shut/writable-file"), kMark + "w");
  EXPECT_EQ(box.AllNames().size(), 9u) << "no new file was left";
}

TEST(PlainUser, LeavesAFileAloneWhenItsGroupOrAnAttributeCannotBeKept) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs root to set up files a plain user owns but cannot fully copy";
  }
  Sandbox box;
  chmod(box.Path().c_str(), 0777);
  // The plain user's own file, in a group it is not in.
  const std::string group = box.Write("group", kMark + "g");
  chown(group.c_str(), 65534, 0);
  // The plain user's own file with a file capability, which only a
  // privileged process may give a file.
  const std::string capable = box.Write("capable", kMark + "c");
  chown(capable.c_str(), 65534, 65534);
  const unsigned char capability[20] = {0, 0, 0, 2, 0, 0x20};  // revision 2, CAP_NET_RAW
  ASSERT_EQ(setxattr(capable.c_str(), "security.capability", capability, sizeof capability, 0), 0);
  const std::string plain = box.Write("plain", kMark + "p");
  chown(plain.c_str(), 65534, 65534);

  EXPECT_EQ(DropAsPlainUser(box, {group, capable, plain}),
            Failed(group, "无法保留文件的所属组") +
                Failed(capable, "无法保留扩展属性或访问控制列表") + Stripped(plain));
  EXPECT_EQ(box.Read("group"), kMark + "g");
  EXPECT_EQ(box.Read("capable"), kMark + "c");
  EXPECT_EQ(box.Read("plain"), "p");
  EXPECT_EQ(box.AllNames().size(), 3u) << "no new file was left";
}

}  // namespace
}  // namespace tavrel::test
