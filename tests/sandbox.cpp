/*
 * Gives each test its own temporary folder, with helpers to fill, read and list it. It also runs a
 * drop or an external program and builds the report lines tests expect. The destructor restores
 * folder rights and removes the tree with std::filesystem, falling back to RemoveBelow when that
 * fails. Expected lines go through AppendWritten, so they are escaped the same way as the report.
 */
#include "sandbox.h"

#include "report_text.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

// Lets posix_spawn hand the test's environment to the child.
extern char** environ;

namespace tavrel::test {
namespace {

// Removes everything below the open folder `top`, however deep, holding two
// descriptors at a time (std::filesystem holds one per level, and the default
// limit of 1024 ends a deeper tree's removal).
void RemoveBelow(int top) {
  // Used as a stack: descending pushes a name, and climbing pops it once that folder is removed
  // from its parent.
  std::vector<std::string> entered;  // the names from `top` down to `at`
  // A duplicate, so closing `at` on the way down never closes the caller's `top`.
  int at = fcntl(top, F_DUPFD_CLOEXEC, 0);
  while (at >= 0) {
    std::string sub;
    bool removed = false;
    // Duplicated because closedir closes the descriptor fdopendir took, while `at` must stay open
    // for the *at calls.
    const int listing = fcntl(at, F_DUPFD_CLOEXEC, 0);
    if (DIR* dir = listing < 0 ? nullptr : fdopendir(listing)) {
      rewinddir(dir);  // a duplicate shares the position
      while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        // Links are not followed, so a link to a folder is unlinked like a file and never entered.
        if (fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
          sub = name;
          break;
        }
        // After a pass that removed something, the same folder is listed again instead of trusting
        // readdir across deletions.
        removed |= unlinkat(at, name.c_str(), 0) == 0;
      }
      closedir(dir);
    } else if (listing >= 0) {
      close(listing);
    }
    if (!sub.empty()) {
      // Restores owner rights so a folder a test locked can be opened; if openat still fails, `at`
      // goes negative and the loop ends with the tree partly left.
      fchmodat(at, sub.c_str(), 0700, 0);
      const int child = openat(at, sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      close(at);
      at = child;
      entered.push_back(sub);
    } else if (!removed) {  // empty, as far as it can be emptied: up a level
      // At the top only the contents go; the destructor removes the root itself.
      if (entered.empty()) break;
      const int parent = openat(at, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      close(at);
      at = parent;
      // Stops if a folder cannot be removed; otherwise it would be found and entered again
      // forever.
      if (at >= 0 && unlinkat(at, entered.back().c_str(), AT_REMOVEDIR) != 0) break;
      entered.pop_back();
    }
  }
  if (at >= 0) close(at);
}

}  // namespace

Sandbox::Sandbox(const std::string& base) {
  // mkdtemp swaps XXXXXX for a unique suffix and creates the folder; an empty base means the
  // system temp folder.
  std::string tmpl =
      ((base.empty() ? fs::temp_directory_path() : fs::path(base)) / "tavrel-test-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
}

Sandbox::~Sandbox() {
  // Tests take rights away; give them back so everything can be removed.
  std::error_code ec;
  // With an error_code the walk stops at the first error instead of throwing; each folder is
  // chmodded before the iterator descends into it.
  for (auto it = fs::recursive_directory_iterator(root_, ec); !ec && it != decltype(it)();
       it.increment(ec)) {
    // Links are skipped because chmod follows them to their target.
    if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
  }
  fs::remove_all(root_, ec);
  if (!ec) return;
  chmod(root_.c_str(), 0700);
  if (const int top = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); top >= 0) {
    RemoveBelow(top);
    close(top);
  }
  rmdir(root_.c_str());
}

std::string Sandbox::Path(const std::string& rel) const {
  // An empty rel gives the root itself.
  return rel.empty() ? root_ : root_ + "/" + rel;
}

std::string Sandbox::Write(const std::string& rel, const std::string& bytes) const {
  const std::string path = Path(rel);
  fs::create_directories(fs::path(path).parent_path());
  // The temporary stream is flushed and closed at the end of the statement; a failed write is not
  // reported.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string Sandbox::Read(const std::string& rel) const {
  std::ifstream in(Path(rel), std::ios::binary);
  // A marker text instead of an exception, so the test's comparison shows the failure.
  if (!in) return "(unreadable)";
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string Sandbox::Mkdir(const std::string& rel) const {
  fs::create_directories(Path(rel));
  return Path(rel);
}

std::string Sandbox::Symlink(const std::string& target, const std::string& rel) const {
  fs::create_symlink(target, Path(rel));
  return Path(rel);
}

std::string Sandbox::Fifo(const std::string& rel) const {
  if (mkfifo(Path(rel).c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
  return Path(rel);
}

std::vector<std::string> Sandbox::AllNames() const {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(root_)) {
    // Paths relative to the root, in the iterator's order, which is unspecified.
    names.push_back(fs::relative(e.path(), root_).string());
  }
  return names;
}

std::string RunDrop(FileServices& fs, const std::vector<std::string>& paths, RunControl* control) {
  DropRun run(fs, control);
  TextBox box;
  // All paths go in one drop; the report is whatever the run writes to the TextBox.
  run.HandleDrop(PathDrop({paths.begin(), paths.end()}), box);
  return box.text;
}

std::string RunDrop(const std::vector<std::string>& paths, RunControl* control) {
  return RunDrop(*MakePlatformFileServices(), paths, control);
}

ProgramRun RunProgram(std::vector<std::string> argv) {
  std::vector<char*> args;
  // The pointers refer to argv's own strings, which outlive the spawn because argv is held by
  // value.
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = 0;
  // args[0] must be a full path: posix_spawn does not search PATH.
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end, so read sees end-of-file once the child's copy closes.
  close(out[1]);
  ProgramRun run;
  char buf[4096];
  // All output is read before waiting, so a child filling the pipe cannot block forever.
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) {
    run.output.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  // exit_code keeps ProgramRun's default if spawning or waiting failed or a signal ended the
  // child.
  if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    run.exit_code = WEXITSTATUS(status);
  }
  return run;
}

std::vector<std::string> AsUser(uid_t uid, std::vector<std::string> argv) {
  const std::string id = std::to_string(uid);
  // Prefixes setpriv so the command runs with the uid as user and group and no supplementary
  // groups.
  argv.insert(argv.begin(),
              {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
  return argv;
}

std::string Written(const std::string& path) {
  std::string written;
  AppendWritten(written, path);
  return written;
}
std::string Stripped(const std::string& path) {
  // Matches a report line: mark, escaped path, CRLF; Failed adds the reason in full-width
  // parentheses.
  return "[√] " + Written(path) + "\r\n";
}
std::string Left(const std::string& path) {
  return "[×] " + Written(path) + "\r\n";
}
std::string Failed(const std::string& path, const std::string& reason) {
  return "[×] " + Written(path) + "（" + reason + "）\r\n";
}

}  // namespace tavrel::test
