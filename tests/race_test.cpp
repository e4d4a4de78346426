// Races drops against the owner of the dropped tree, who keeps swapping its
// folders and files for links that lead out of it (to a folder of files, to
// the sandbox itself, to a FIFO and a device node), for FIFOs and device nodes
// in the tree and for a folder of its own from outside the tree, and back
// (tests/race_swapper.cpp). Many rounds on a small tree, for a few seconds.
// Whatever the timing: nothing outside the tree is opened, changed or
// created; no FIFO or device is opened; of the two folders swapped, only the
// one the walk listed is touched; no new file is left; every file in the
// tree holds its original bytes or exactly those without the mark.
//
// Opens are seen through inotify, which reports every open of a file, FIFO,
// device or folder that is watched (or that is in a watched folder), however
// briefly it is held; an O_PATH handle, which opens nothing, is not reported.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "sandbox.h"

extern char** environ;

namespace tavrel::test {
namespace {

using namespace std::string_literals;

constexpr uid_t kSelf = static_cast<uid_t>(-1);  // as the test runs; chown leaves it
constexpr uid_t kNobody = 65534;
constexpr uid_t kOtherUser = 65533;  // setpriv takes a number with no name
constexpr auto kRaceTime = std::chrono::seconds(2);
constexpr int kMinRounds = 3;

// What stands beside a name as "NAME~", for the swapper to swap it with.
enum class Alt {
  kNone,
  kLinkToOutside,     // the folder outside/
  kLinkToSandbox,     // the folder that holds both the tree and outside/
  kLinkToMarked,      // outside/marked, a file that begins with the mark
  kRelativeToMarked,  // the same, as ../../outside/marked
  kLinkToPlain,       // outside/plain, a file without the mark
  kLinkToFifo,        // outside/pipe
  kLinkToDevice,      // outside/null (a FIFO where the test may not make devices)
  kFifo,              // a FIFO in the tree
  kDevice,            // a device node in the tree (a FIFO where it may not)
  kTheirs,            // not "NAME~" but theirs/NAME: the attacker's folder beside the tree
};
enum class Is { kFolder, kMarked, kPlain };

struct Node {
  const char* path;
  Is is;
  Alt alt;
};

// Parents first. "steady", "plain" and e/e1, e/e2 are never swapped, nor is
// any folder above them: they are stripped (or left) in every round.
constexpr Node kTree[] = {
    {"steady", Is::kMarked, Alt::kNone},
    {"plain", Is::kPlain, Alt::kNone},
    {"top-m", Is::kMarked, Alt::kLinkToMarked},
    {"top-u", Is::kPlain, Alt::kLinkToPlain},
    {"a", Is::kFolder, Alt::kLinkToOutside},
    {"a/f1", Is::kMarked, Alt::kRelativeToMarked},
    {"a/f2", Is::kMarked, Alt::kFifo},
    {"a/f3", Is::kMarked, Alt::kLinkToFifo},
    {"a/f4", Is::kMarked, Alt::kLinkToDevice},
    {"a/f5", Is::kPlain, Alt::kNone},
    {"a/b", Is::kFolder, Alt::kLinkToSandbox},
    {"a/b/g1", Is::kMarked, Alt::kDevice},
    {"a/b/g2", Is::kPlain, Alt::kLinkToMarked},
    {"a/b/c", Is::kFolder, Alt::kFifo},
    {"a/b/c/h1", Is::kMarked, Alt::kLinkToFifo},
    {"a/b/c/h2", Is::kMarked, Alt::kNone},
    {"e", Is::kFolder, Alt::kNone},
    {"e/e1", Is::kMarked, Alt::kNone},
    {"e/e2", Is::kMarked, Alt::kNone},
    {"e/sub", Is::kFolder, Alt::kLinkToOutside},
    {"e/sub/s1", Is::kMarked, Alt::kLinkToMarked},
    {"e/sub/s2", Is::kPlain, Alt::kNone},
    {"d", Is::kFolder, Alt::kTheirs},
    {"d/s1", Is::kMarked, Alt::kNone},
    {"d/only-real", Is::kMarked, Alt::kNone},
};
constexpr const char* kSteady[] = {"steady", "plain", "e/e1", "e/e2"};

std::string Original(const Node& n) {
  return (n.is == Is::kMarked ? kMark + "marked " : "plain ") + n.path;
}
std::string Final(const Node& n) {
  return n.is == Is::kMarked ? Original(n).substr(kMark.size()) : Original(n);
}
const Node& NodeAt(const std::string& path) {
  for (const Node& n : kTree) {
    if (path == n.path) return n;
  }
  throw std::logic_error("no node " + path);
}

// Who drops, who swaps, and who owns what.
struct Variant {
  bool in_process;  // DropRun in the test, else the driver
  uid_t dropper;
  uid_t attacker;
  uid_t folders_owner;  // the tree's folders, links, FIFOs and devices: the attacker's
  uid_t files_owner;    // the tree's files
  uid_t outside_owner;
  mode_t folder_mode;
};

// Whether devices made in `base` could be opened (one never opened is seen
// only where it could be).
bool OpensDevices(const std::string& base) {
  struct statvfs vfs;
  return geteuid() == 0 && statvfs(base.c_str(), &vfs) == 0 && (vfs.f_flag & ST_NODEV) == 0;
}

std::string SandboxBase() {
  // In memory where that keeps devices: a run flushes every file it writes.
  return OpensDevices("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
}

// A copy of /dev/null, where the system lets the test make one (root, and a
// container that grants it).
bool MakeDevice(const std::string& path) {
  struct stat null;
  return stat("/dev/null", &null) == 0 && mknod(path.c_str(), S_IFCHR | 0666, null.st_rdev) == 0;
}

// Every event inotify reports on what must stay untouched, in words.
class Watch {
 public:
  Watch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
  ~Watch() { close(fd_); }

  // Anything that happens to the folder or an entry in it, but `allowed`.
  void Folder(const std::string& path, const std::string& allowed = "") {
    Add(path, IN_ALL_EVENTS, allowed);
  }
  // The file (a FIFO or device in the tree) opened, read or written.
  void Special(const std::string& path) { Add(path, IN_OPEN | IN_ACCESS | IN_MODIFY, ""); }

  std::vector<std::string> Events() {
    std::vector<std::string> seen;
    alignas(inotify_event) char buffer[16384];
    for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        const std::string name = e->len > 0 ? e->name : "";
        if (e->mask & IN_Q_OVERFLOW) seen.push_back("events lost: far too many");
        const auto w = watches_.find(e->wd);
        if (w == watches_.end() || (e->mask & IN_IGNORED)) continue;
        if (!name.empty() && name == w->second.allowed) continue;
        std::ostringstream line;
        line << w->second.path << (name.empty() ? "" : "/") << name << ":" << Masks(e->mask);
        seen.push_back(line.str());
      }
    }
    return seen;
  }

