// Every system call along a strip and a walk made to fail, one at a time, in
// every way: the old file is as it was or exactly stripped, no new file is
// left, a failure is never silent, and the run goes on with the next entry.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include "posix_syscalls.h"
#include "sandbox.h"

namespace tavrel::test {
namespace {

enum class Fault { kError, kInterrupt, kShort };

// Which call fails and how: shared by the wrappers below, which cannot capture.
struct Injection {
  std::atomic<int> calls{0};  // calls made so far, by every thread of the run
  int at = 0;                 // the call that fails (from 1); 0 for none
  Fault fault = Fault::kError;
  int error = EIO;
};
Injection injection;
thread_local bool short_call = false;  // this thread's current call is the one to shorten

// True when this call is the one to fail; sets errno for it.
bool Hit(bool interruptible) {
  const bool hit = ++injection.calls == injection.at;
  short_call = hit && injection.fault == Fault::kShort;
  if (!hit) return false;
  switch (injection.fault) {
    case Fault::kError:
      errno = injection.error;
      return true;
    case Fault::kInterrupt:
      errno = EINTR;
      return interruptible;
    case Fault::kShort:
      return false;  // the I/O wrappers shorten the call instead
  }
  return false;
}
bool ShortNow() {
  return short_call;
}

const PosixSyscalls kFaulty = {
    [](const char* p, int f, mode_t m) { return Hit(true) ? -1 : ::open(p, f, m); },
    [](int d, const char* p, int f, mode_t m) { return Hit(true) ? -1 : ::openat(d, p, f, m); },
    [](int fd) {
      const int r = ::close(fd);  // the descriptor goes, whatever is reported
      return Hit(true) ? -1 : r;
    },
    [](int fd, void* b, size_t n, off_t o) -> ssize_t {
      if (Hit(true)) return -1;
      return ::pread(fd, b, ShortNow() && n > 1 ? 1 : n, o);
    },
    [](int fd, const void* b, size_t n, off_t o) -> ssize_t {
      if (Hit(true)) return -1;
      return ::pwrite(fd, b, ShortNow() && n > 1 ? 1 : n, o);
    },
    [](int in, off_t* io, int out, off_t* oo, size_t n, unsigned f) -> ssize_t {
      if (Hit(true)) return -1;
      return ::copy_file_range(in, io, out, oo, ShortNow() && n > 1 ? 1 : n, f);
    },
    [](int fd, off_t o, int w) -> off_t { return Hit(false) ? -1 : ::lseek(fd, o, w); },
    [](int fd, off_t l) { return Hit(true) ? -1 : ::ftruncate(fd, l); },
    [](int fd, struct stat* st) { return Hit(false) ? -1 : ::fstat(fd, st); },
    [](const char* p, struct stat* st) { return Hit(false) ? -1 : ::stat(p, st); },
    [](const char* p, struct stat* st) { return Hit(false) ? -1 : ::lstat(p, st); },
    [](int d, const char* p, struct stat* st, int f) {
      return Hit(false) ? -1 : ::fstatat(d, p, st, f);
    },
    [](int d, const char* p, int m, int f) { return Hit(false) ? -1 : ::faccessat(d, p, m, f); },
    [](int fd, uid_t u, gid_t g) { return Hit(false) ? -1 : ::fchown(fd, u, g); },
    [](int fd, mode_t m) { return Hit(false) ? -1 : ::fchmod(fd, m); },
    [](int fd) { return Hit(true) ? -1 : ::fsync(fd); },
    [](int da, const char* a, int db, const char* b) {
      return Hit(false) ? -1 : ::renameat(da, a, db, b);
    },
    [](int da, const char* a, int db, const char* b, unsigned f) {
      return Hit(false) ? -1 : ::renameat2(da, a, db, b, f);
    },
    [](int d, const char* p, int f) { return Hit(false) ? -1 : ::unlinkat(d, p, f); },
    [](int da, const char* a, int db, const char* b, int f) {
      return Hit(false) ? -1 : ::linkat(da, a, db, b, f);
    },
    [](int fd) { return Hit(false) ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0); },
    [](int fd, int t) { return Hit(false) ? -1 : ::fcntl(fd, F_SETLEASE, t); },
    [](int fd) { return Hit(false) ? -1 : ::fcntl(fd, F_GETLEASE); },
    [](int fd, struct statfs* st) { return Hit(false) ? -1 : ::fstatfs(fd, st); },
    [](int fd) -> DIR* { return Hit(false) ? nullptr : ::fdopendir(fd); },
    [](DIR* d) -> dirent* { return Hit(false) ? nullptr : ::readdir(d); },
    [](const char* p, char* r) -> char* { return Hit(false) ? nullptr : ::realpath(p, r); },
    [](int fd, int* f) { return Hit(false) ? -1 : RealSyscalls().getflags(fd, f); },
    [](int fd, int f) { return Hit(false) ? -1 : RealSyscalls().setflags(fd, f); },
    [](int fd, char* l, size_t n) -> ssize_t { return Hit(false) ? -1 : ::flistxattr(fd, l, n); },
    [](int fd, const char* k, void* v, size_t n) -> ssize_t {
      return Hit(false) ? -1 : ::fgetxattr(fd, k, v, n);
    },
    [](int fd, const char* k, const void* v, size_t n, int f) {
      return Hit(false) ? -1 : ::fsetxattr(fd, k, v, n, f);
    },
    [](int fd, const char* k) { return Hit(false) ? -1 : ::fremovexattr(fd, k); },
};

std::string Drop(const std::vector<std::string>& paths, int at, Fault fault, int error = EIO) {
  injection.calls = 0;
  injection.at = at;
  injection.fault = fault;
  injection.error = error;
  const auto fs = MakePosixFileServices(kFaulty);
  const std::string report = RunDrop(*fs, paths);
  injection.at = 0;
  return report;
}

// The lines of a report, each with its CR LF taken off.
std::vector<std::string> Lines(const std::string& report) {
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = report.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    lines.push_back(report.substr(start, end - start));
  }
  return lines;
}

