// One drop, from the dropped paths to the report: collect every file, then
// strip each one, then show one line per file.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "bom_strip.h"
#include "file_list.h"
#include "folder_walk.h"
#include "handle.h"
#include "run_control.h"
#include "run_report.h"

namespace tavrel {

// What a drop hands over: whether it carries a file list, and its paths.
class DropContent {
 public:
  virtual bool HasFileList() const = 0;
  virtual std::size_t PathCount() const = 0;
  virtual NativeString PathAt(std::size_t position) const = 0;  // counted from 1

 protected:
  ~DropContent() = default;
};

// Where the report goes once the run is over: it replaces the last one.
class ReportBox {
 public:
  virtual void TakeReport(std::unique_ptr<RunReport> report) = 0;

 protected:
  ~ReportBox() = default;
};

class DropRun final : private WalkSink {
 public:
  // With a control, the run reports its progress there and stops when asked.
  explicit DropRun(FileServices& fs, RunControl* control = nullptr) : fs_(fs), control_(control) {}

  void HandleDrop(const DropContent& drop, ReportBox& box);
  // Adds a dropped file.
  void AddFile(NativeString filename);
  // Adds every file below a dropped folder.
  void ListFile(const NativeString& MyPath);

 private:
  std::uint32_t FoundFolder(std::uint32_t parent, NativeView name, const FileInfo& seen) override;
  void FoundFile(NativeString path, std::uint32_t folder, std::size_t name_at) override;
  void FoundError(NativeString path, Status status) override;
  bool Stopped() const override { return control_ && control_->StopRequested(); }
  void Walking(NativeView folder) override;

  void Collect(const DropContent& drop);
  // The index of a dropped folder (or a dropped file's folder), opened once
  // however often it is met; `handle` is taken over.
  std::uint32_t HoldRoot(Handle handle, const FileInfo& seen);

  FileServices& fs_;
  RunControl* control_;
  // The collected entries, and then their outcomes.
  std::unique_ptr<RunReport> report_;
  std::vector<FolderRecord> folders_;
  // The report's folder each of `folders_` is shown as, while it is walked.
  std::vector<std::uint32_t> shown_as_;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint32_t> roots_;
};

}  // namespace tavrel
