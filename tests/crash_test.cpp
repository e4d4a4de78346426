// Kills the driver with SIGKILL at random moments while it strips a tree and
// a 256 MiB file: after every kill each file is its original bytes or exactly
// stripped, and anything left behind is plainly Tavrel's unfinished new file,
// which is rare: a new file is unnamed until just before its rename.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "sandbox.h"

extern char** environ;

namespace tavrel::test {
namespace {

constexpr std::uint64_t kBigSize = std::uint64_t{256} << 20;

constexpr size_t kChunk = 1 << 20;

// The big file's bytes after the mark repeat every 251 bytes: this holds a
// chunk's worth from any starting phase.
const std::string& Pattern() {
  static const std::string pattern = [] {
    std::string p(kChunk + 251, '\0');
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<char>((i * 131 + 7) % 251);
    return p;
  }();
  return pattern;
}

void WriteBig(const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << kMark;
  for (std::uint64_t at = 0; at < kBigSize - 3; at += kChunk) {
    const auto n = static_cast<size_t>(std::min<std::uint64_t>(kChunk, kBigSize - 3 - at));
    out.write(Pattern().data() + at % 251, static_cast<std::streamsize>(n));
  }
}

// "original", "stripped" or what is wrong with the big file.
std::string BigState(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const auto size = static_cast<std::uint64_t>(fs::file_size(path));
  if (size != kBigSize && size != kBigSize - 3) return "size " + std::to_string(size);
  const bool original = size == kBigSize;
  if (original) {
    char head[3];
    in.read(head, 3);
    if (std::string(head, 3) != kMark) return "original without its mark";
  }
  std::string chunk(kChunk, '\0');
  for (std::uint64_t at = 0; in;) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const auto n = static_cast<size_t>(in.gcount());
    if (chunk.compare(0, n, Pattern(), at % 251, n) != 0) {
      return "wrong bytes in the MiB at " + std::to_string(at);
    }
    at += n;
  }
  return original ? "original" : "stripped";
}

pid_t StartDriver(const std::string& folder) {
  std::vector<char*> argv = {const_cast<char*>(TAVREL_DROP_BINARY),
                             const_cast<char*>(folder.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  posix_spawn(&pid, TAVREL_DROP_BINARY, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

TEST(Crash, EveryFileIsWholeAfterAKillAtAnyMoment) {
  // In memory where there is room: a kill is about the process, not the disk.
  Sandbox box(fs::exists("/dev/shm") ? "/dev/shm" : "");
  const std::string root = box.Mkdir("tree");
  std::vector<std::string> small;
  for (int i = 0; i < 300; ++i) {
    const std::string rel = "tree/d" + std::to_string(i % 10) + "/f" + std::to_string(i);
    box.Write(rel, kMark + "small file " + std::to_string(i));
    small.push_back(rel);
  }
  const std::string big = root + "/big.bin";  // first in the walk: the root's own file
  WriteBig(big);

  auto restore = [&] {
    for (const std::string& rel : small) {
      if (box.Read(rel).rfind(kMark, 0) != 0) box.Write(rel, kMark + box.Read(rel));
    }
    if (fs::file_size(big) != kBigSize) WriteBig(big);
  };

  // How long a whole run takes, so the kills fall anywhere in it. Measured
  // again every few kills and after any run that ended before its kill: a
  // window taken once, under a passing load, would put the kills only at the
  // start of faster runs, or after the end of every one.
  const auto whole_run = [&] {
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    waitpid(StartDriver(root), &status, 0);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(WIFEXITED(status));
    restore();
    return std::chrono::duration_cast<std::chrono::microseconds>(took);
  };
  std::chrono::microseconds window = whole_run();

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const std::regex leftover(R"(.*/\.[^/]+\.tavrel-[0-9a-f]{16})");

  int kills = 0;
  int left_behind = 0;
  int measured = 1;
  for (int attempt = 1; kills < 100 && attempt < 1000; ++attempt) {
    if (attempt % 10 == 0) window = whole_run(), ++measured;
    const pid_t pid = StartDriver(root);
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<long>(0, window.count())(random)));
    const bool killed = kill(pid, SIGKILL) == 0;
    int status = 0;
    waitpid(pid, &status, 0);
    const bool missed = !(killed && WIFSIGNALED(status));
    kills += !missed;

    for (const std::string& rel : small) {
      const std::string now = box.Read(rel);
      const std::string i = rel.substr(rel.rfind('f') + 1);
      ASSERT_TRUE(now == kMark + "small file " + i || now == "small file " + i)
          << rel << ": " << now;
    }
    const std::string state = BigState(big);
    ASSERT_TRUE(state == "original" || state == "stripped") << state;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (e.is_directory()) continue;
      const std::string path = e.path().string();
      if (path == big || std::find(small.begin(), small.end(),
                                   path.substr(box.Path().size() + 1)) != small.end()) {
        continue;
      }
      ASSERT_TRUE(std::regex_match(path, leftover)) << "left behind: " << path;
      fs::remove(path);
      ++left_behind;
    }
    restore();
    if (missed) window = whole_run(), ++measured;
  }
  EXPECT_GE(kills, 100);
  // A new file has a name only between its last flush and its rename.
  EXPECT_LE(left_behind, kills / 10);
  std::printf(
      "%d kills, every file whole after each, %d new files left, window measured %d times\n", kills,
      left_behind, measured);
}

}  // namespace
}  // namespace tavrel::test