bool HasLine(const std::string& report, const std::string& prefix) {
  const auto lines = Lines(report);
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// Every name left beside `expected` is named in the report: an old file that
// could not be removed from its side name, where the file is stripped.
void ExpectOnlyNamedLeft(const Sandbox& box, std::vector<std::string> expected,
                         const std::string& report) {
  for (const std::string& name : box.AllNames()) {
    const auto at = std::find(expected.begin(), expected.end(), name);
    if (at != expected.end()) {
      expected.erase(at);
      continue;
    }
    const std::string base = name.substr(name.rfind('/') + 1);
    EXPECT_NE(report.find("原文件现名为：" + base), std::string::npos)
        << name << " was left and the report does not say so\n"
        << report;
  }
  EXPECT_TRUE(expected.empty()) << "gone: " << expected.front();
}

// A failure line names the file and says why.
bool HasFailureLine(const std::string& report, const std::string& path) {
  return HasLine(report, "[×] " + path + "（");
}

class SyscallFaults : public testing::TestWithParam<int> {};

TEST_P(SyscallFaults, EveryFailingCallAlongAStripKeepsTheFileWhole) {
  const int error = GetParam();
  Sandbox probe;
  const std::string original = kMark + "content\r\n" + std::string(200'000, 'x');
  const std::string stripped = original.substr(3);

  // How many calls the strip of one file makes.
  probe.Write("victim", original);
  Drop({probe.Path("victim")}, 0, Fault::kError);
  const int calls = injection.calls;
  ASSERT_GT(calls, 15);

  // (That the run goes on after a failure is shown with the failing steps.)
  int failed = 0;
  for (int at = 1; at <= calls; ++at) {
    SCOPED_TRACE("call " + std::to_string(at) + " fails with " + std::strerror(error));
    Sandbox box;
    const std::string victim = box.Write("victim", original);
    const std::string report = Drop({victim}, at, Fault::kError, error);
    const std::string now = box.Read("victim");
    EXPECT_TRUE(now == original || now == stripped);
    if (now == original) {
      EXPECT_TRUE(HasFailureLine(report, victim)) << report;
      ++failed;
    } else {
      EXPECT_TRUE(HasLine(report, "[√] " + victim)) << report;
    }
    ExpectOnlyNamedLeft(box, {"victim"}, report);
  }
  EXPECT_GT(failed, calls / 2) << "most calls along a strip can stop it";
  std::printf(
      "%d calls along a strip, each failed with %s: %d stopped it, the file whole each time\n",
      calls, strerrorname_np(error), failed);
}

INSTANTIATE_TEST_SUITE_P(Errors, SyscallFaults, testing::Values(EIO, ENOSPC, EACCES),
                         [](const auto& p) { return std::string(strerrorname_np(p.param)); });

TEST(SyscallFaults, InterruptedAndShortCallsAreRetriedNotReported) {
  Sandbox probe;
  const std::string original = kMark + std::string(300'000, 'y');
  probe.Write("victim", original);
  Drop({probe.Path("victim")}, 0, Fault::kError);
  const int calls = injection.calls;

  for (const Fault fault : {Fault::kInterrupt, Fault::kShort}) {
    for (int at = 1; at <= calls; ++at) {
      SCOPED_TRACE("call " + std::to_string(at) + (fault == Fault::kShort ? " short" : " EINTR"));
      Sandbox box;
      const std::string victim = box.Write("victim", original);
      EXPECT_EQ(Drop({victim}, at, fault), Stripped(victim));
      EXPECT_EQ(box.Read("victim"), original.substr(3));
      EXPECT_EQ(box.AllNames(), std::vector<std::string>{"victim"});
    }
  }
  std::printf("%d calls along a strip, each interrupted and each short: retried every time\n",
              calls);
}

TEST(SyscallFaults, AFailingListingIsALineInItsPlaceAndTheWalkGoesOn) {
  Sandbox probe;
  for (const char* rel : {"t/a", "t/sub/b", "t/sub/deeper/c", "t/z/d"})
    probe.Write(rel, kMark + rel);
  Drop({probe.Path("t")}, 0, Fault::kError);
  const int calls = injection.calls;

  for (int at = 1; at <= calls; ++at) {
    SCOPED_TRACE("call " + std::to_string(at));
    Sandbox box;
    for (const char* rel : {"t/a", "t/sub/b", "t/sub/deeper/c", "t/z/d"})
      box.Write(rel, kMark + rel);
    const std::string report = Drop({box.Path("t")}, at, Fault::kError, EIO);
    for (const std::string rel : {"t/a", "t/sub/b", "t/sub/deeper/c", "t/z/d"}) {
      const std::string now = box.Read(rel);
      EXPECT_TRUE(now == rel || now == kMark + rel);
      if (now == rel) continue;
      // Left as it was: its own line says why, or a folder above it could
      // not be listed, or the dropped folder itself could not be read.
      bool explained =
          HasFailureLine(report, box.Path(rel)) || HasFailureLine(report, box.Path("t"));
      for (std::string folder = rel; !explained && folder.find('/') != std::string::npos;) {
        folder.resize(folder.rfind('/'));
        explained = HasFailureLine(report, box.Path(folder) + "/");
      }
      EXPECT_TRUE(explained) << rel << "\n" << report;
    }
    ExpectOnlyNamedLeft(
        box, {"t", "t/a", "t/sub", "t/sub/b", "t/sub/deeper", "t/sub/deeper/c", "t/z", "t/z/d"},
        report);
  }
  std::printf("%d calls along a walk and its strips, each failed in turn\n", calls);
}

TEST(SyscallFaults, WithoutUnnamedFilesANamedNewFileDoesTheJob) {
  // A file system that refuses O_TMPFILE (network and FAT file systems do).
  PosixSyscalls calls = RealSyscalls();
  calls.openat = [](int d, const char* p, int f, mode_t m) {
    if ((f & O_TMPFILE) == O_TMPFILE) {
      errno = EOPNOTSUPP;
      return -1;
    }
    return ::openat(d, p, f, m);
  };
  Sandbox box;
  const std::string a = box.Write("a", kMark + "a");
  const std::string b = box.Write("sub/b", kMark + "b");
  EXPECT_EQ(RunDrop(*MakePosixFileServices(calls), {a, box.Path("sub")}),
            Stripped(a) + Stripped(b));
  EXPECT_EQ(box.Read("a") + box.Read("sub/b"), "ab");
  EXPECT_EQ(box.AllNames().size(), 3u);
}

TEST(SyscallFaults, AFileSystemThatRefusesNeedlessCallsStillStripsAndSaysWhatItLacks) {
  // As FAT through FUSE: no change of mode at all, and no truncation to the
  // size a file already has.
  PosixSyscalls calls = RealSyscalls();
  calls.fchmod = [](int, mode_t) {
    errno = ENOSYS;
    return -1;
  };
  calls.ftruncate = [](int fd, off_t length) {
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_size == length) {
      errno = EPERM;
      return -1;
    }
    return ::ftruncate(fd, length);
  };
  Sandbox box;
  const std::string same = box.Write("same-mode", kMark + "a");
  const std::string other = box.Write("other-mode", kMark + "b");
  chmod(same.c_str(), 0600);  // what a new file is made with
  chmod(other.c_str(), 0644);
  EXPECT_EQ(RunDrop(*MakePosixFileServices(calls), {same, other}),
            Stripped(same) + Failed(other, "文件系统不支持此操作"));
  EXPECT_EQ(box.Read("same-mode") + box.Read("other-mode"), "a" + kMark + "b");
  EXPECT_EQ(box.AllNames().size(), 2u);
}

}  // namespace
}  // namespace tavrel::test
