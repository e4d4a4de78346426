// Another program writing a marked file while a drop runs: whatever it wrote,
// before, during or after the strip, is in the file afterwards, whether the
// strip replaced the file or left it.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "faulty_file_services.h"
#include "posix_syscalls.h"
#include "sandbox.h"

namespace tavrel::test {
namespace {

const std::string kBody = [] {
  std::string body;
  body.reserve(30u << 20);
  for (int i = 0; body.size() < (30u << 20); ++i) body += "row " + std::to_string(i) + "\n";
  return body;
}();

// A program that appends numbered lines to a file and counts each one it
// wrote in a file of its own, until it is told to stop.
class Appender {
 public:
  // `script` appends "line$i" to $1 and then writes i+1 to $2.
  Appender(const std::string& file, const std::string& count, const std::string& script)
      : count_(count) {
    pid_ = fork();
    if (pid_ == 0) {
      execl("/bin/sh", "sh", "-c", script.c_str(), "sh", file.c_str(), count.c_str(), nullptr);
      _exit(127);
    }
  }
  ~Appender() { Stop(); }

  // Whether it has written its first line: a drop started after this meets it.
  bool Started() const { return Count() > 0; }
  int Count() const {
    std::ifstream in(count_);
    int n = 0;
    in >> n;
    return n;
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  std::string count_;
  pid_t pid_ = -1;
};

// Thirty megabytes are not compared by a readable difference: their ends are shown.
void ExpectBytes(const std::string& now, const std::string& expected) {
  const auto tail = [](const std::string& s) {
    return s.substr(s.size() - std::min<size_t>(s.size(), 40));
  };
  EXPECT_TRUE(now == expected) << now.size() << " bytes ending \"" << tail(now) << "\", not "
                               << expected.size() << " ending \"" << tail(expected) << "\"";
}

// The lines after `body` are line0, line1, ... with at least `written` of them.
void ExpectEveryLine(const std::string& now, const std::string& body, int written) {
  ASSERT_TRUE(now.compare(0, body.size(), body) == 0) << "the file's own bytes changed";
  std::string expected;
  for (int i = 0; static_cast<int>(expected.size()) < static_cast<int>(now.size() - body.size());
       ++i) {
    expected += "line" + std::to_string(i) + "\n";
  }
  const std::string lines = now.substr(body.size());
  EXPECT_EQ(lines, expected.substr(0, lines.size())) << "a line is missing or out of place";
  EXPECT_GE(static_cast<int>(std::count(lines.begin(), lines.end(), '\n')), written);
}

// Waits, without a clock, for an event another process brings.
template <typename Condition>
void AwaitEvent(Condition condition) {
  while (!condition()) std::this_thread::yield();
}

struct AppenderCase {
  const char* name;
  const char* script;
  bool holds_the_file;  // its descriptor stays open: the drop must leave the file
};

void PrintTo(const AppenderCase& c, std::ostream* os) {
  *os << c.name;
}

class Appenders : public testing::TestWithParam<AppenderCase> {};

TEST_P(Appenders, EveryLineTheyWriteIsInTheFileAfterwards) {
  const AppenderCase& c = GetParam();
  Sandbox box;
  const std::string file = box.Write("log", kMark + kBody);
  Appender appender(file, box.Path("count"), c.script);
  AwaitEvent([&] { return appender.Started(); });

  const std::string report = RunDrop({file});
  appender.Stop();
  const int written = appender.Count();
  const std::string now = box.Read("log");
  if (c.holds_the_file) {
    EXPECT_EQ(report, Failed(file, "文件正被其他程序写入"));
  } else {
    // Before, during or after the strip: the line says which.
    const bool stripped = now.compare(0, kMark.size(), kMark) != 0;
    EXPECT_TRUE(stripped ? report == Stripped(file)
                         : report == Failed(file, "文件正被其他程序写入") ||
                               report == Failed(file, "文件在处理中被修改"))
        << report;
  }
  const std::string body = now.compare(0, kMark.size(), kMark) == 0 ? kMark + kBody : kBody;
  ExpectEveryLine(now, body, written);
  EXPECT_EQ(box.AllNames().size(), 2u) << "nothing is left beside the file and the count";
}

// The shell's own `sleep` would race nothing here: the test waits for none of
// these intervals, only for the first line.
INSTANTIATE_TEST_SUITE_P(
    Writers, Appenders,
    testing::Values(
        AppenderCase{
            "HoldsItOpenAndAppendsEvery10ms",
            "exec 3>>\"$1\"; i=0; while :; do echo line$i >&3; i=$((i+1)); echo $i >\"$2\"; "
            "sleep 0.01; done",
            true},
        AppenderCase{
            "HoldsItOpenAndAppendsEveryHalfSecond",
            "exec 3>>\"$1\"; i=0; while :; do echo line$i >&3; i=$((i+1)); echo $i >\"$2\"; "
            "sleep 0.5; done",
            true},
        AppenderCase{
            "HoldsItOpenAndAppendsEverySecond",
            "exec 3>>\"$1\"; i=0; while :; do echo line$i >&3; i=$((i+1)); echo $i >\"$2\"; "
            "sleep 1; done",
            true},
        AppenderCase{"ReopensItForEveryLine",
                     "i=0; while :; do echo line$i >>\"$1\"; i=$((i+1)); echo $i >\"$2\"; done",
                     false}),
    [](const auto& p) { return p.param.name; });

TEST(Writers, AWritableSharedMappingKeepsTheFileAsItIs) {
  Sandbox box;
  const std::string file = box.Write("mapped", kMark + kBody);
  int ready[2];
  int go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = fork();
  if (child == 0) {
    // Maps the file for writing, lets go of the descriptor, and writes
    // through the mapping only once the drop is over.
    const int fd = open(file.c_str(), O_RDWR);
    void* map = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    char c = 1;
    if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(1);
    std::memcpy(static_cast<char*>(map) + 100, "MAPPED", 6);
    _exit(msync(map, 4096, MS_SYNC) == 0 ? 0 : 2);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(RunDrop({file}), Failed(file, "文件正被其他程序写入"));
  ASSERT_EQ(write(go[1], &c, 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(status, 0);
  for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
  std::string expected = kMark + kBody;
  expected.replace(100, 6, "MAPPED");
  ExpectBytes(box.Read("mapped"), expected);
}

// A program that opens the file for writing at an exact step of the strip:
// its open waits for the strip to let go, then it appends.
class LateWriter {
 public:
  // Finds the file by `path` now, as a program does that opens it; asks for
  // it without waiting (which tells the strip at once); then opens it for
  // good on a thread of its own and appends `text`.
  void Arrive(const std::string& path, const std::string& text) {
    found_ = open(path.c_str(), O_PATH | O_CLOEXEC);
    const std::string same = "/proc/self/fd/" + std::to_string(found_);
    const int probe = open(same.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
    if (probe >= 0) close(probe);  // no lease on this file system: nothing waits
    thread_ = std::thread([same, text] {
      const int fd = open(same.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        ADD_FAILURE() << "the late writer could not write";
      }
      if (fd >= 0) close(fd);
    });
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
    if (found_ >= 0) close(found_);
    found_ = -1;
  }
  ~LateWriter() { Join(); }

 private:
  int found_ = -1;
  std::thread thread_;
};

TEST(Writers, OneThatArrivesDuringTheCopyGetsTheFileAsItWas) {
  Sandbox box;
  const std::string file = box.Write("f", kMark + kBody);
  FaultyFileServices faulty;
  LateWriter writer;
  faulty.before = [&](const std::string& op) {
    if (op == "Copy") writer.Arrive(file, "late\n");
  };
  EXPECT_EQ(RunDrop(faulty, {file}), Failed(file, "文件正被其他程序写入"));
  writer.Join();
  ExpectBytes(box.Read("f"), kMark + kBody + "late\n");
  EXPECT_EQ(box.AllNames().size(), 1u);
}

// The replace's own renames, with a writer arriving right after the first.
std::atomic<bool> exchange_works{true};
std::string folder_path;  // the folder the renames happen in
std::string last_link;    // the name linkat made last
LateWriter* late = nullptr;

int Exchange(int da, const char* a, int db, const char* b, unsigned flags) {
  if (!exchange_works) {
    errno = EINVAL;
    return -1;
  }
  const int r = ::renameat2(da, a, db, b, flags);
  if (r == 0 && late) {
    late->Arrive(folder_path + "/" + a, "last instant\n");  // `a` holds the old file now
    late = nullptr;
  }
  return r;
}

int Link(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  const int r = ::linkat(from_dir, from, to_dir, to, flags);
  if (r == 0) last_link = to;
  return r;
}

// Without an exchange, the old file's second name is the last link made
// before the rename.
int RenameThenArrive(int da, const char* a, int db, const char* b) {
  const int r = ::renameat(da, a, db, b);
  if (r == 0 && late) {
    late->Arrive(folder_path + "/" + last_link, "last instant\n");
    late = nullptr;
  }
  return r;
}

class LastInstant : public testing::TestWithParam<bool> {};

TEST_P(LastInstant, AWriterWhoCameAsTheNamesChangedGetsTheOldFileBack) {
  exchange_works = GetParam();
  Sandbox box;
  const std::string file = box.Write("f", kMark + kBody);
  PosixSyscalls calls = RealSyscalls();
  calls.renameat2 = Exchange;
  calls.linkat = Link;
  calls.renameat = RenameThenArrive;
  LateWriter writer;
  folder_path = box.Path();
  late = &writer;
  const auto fs = MakePosixFileServices(calls);
  EXPECT_EQ(RunDrop(*fs, {file}), Failed(file, "文件正被其他程序写入"));
  writer.Join();
  EXPECT_EQ(late, nullptr) << "the writer never came";
  late = nullptr;
  ExpectBytes(box.Read("f"), kMark + kBody + "last instant\n");
  EXPECT_EQ(box.AllNames().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Renames, LastInstant, testing::Bool(), [](const auto& p) {
  return p.param ? "NamesExchanged" : "SecondNameFirst";
});

}  // namespace
}  // namespace tavrel::test
