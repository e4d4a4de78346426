// One drop, from the dropped paths to the report: collect every file, then
// strip each one, then show one line per file.
#pragma once

#include <cstddef>
#include <vector>

#include "bom_strip.h"
#include "file_services.h"
#include "folder_walk.h"
#include "run_control.h"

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

// Where the report goes: its whole text is replaced.
class ReportBox {
 public:
  virtual void ReplaceText(const NativeString& report) = 0;

 protected:
  ~ReportBox() = default;
};

// One collected entry: a file to examine, or a failure met while collecting.
struct FileEntry {
  NativeString path;
  Status failure;
};

class DropRun final : private WalkSink {
 public:
  // With a control, the run reports its progress there and stops when asked.
  explicit DropRun(FileServices& fs, RunControl* control = nullptr) : fs_(fs), control_(control) {}

  void HandleDrop(const DropContent& drop, ReportBox& box);
  void AddFile(NativeString filename);
  void ListFile(const NativeString& MyPath);

 private:
  void FoundFile(NativeString path) override { AddFile(std::move(path)); }
  void FoundError(NativeString path, Status status) override;
  void Collect(const DropContent& drop);
  std::vector<StripResult> Process();
  NativeString Report(const std::vector<StripResult>& results) const;

  FileServices& fs_;
  RunControl* control_;
  // A list, not a joined text: on POSIX a name may hold CR or LF.
  std::vector<FileEntry> FileList;
};

}  // namespace tavrel
