// tavrel-drop [PATH...]: one drop whose file list is the given paths, in
// order; the report's exact bytes go to standard output. For benchmarks and
// end-to-end tests, not for users.
#include <cstdio>
#include <memory>
#include <vector>

#include "drop_run.h"

namespace {

class ArgumentDrop final : public tavrel::DropContent {
 public:
  ArgumentDrop(int argc, char** argv) : paths_(argv + 1, argv + argc) {}
  bool HasFileList() const override { return true; }
  std::size_t PathCount() const override { return paths_.size(); }
  tavrel::NativeString PathAt(std::size_t position) const override { return paths_[position - 1]; }

 private:
  std::vector<tavrel::NativeString> paths_;
};

// Written a piece at a time as the lines are made: a report of a million
// files is never one string.
class StdoutBox final : public tavrel::ReportBox {
 public:
  void TakeReport(std::unique_ptr<tavrel::RunReport> report) override {
    written_ = report->Write([](tavrel::NativeView piece) {
      return std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size();
    });
  }
  bool written() const { return written_; }

 private:
  bool written_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  const auto fs = tavrel::MakePlatformFileServices();
  tavrel::DropRun run(*fs);
  StdoutBox box;
  run.HandleDrop(ArgumentDrop(argc, argv), box);
  return box.written() && std::fflush(stdout) == 0 ? 0 : 1;
}
