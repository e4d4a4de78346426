// Trees deeper than a path can say: full paths far over PATH_MAX, and more
// levels than the usual limit of 1024 open files (the walk holds a handle per
// level). They are built and checked here through folder handles only.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "folder_chain.h"
#include "forwarding_file_services.h"
#include "sandbox.h"

namespace tavrel::test {
namespace {

// Goes down a tree one folder at a time, holding one handle.
class Descent {
 public:
  explicit Descent(const std::string& top)
      : fd_(open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  Descent(const Descent&) = delete;
  Descent& operator=(const Descent&) = delete;
  ~Descent() {
    if (fd_ >= 0) close(fd_);
  }

  bool Down(const std::string& name, bool make) {
    if (make) mkdirat(fd_, name.c_str(), 0755);
    const int child = openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(fd_);
    fd_ = child;
    return fd_ >= 0;
  }
  void Write(const std::string& name, const std::string& bytes) const {
    const int fd = openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << name;
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  }
  std::string Read(const std::string& name) const {
    const int fd = openat(fd_, name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "(unreadable)";
    std::string bytes;
    char buffer[256];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
      bytes.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return bytes;
  }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator("/proc/self/fd/" + std::to_string(fd_))) {
      names.insert(e.path().filename().string());
    }
    return names;
  }

 private:
  int fd_;
};

struct Case {
  const char* what;
  int levels;
  std::size_t name_size;
  std::vector<int> file_depths;  // 0: the dropped folder itself
  // The shell's limits for the driver ("ulimit ..."); in process when empty.
  std::string limits;
  std::size_t path_over;  // the deepest path is longer than this
};

std::string FolderName(const Case& c, int level) {
  std::string name = std::to_string(level) + "-";
  name.resize(c.name_size, 'n');
  return name;
}

std::string Marked(int depth) {
  return kMark + "marked at " + std::to_string(depth);
}
std::string Plain(int depth) {
  return "plain at " + std::to_string(depth);
}

std::string Drop(const std::string& limits, const std::string& top) {
  if (limits.empty()) return RunDrop({top});
  const ProgramRun run =
      RunProgram({"/bin/sh", "-c", limits + " && exec \"$0\" \"$@\"", TAVREL_DROP_BINARY, top});
  EXPECT_EQ(run.exit_code, 0) << "-1: ended by a signal";
  return run.output;
}

// Every file is examined and the marked ones stripped; one line for each.
void ExpectDeepTreeStripped(const Case& c) {
  SCOPED_TRACE(c.what);
  // In memory where there is room: only the depth matters here.
  Sandbox box(fs::exists("/dev/shm") ? "/dev/shm" : "");
  const std::string top = box.Mkdir("top");
  std::vector<std::string> expected;
  {
    Descent down(top);
    std::string path = top;
    for (int level = 0; level <= c.levels; ++level) {
      if (level > 0) {
        path += "/" + FolderName(c, level);
        ASSERT_TRUE(down.Down(FolderName(c, level), true)) << level;
      }
      if (std::count(c.file_depths.begin(), c.file_depths.end(), level) == 0) continue;
      down.Write("marked", Marked(level));
      down.Write("plain", Plain(level));
      expected.push_back(Stripped(path + "/marked"));
      expected.push_back(Left(path + "/plain"));
    }
    ASSERT_GT(path.size(), c.path_over);
  }

  // A folder's files come before its subfolder's, in whatever order the file
  // system lists them.
  std::vector<std::string> lines;
  std::istringstream report(Drop(c.limits, top));
  for (std::string line; std::getline(report, line);) lines.push_back(line + "\n");
  auto depth = [](const std::string& line) { return std::count(line.begin(), line.end(), '/'); };
  EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end(),
                             [&](const auto& a, const auto& b) { return depth(a) < depth(b); }));
  std::sort(lines.begin(), lines.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);

  Descent down(top);
  for (int level = 0; level <= c.levels; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    std::set<std::string> names;
    if (level < c.levels) names.insert(FolderName(c, level + 1));
    if (std::count(c.file_depths.begin(), c.file_depths.end(), level) > 0) {
      names.insert({"marked", "plain"});
      EXPECT_EQ(down.Read("marked"), Marked(level).substr(kMark.size()));
      EXPECT_EQ(down.Read("plain"), Plain(level));
    }
    ASSERT_EQ(down.Names(), names) << "nothing more, nothing less";
    if (level == c.levels) break;
    ASSERT_TRUE(down.Down(FolderName(c, level + 1), false));
  }
}

TEST(DeepTree, EveryFileAtAnyDepthIsExaminedAndTheMarkedOnesStripped) {
  const Case cases[] = {
      {"full paths over PATH_MAX", 60, 100, {0, 1, 30, 41, 60}, "", PATH_MAX},
      // The soft limit of a fresh session; the run may raise it.
      {"more levels than a fresh session may open files",
       1100,
       1,
       {0, 1, 512, 1023, 1025, 1100},
       "ulimit -Sn 1024",
       0},
  };
  for (const Case& c : cases) ExpectDeepTreeStripped(c);
}

