// A temporary folder per test, removed with everything in it afterwards, and
// the small helpers the tests use to build trees in it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "drop_run.h"
#include "path_drop.h"

namespace tavrel::test {

namespace fs = std::filesystem;

class Sandbox {
 public:
  // In the system's temporary folder, or in `base` when given.
  explicit Sandbox(const std::string& base = "");
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;
  ~Sandbox();

  // The sandbox's path, with `rel` appended when given.
  std::string Path(const std::string& rel = "") const;
  std::string Write(const std::string& rel, const std::string& bytes) const;
  std::string Read(const std::string& rel) const;
  std::string Mkdir(const std::string& rel) const;
  std::string Symlink(const std::string& target, const std::string& rel) const;
  std::string Fifo(const std::string& rel) const;
  // Every name below the sandbox, for "nothing else was left behind".
  std::vector<std::string> AllNames() const;

 private:
  std::string root_;
};

class TextBox final : public ReportBox {
 public:
  void TakeReport(std::unique_ptr<RunReport> report) override {
    text = report->Text();
    ++replaced;
  }
  NativeString text = "(never replaced)";
  int replaced = 0;
};

// One drop through a fresh run on the given file services; the report. The
// run counts into `control` when one is given.
std::string RunDrop(FileServices& fs, const std::vector<std::string>& paths,
                    RunControl* control = nullptr);
std::string RunDrop(const std::vector<std::string>& paths, RunControl* control = nullptr);

// Runs a program to its end: what it wrote to standard output, and its exit
// code (-1 when a signal ended it).
struct ProgramRun {
  std::string output;
  int exit_code = -1;
};
ProgramRun RunProgram(std::vector<std::string> argv);
// `argv` run by root as the user `uid`, its group the same number and no
// other groups (setpriv).
std::vector<std::string> AsUser(uid_t uid, std::vector<std::string> argv);

// Report lines as the drop run writes them; a path as the report writes it.
std::string Written(const std::string& path);
std::string Stripped(const std::string& path);
std::string Left(const std::string& path);
std::string Failed(const std::string& path, const std::string& reason);

inline const std::string kMark = "\xEF\xBB\xBF";

}  // namespace tavrel::test
