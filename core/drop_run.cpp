#include "drop_run.h"

#include "folder_flush.h"
#include "reason_text.h"
#include "temp_name.h"

namespace tavrel {

void DropRun::HandleDrop(const DropContent& drop, ReportBox& box) {
  FileList.clear();
  if (drop.HasFileList()) Collect(drop);
  // Nothing is touched before the last path has been collected.
  box.ReplaceText(Report(Process()));
}

void DropRun::AddFile(NativeString filename) {
  FileList.push_back({std::move(filename), {}});
  if (control_) control_->Collected();
}

void DropRun::ListFile(const NativeString& MyPath) {
  WalkFolder(fs_, MyPath, *this);
}

void DropRun::FoundError(NativeString path, Status status) {
  FileList.push_back({std::move(path), status});
  if (control_) control_->Collected();
}

void DropRun::Collect(const DropContent& drop) {
  const std::size_t count = drop.PathCount();
  for (std::size_t i = 1; i <= count; ++i) {
    NativeString path = drop.PathAt(i);
    PathKind kind = PathKind::kFile;
    const Status s = fs_.Kind(path, kind);
    if (!s.ok()) {
      FoundError(std::move(path), s);  // missing, or out of reach: nothing to examine
    } else if (kind == PathKind::kFolder) {
      ListFile(path);
    } else if (kind == PathKind::kOther) {
      FoundError(std::move(path), {Reason::kNotRegularFile});
    } else {
      AddFile(std::move(path));
    }
  }
  if (control_) control_->CollectionDone(FileList.size());
}

std::vector<StripResult> DropRun::Process() {
  std::vector<StripResult> results(FileList.size());
  FolderFlusher flusher(fs_, results);
  NativeString replaced;
  for (std::size_t i = 0; i < FileList.size(); ++i) {
    const FileEntry& entry = FileList[i];
    if (entry.path.empty()) continue;
    if (control_ && control_->StopRequested()) {
      results[i] = {StripResult::Outcome::kFailed, {Reason::kCancelled}};
    } else if (!entry.failure.ok()) {
      results[i] = {StripResult::Outcome::kFailed, entry.failure};
    } else {
      if (control_) control_->SetFolder(FolderOf(entry.path));
      results[i] = StripBom(fs_, entry.path, replaced);
      if (results[i].outcome == StripResult::Outcome::kStripped) flusher.Owe(replaced, i);
    }
    if (control_) control_->Done(static_cast<RunControl::Outcome>(results[i].outcome));
  }
  flusher.Flush();
  return results;
}

NativeString DropRun::Report(const std::vector<StripResult>& results) const {
  const NativeString stripped = Native(u8"[√] ");
  const NativeString left = Native(u8"[×] ");
  const NativeString open = Native(u8"（");
  const NativeString close = Native(u8"）\r\n");
  const NativeString newline = Native(u8"\r\n");

  std::size_t size = 0;
  for (const FileEntry& entry : FileList) size += entry.path.size() + left.size() + newline.size();
  NativeString report;
  report.reserve(size);
  for (std::size_t i = 0; i < FileList.size(); ++i) {
    const NativeString& path = FileList[i].path;
    if (path.empty()) continue;
    const StripResult& result = results[i];
    report += result.outcome == StripResult::Outcome::kStripped ? stripped : left;
    report += path;
    if (result.status.ok()) {
      report += newline;
    } else {
      report += open;
      report += ReasonText(result.status);
      report += close;
    }
  }
  return report;
}

}  // namespace tavrel