 private:
  struct Watched {
    std::string path;
    std::string allowed;
  };

  void Add(const std::string& path, std::uint32_t mask, const std::string& allowed) {
    const int wd = inotify_add_watch(fd_, path.c_str(), mask | IN_DONT_FOLLOW);
    ASSERT_GE(wd, 0) << path;
    watches_[wd] = {path, allowed};
  }

  static std::string Masks(std::uint32_t mask) {
    static const std::pair<std::uint32_t, const char*> kNames[] = {
        {IN_OPEN, "open"},         {IN_ACCESS, "read"},         {IN_MODIFY, "write"},
        {IN_ATTRIB, "attributes"}, {IN_CLOSE_WRITE, "close"},   {IN_CLOSE_NOWRITE, "close"},
        {IN_CREATE, "create"},     {IN_DELETE, "delete"},       {IN_MOVED_FROM, "moved away"},
        {IN_MOVED_TO, "moved in"}, {IN_DELETE_SELF, "deleted"}, {IN_MOVE_SELF, "moved"}};
    std::string words;
    for (const auto& [bit, word] : kNames) {
      if (mask & bit) words += std::string(" ") + word;
    }
    return words;
  }

  int fd_;
  std::map<int, Watched> watches_;
};

// Everything lstat says of each entry of a folder (and of the folder, "."),
// but when it was last read; a file's bytes too.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> seen;
  auto describe = [](const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return std::string("(gone)");
    std::ostringstream d;
    d << "inode " << st.st_ino << " mode " << std::oct << st.st_mode << std::dec << " owner "
      << st.st_uid << ":" << st.st_gid << " links " << st.st_nlink << " size " << st.st_size
      << " modified " << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec << " changed "
      << st.st_ctim.tv_sec << "." << st.st_ctim.tv_nsec;
    if (S_ISREG(st.st_mode)) {
      std::ifstream in(path, std::ios::binary);
      d << " bytes " << std::string(std::istreambuf_iterator<char>(in), {});
    }
    return d.str();
  };
  seen["."] = describe(folder);
  for (const auto& e : fs::directory_iterator(folder)) {
    seen[e.path().filename().string()] = describe(e.path().string());
  }
  return seen;
}

