#include "drop_run.h"

#include "reason_text.h"
#include "report_text.h"
#include "strip_pipeline.h"
#include "temp_name.h"

namespace tavrel {

void DropRun::HandleDrop(const DropContent& drop, ReportBox& box) {
  FileList.clear();
  folders_.clear();
  roots_.clear();
  if (drop.HasFileList()) Collect(drop);
  if (control_) control_->CollectionDone(FileList.size());
  // Nothing is touched before the last path has been collected.
  const std::vector<StripResult> results = StripAll(fs_, folders_, FileList, control_);
  folders_.clear();
  roots_.clear();
  box.ReplaceText(Report(results));
}

void DropRun::Collect(const DropContent& drop) {
  const std::size_t count = drop.PathCount();
  for (std::size_t i = 1; i <= count; ++i) {
    NativeString path = drop.PathAt(i);
    if (Stopped()) {
      FoundError(std::move(path), {Reason::kCancelled});
      continue;
    }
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
}

void DropRun::AddFile(NativeString filename) {
  Handle handle;
  NativeString name;
  Status s =
      OpenInto(fs_, handle, [&](NativeHandle& h) { return fs_.OpenParent(filename, h, name); });
  FileInfo seen;
  if (s.ok()) s = fs_.Info(handle.get(), seen);
  if (!s.ok()) return FoundError(std::move(filename), InStep(s, Reason::kReadFailed));
  if (IsTempName(name)) return FoundError(std::move(filename), {Reason::kLeftover});
  const std::uint32_t folder = HoldRoot(std::move(handle), seen);
  // A dropped link keeps its own path in the report; its target is stripped.
  const bool tail = NativeView(filename).ends_with(name) &&
                    FolderOf(filename).size() == filename.size() - name.size();
  FileEntry entry{std::move(filename), {}, folder, 0, {}};
  if (tail) {
    entry.name_at = static_cast<std::uint32_t>(entry.path.size() - name.size());
  } else {
    entry.name = std::move(name);
  }
  FileList.push_back(std::move(entry));
  if (control_) control_->Collected();
}

void DropRun::ListFile(const NativeString& MyPath) {
  Handle handle;
  FileInfo seen;
  Status s =
      OpenInto(fs_, handle, [&](NativeHandle& h) { return fs_.OpenFolder(MyPath, h, seen); });
  if (!s.ok()) {
    // Named with its trailing separator, so the line shows it is a folder.
    NativeString folder = MyPath;
    if (folder.empty() || !IsSeparator(folder.back())) {
      folder.push_back(NativeChar(std::filesystem::path::preferred_separator));
    }
    s.step = Reason::kCannotList;
    return FoundError(std::move(folder), s);
  }
  const std::uint32_t root = HoldRoot(std::move(handle), seen);
  WalkFolder(fs_, folders_[root].held->handle(), root, MyPath, *this);
}

std::uint32_t DropRun::HoldRoot(Handle handle, const FileInfo& seen) {
  const auto [at, added] =
      roots_.try_emplace({seen.device, seen.index}, static_cast<std::uint32_t>(folders_.size()));
  if (!added) return at->second;  // the folder held already: this handle goes
  folders_.push_back({kNoFolder, {}, seen, std::make_shared<OpenFolder>(fs_, std::move(handle))});
  return at->second;
}

std::uint32_t DropRun::FoundFolder(std::uint32_t parent, NativeView name, const FileInfo& seen) {
  folders_.push_back({parent, NativeString(name), seen, nullptr});
  return static_cast<std::uint32_t>(folders_.size() - 1);
}

void DropRun::FoundFile(NativeString path, std::uint32_t folder, std::size_t name_at) {
  FileList.push_back({std::move(path), {}, folder, static_cast<std::uint32_t>(name_at), {}});
  if (control_) control_->Collected();
}

void DropRun::FoundError(NativeString path, Status status) {
  FileList.push_back({std::move(path), status, kNoFolder, 0, {}});
  if (control_) control_->Collected();
}

void DropRun::Walking(NativeView folder) {
  if (control_) control_->SetFolder(folder);
}

NativeString DropRun::Report(const std::vector<StripResult>& results) const {
  const NativeString stripped = Native(u8"[√] ");
  const NativeString left = Native(u8"[×] ");
  const NativeString open = Native(u8"（");
  const NativeString close = Native(u8"）\r\n");
  const NativeString newline = Native(u8"\r\n");
  const NativeString leftover = Native(u8"；新文件未能删除：");
  const NativeString aside = Native(u8"；原文件现名为：");

  std::size_t size = 0;
  for (const FileEntry& entry : FileList) size += entry.path.size() + left.size() + newline.size();
  NativeString report;
  report.reserve(size);
  for (std::size_t i = 0; i < FileList.size(); ++i) {
    const NativeString& path = FileList[i].path;
    if (path.empty()) continue;
    const StripResult& result = results[i];
    report += result.outcome == StripResult::Outcome::kStripped ? stripped : left;
    AppendWritten(report, path);
    if (result.status.ok()) {
      report += newline;
      continue;
    }
    report += open;
    report += ReasonText(result.status);
    if (!result.leftover.empty()) {
      report += leftover;
      AppendWritten(report, result.leftover);
    }
    if (!result.aside.empty()) {
      report += aside;
      AppendWritten(report, result.aside);
    }
    report += close;
  }
  return report;
}

}  // namespace tavrel