// Limits are lowered so that a small tree shows what a deeper one meets under
// the usual limits: more levels than the process may open files (the walk
// cannot hold a handle per level), and more than the stack would hold frames.
TEST(DeepTree, MoreLevelsThanTheProcessMayOpenFilesAreWalked) {
  ExpectDeepTreeStripped({"more levels than the hard limit on open files",
                          400,
                          1,
                          {0, 100, 300, 400},
                          "ulimit -n 256",
                          0});
}

// A trunk of 150 levels holding six branches of 100 more, each with a marked
// file at its foot: deeper than the walk and the strip hold, so climbing back
// from each branch reopens folders above the next one.
struct BranchedTree {
  static constexpr int kTrunk = 150;
  static constexpr int kBranches = 6;
  static constexpr int kBranch = 100;

  explicit BranchedTree(const Sandbox& box) : top(box.Mkdir("top")) {
    std::string trunk = top;
    for (int level = 1; level <= kTrunk; ++level) {
      trunk_names.push_back("t" + std::to_string(level));
      trunk += "/" + trunk_names.back();
    }
    for (int b = 0; b < kBranches; ++b) {
      Descent down(top);
      for (const std::string& name : trunk_names) EXPECT_TRUE(down.Down(name, b == 0));
      std::string path = trunk + "/b" + std::to_string(b);
      EXPECT_TRUE(down.Down("b" + std::to_string(b), true));
      for (int level = 1; level < kBranch; ++level) {
        EXPECT_TRUE(down.Down("d", true));
        path += "/d";
      }
      down.Write("marked", Marked(b));
      expected.push_back(Stripped(path + "/marked"));
    }
    std::sort(expected.begin(), expected.end());
  }

  void ExpectStripped(const std::string& report) const {
    std::vector<std::string> lines;
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, expected) << "every branch stripped, no line for any folder";
    for (int b = 0; b < kBranches; ++b) {
      Descent down(top);
      for (const std::string& name : trunk_names) ASSERT_TRUE(down.Down(name, false));
      ASSERT_TRUE(down.Down("b" + std::to_string(b), false));
      for (int level = 1; level < kBranch; ++level) ASSERT_TRUE(down.Down("d", false));
      EXPECT_EQ(down.Read("marked"), Marked(b).substr(kMark.size())) << "branch " << b;
    }
  }

  std::string top;
  std::vector<std::string> trunk_names;
  std::vector<std::string> expected;
};

// Climbing back is where handles pile up: after a branch deeper than the walk
// holds, it must reopen the folders above the next branch without keeping
// every one of them. The program runs under a hard limit of 128 open files.
TEST(DeepTree, BranchesBelowADeepTrunkAreWalkedWithinAHardLimitOnOpenFiles) {
  Sandbox box(fs::exists("/dev/shm") ? "/dev/shm" : "");
  const BranchedTree tree(box);
  tree.ExpectStripped(Drop("ulimit -n 128", tree.top));
}

// Counts the folder handles open at once.
class FolderCount final : public ForwardingFileServices {
 public:
  Status OpenFolder(const NativeString& path, NativeHandle& folder, FileInfo& info) override {
    return Opened(ForwardingFileServices::OpenFolder(path, folder, info), folder);
  }
  Status OpenParent(const NativeString& path, NativeHandle& folder, NativeString& name) override {
    return Opened(ForwardingFileServices::OpenParent(path, folder, name), folder);
  }
  Status OpenSubfolder(NativeHandle parent, NativeView name, NativeHandle& folder,
                       FileInfo& info) override {
    return Opened(ForwardingFileServices::OpenSubfolder(parent, name, folder, info), folder);
  }
  Status Close(NativeHandle handle) override {
    {
      std::lock_guard lock(mutex_);
      open_.erase(handle);
    }
    return ForwardingFileServices::Close(handle);
  }
  std::size_t Peak() {
    std::lock_guard lock(mutex_);
    return peak_;
  }

 private:
  // By reference: the handle is read after the call that sets it.
  Status Opened(const Status& s, const NativeHandle& folder) {
    if (!s.ok()) return s;
    std::lock_guard lock(mutex_);
    open_.insert(folder);
    peak_ = std::max(peak_, open_.size());
    return s;
  }

  std::mutex mutex_;
  std::set<NativeHandle> open_;
  std::size_t peak_ = 0;
};

// The walk and the strip each hold a bounded chain of folders, climbing back
// included: never more than its levels and the dropped folder at once, and
// the few folders whose files are being checked.
TEST(DeepTree, TheWalkAndTheStripHoldABoundedNumberOfFolders) {
  Sandbox box(fs::exists("/dev/shm") ? "/dev/shm" : "");
  const BranchedTree tree(box);
  FolderCount count;
  tree.ExpectStripped(RunDrop(count, {tree.top}));
  EXPECT_LE(count.Peak(), FolderChain::kHeldLevels + 1 + BranchedTree::kBranches);
  std::printf("at most %zu folders open at once\n", count.Peak());
}

// A walk that took stack for each level would end with SIGSEGV on a tree
// made in a second by anyone; with 1 MiB of stack, at about 2700 levels.
TEST(DeepTree, ATreeDeeperThanTheStackAllowsIsWalked) {
  ExpectDeepTreeStripped(
      {"more levels than the stack holds frames", 5000, 1, {0, 2500, 5000}, "ulimit -s 1024", 0});
}

}  // namespace
}  // namespace tavrel::test