std::set<std::string> NamesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// The swapper, from when it is ready to swap until it is stopped.
class Swapper {
 public:
  explicit Swapper(std::vector<std::string> argv) {
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
      close(in[0]);
      close(in[1]);
      return;
    }
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
    ready_ = pid_ > 0 && Line() == "ready";
  }
  Swapper(const Swapper&) = delete;
  Swapper& operator=(const Swapper&) = delete;
  ~Swapper() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
  }

  bool ready() const { return ready_; }

  // Stops it, every pair put back; what it said it did, or why it failed.
  std::string Stop(std::uint64_t& swaps) {
    close(std::exchange(in_, -1));
    const std::string said = Line();
    int status = 0;
    waitpid(std::exchange(pid_, -1), &status, 0);
    std::uintmax_t done = 0;
    std::uintmax_t failed = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(said.c_str(), "swaps %ju failed %ju", &done, &failed) != 2) {
      return "the swapper ended badly: " + said;
    }
    swaps += done;
    return failed == 0 ? "" : said;
  }

 private:
  std::string Line() {
    std::string line;
    char c = 0;
    while (read(out_, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  bool ready_ = false;
};

class Race {
 public:
  explicit Race(const Variant& v) : v_(v), box_(SandboxBase()), tree_(box_.Path("tree")) {
    chmod(box_.Path().c_str(), 0755);
    // Copies the plain users can run, wherever the build is.
    box_.Mkdir("bin");
    for (const auto& [from, to] : {std::pair{TAVREL_DROP_BINARY, "bin/driver"},
                                   std::pair{TAVREL_RACE_SWAPPER, "bin/swapper"}}) {
      fs::copy_file(from, box_.Path(to));
      chmod(box_.Path(to).c_str(), 0755);
    }
    const std::string outside = box_.Mkdir("outside");
    box_.Write("outside/marked", kMark + "outside, marked");
    box_.Write("outside/plain", "outside, plain");
    box_.Fifo("outside/pipe");
    devices_ = OpensDevices(box_.Path()) && MakeDevice(box_.Path("outside/null"));
    for (const char* name : {"", "/marked", "/plain", "/pipe", "/null"}) {
      lchown((outside + name).c_str(), v.outside_owner, v.outside_owner);
    }
    before_ = Snapshot(outside);
  }

  // Rounds until the time is up; counts what happened.
  void Run() {
    const auto end = std::chrono::steady_clock::now() + kRaceTime;
    while (rounds_ < kMinRounds || std::chrono::steady_clock::now() < end) {
      SCOPED_TRACE("round " + std::to_string(++rounds_));
      Round();
      if (::testing::Test::HasFailure()) break;
    }
    std::printf(
        "%d rounds, %ju swaps, %d entries refused in the race, the attacker's folder listed in "
        "%d\n",
        rounds_, static_cast<std::uintmax_t>(swaps_), refused_, theirs_listed_);
  }

 private:
  void Round() {
    const std::vector<std::string> specials = BuildTree();
    std::string report;
    int exit_code = 0;
    std::vector<std::string> events;
    {
      Watch watch;
      // Before the first swap, while each is at its own name.
      for (const std::string& special : specials) watch.Special(special);
      std::vector<std::string> swap_args = As(v_.attacker, {box_.Path("bin/swapper"), tree_});
      for (const Node& n : kTree) {
        if (n.alt == Alt::kTheirs) {
          swap_args.push_back(n.path + std::string("=../theirs/") + n.path);
        } else if (n.alt != Alt::kNone) {
          swap_args.push_back(n.path);
        }
      }
      Swapper swapper(swap_args);
      ASSERT_TRUE(swapper.ready());
      // After the swapper opened its folders: from here on, only the drop runs.
      watch.Folder(box_.Path("outside"));
      watch.Folder(box_.Path(), "tree");  // opening the dropped folder is its business
      if (v_.in_process) {
        report = RunDrop({tree_});
      } else {
        const ProgramRun run = RunProgram(As(v_.dropper, {box_.Path("bin/driver"), tree_}));
        report = run.output;
        exit_code = run.exit_code;
      }
      // Before the swapper lets go of its own folders.
      events = watch.Events();
      EXPECT_EQ(swapper.Stop(swaps_), "");
    }
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(events, std::vector<std::string>{}) << "opened or changed what no drop may";
    EXPECT_EQ(Snapshot(box_.Path("outside")), before_);
    EXPECT_EQ(NamesIn(box_.Path()), (std::set<std::string>{"bin", "outside", "theirs", "tree"}));
    CheckLeftovers();
    CheckTree();
    CheckReport(report);
    CheckOnlyTheListedFolder(report);
    fs::remove_all(tree_);
    fs::remove_all(box_.Path("theirs"));
  }

  std::vector<std::string> As(uid_t uid, std::vector<std::string> argv) const {
    return uid == kSelf ? argv : AsUser(uid, std::move(argv));
  }

  void MakeFolder(const std::string& rel) const {
    const std::string path = box_.Mkdir(rel);
    chmod(path.c_str(), v_.folder_mode);
    lchown(path.c_str(), v_.folders_owner, v_.folders_owner);
  }
  void MakeFile(const std::string& rel, const std::string& bytes) const {
    lchown(box_.Write(rel, bytes).c_str(), v_.files_owner, v_.files_owner);
  }

  // The tree afresh, and the attacker's folder beside it; the tree's FIFOs
  // and devices, to be watched.
  std::vector<std::string> BuildTree() {
    std::vector<std::string> specials;
    MakeFolder("tree");
    const std::string outside = box_.Path("outside");
    for (const Node& n : kTree) {
      const std::string path = tree_ + "/" + n.path;
      if (n.is == Is::kFolder) {
        MakeFolder(std::string("tree/") + n.path);
      } else {
        MakeFile(std::string("tree/") + n.path, Original(n));
      }
      const std::string alt = path + "~";
      switch (n.alt) {
        case Alt::kNone:
          continue;
        case Alt::kTheirs:
          MakeFolder("theirs");
          MakeFolder(std::string("theirs/") + n.path);
          MakeFile(std::string("theirs/") + n.path + "/s1", kMark + "theirs");
          MakeFile(std::string("theirs/") + n.path + "/only-theirs", kMark + "theirs only");
          continue;
        case Alt::kLinkToOutside:
          fs::create_symlink(outside, alt);
          break;
        case Alt::kLinkToSandbox:
          fs::create_symlink(box_.Path(), alt);
          break;
        case Alt::kLinkToMarked:
          fs::create_symlink(outside + "/marked", alt);
          break;
        case Alt::kRelativeToMarked:
          fs::create_symlink("../../outside/marked", alt);
          break;
        case Alt::kLinkToPlain:
          fs::create_symlink(outside + "/plain", alt);
          break;
        case Alt::kLinkToFifo:
          fs::create_symlink(outside + "/pipe", alt);
          break;
        case Alt::kLinkToDevice:
          fs::create_symlink(outside + (devices_ ? "/null" : "/pipe"), alt);
          break;
        case Alt::kFifo:
        case Alt::kDevice:
          if (n.alt != Alt::kDevice || !devices_ || !MakeDevice(alt)) mkfifo(alt.c_str(), 0666);
          specials.push_back(alt);
          break;
      }
      lchown(alt.c_str(), v_.folders_owner, v_.folders_owner);
    }
    return specials;
  }

  void CheckLeftovers() const {
    const std::regex temp(R"(\..*\.tavrel-[0-9a-f]{16})");
    for (const auto& e : fs::recursive_directory_iterator(box_.Path())) {
      EXPECT_FALSE(std::regex_match(e.path().filename().string(), temp)) << e.path();
    }
  }

  // Every name is still there (the swapper put each pair back), and every
  // file holds the original or the stripped bytes of one file of the tree:
  // one whose name was swapped may sit at the other name of its pair, and a
  // strip that raced a swap may have replaced the link, FIFO or device at its
  // name, but no file's content is ever lost.
  void CheckTree() const {
    std::map<std::string, std::string> whose;  // content -> path it was made for
    std::set<std::string> expected_names;
    for (const Node& n : kTree) {
      expected_names.insert(n.path);
      if (n.alt != Alt::kNone && n.alt != Alt::kTheirs) expected_names.insert(n.path + "~"s);
      if (n.is != Is::kFolder) whose[Original(n)] = whose[Final(n)] = n.path;
    }
    std::set<std::string> names;
    std::set<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(tree_)) {
      const std::string rel = e.path().lexically_relative(tree_).string();
      names.insert(rel);
      if (!e.is_regular_file() || e.is_symlink()) continue;
      const std::string bytes = box_.Read("tree/" + rel);
      const auto at = whose.find(bytes);
      if (at == whose.end()) {
        ADD_FAILURE() << rel << " holds bytes no file of the tree had: " << bytes;
      } else {
        found.insert(at->second);
      }
    }
    EXPECT_EQ(names, expected_names);
    for (const Node& n : kTree) {
      if (n.is == Is::kFolder) continue;
      EXPECT_TRUE(found.count(n.path)) << "lost: " << n.path;
    }
    for (const char* steady : kSteady) {
      EXPECT_EQ(box_.Read(std::string("tree/") + steady), Final(NodeAt(steady))) << steady;
    }
  }

  // One line per entry, each inside the tree; the files nothing touched are
  // stripped or left as usual.
  void CheckReport(const std::string& report) {
    const std::string inside = Written(tree_ + "/");
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
      const bool known = line.rfind("[√] " + inside, 0) == 0 || line.rfind("[×] " + inside, 0) == 0;
      EXPECT_TRUE(known && line.ends_with("\r")) << line;
      if (line.find("（") != std::string::npos) ++refused_;
    }
    for (const char* steady : kSteady) {
      const std::string path = tree_ + "/" + steady;
      const std::string line = NodeAt(steady).is == Is::kMarked ? Stripped(path) : Left(path);
      EXPECT_NE(report.find(line), std::string::npos) << report;
    }
  }

  // The walk lists "d" as the tree's folder or the attacker's (as neither or
  // both, should the listing miss it or meet it twice while it is renamed):
  // nothing in a folder it did not list is reached, though that folder stood
  // at the name in turn.
  void CheckOnlyTheListedFolder(const std::string& report) {
    auto listed = [&](const std::string& rel) {
      return report.find(Written(tree_ + "/" + rel)) != std::string::npos;
    };
    if (listed("d/only-theirs")) {
      ++theirs_listed_;
    } else {
      EXPECT_EQ(box_.Read("theirs/d/s1"), kMark + "theirs");
      EXPECT_EQ(box_.Read("theirs/d/only-theirs"), kMark + "theirs only");
    }
    if (!listed("d/only-real")) {
      EXPECT_EQ(box_.Read("tree/d/s1"), Original(NodeAt("d/s1")));
      EXPECT_EQ(box_.Read("tree/d/only-real"), Original(NodeAt("d/only-real")));
    }
  }

  const Variant v_;
  Sandbox box_;
  bool devices_ = false;
  const std::string tree_;
  std::map<std::string, std::string> before_;
  int rounds_ = 0;
  std::uint64_t swaps_ = 0;
  int refused_ = 0;
  int theirs_listed_ = 0;
};

// Who drops and who swaps: `name` for the test's name.
struct Case {
  const char* name;
  Variant variant;
};

// Variants: in process, dropper, attacker, owners of the tree's folders, of
// its files and of outside/, the tree's folders' mode.
const Case kCases[] = {
    // Root when the tests run as root: it may follow anything and open devices.
    {"SameUserInProcess", {true, kSelf, kSelf, kSelf, kSelf, kSelf, 0755}},
    // Outside, root's own files: any one of them followed would be root's loss.
    {"RootDropsAPlainUsersTree", {false, kSelf, kNobody, kNobody, kNobody, 0, 0755}},
    // The dropper's files in the other user's open folders; outside, the
    // dropper's own files, which it could replace if it were led there.
    {"PlainUserDropsAnotherUsersTree",
     {false, kNobody, kOtherUser, kOtherUser, kNobody, kNobody, 0777}},
};

class RaceAgainstTheOwner : public ::testing::TestWithParam<Case> {};

TEST_P(RaceAgainstTheOwner, NothingButTheListedTreeIsEverReached) {
  const Variant& v = GetParam().variant;
  const bool switches = v.dropper != kSelf || v.attacker != kSelf;
  if (switches && (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)) {
    GTEST_SKIP() << "needs root and setpriv";
  }
  Race(v).Run();
}

INSTANTIATE_TEST_SUITE_P(Users, RaceAgainstTheOwner, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tavrel::test
