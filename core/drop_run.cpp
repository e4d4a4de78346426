/*
 * Turns one drop into a report by sorting each dropped path into a failure line, a single file or
 * a folder to walk, and hands the list to StripAll only once collection is over. Folders reached
 * are kept in `folders_`, with `shown_as_` kept index for index beside it, and dropped ones are
 * deduplicated by device and index in `roots_`. The walker calls back through the WalkSink
 * methods, and each adds to the report and ticks the control's progress.
 */
#include "drop_run.h"

#include "strip_pipeline.h"
#include "temp_name.h"

namespace tavrel {

void DropRun::HandleDrop(const DropContent& drop, ReportBox& box) {
  // Each drop gets a fresh report; the three tables are emptied before and after, so no folder
  // index from an earlier drop carries over and held folders are let go once stripping ends.
  report_ = std::make_unique<RunReport>();
  folders_.clear();
  shown_as_.clear();
  roots_.clear();
  if (drop.HasFileList()) Collect(drop);
  if (control_) control_->CollectionDone(report_->Entries().size());
  // Nothing is touched before the last path has been collected.
  StripAll(fs_, folders_, *report_, control_);
  folders_.clear();
  shown_as_.clear();
  roots_.clear();
  box.TakeReport(std::move(report_));
}

void DropRun::Collect(const DropContent& drop) {
  const std::size_t count = drop.PathCount();
  for (std::size_t i = 1; i <= count; ++i) {
    NativeString path = drop.PathAt(i);
    // Once a stop is asked, each remaining path still gets a cancelled line instead of vanishing
    // from the report.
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
  // Checked on the resolved name, so a name IsTempName accepts is reported as kLeftover and never
  // stripped.
  if (IsTempName(name)) return FoundError(std::move(filename), {Reason::kLeftover});
  const std::uint32_t folder = HoldRoot(std::move(handle), seen);
  // A dropped link keeps its own path in the report; its target is stripped.
  report_->AddDropped(filename, name, folder);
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
    // "/a/b" becomes "/a/b/", a path already ending in a separator stays as it is, and an empty
    // one becomes the separator alone.
    if (folder.empty() || !IsSeparator(folder.back())) {
      folder.push_back(NativeChar(std::filesystem::path::preferred_separator));
    }
    s.step = Reason::kCannotList;
    return FoundError(std::move(folder), s);
  }
  const std::uint32_t root = HoldRoot(std::move(handle), seen);
  // Shown by the path it was dropped as, also when dropped again by another.
  shown_as_[root] = report_->AddRoot(MyPath);
  WalkFolder(fs_, folders_[root].held->handle(), root, MyPath, *this);
}

std::uint32_t DropRun::HoldRoot(Handle handle, const FileInfo& seen) {
  // A new folder's index is the size of `folders_` before the push, so three held entries give
  // index 3; a repeat of the same device and index returns the first index.
  const auto [at, added] =
      roots_.try_emplace({seen.device, seen.index}, static_cast<std::uint32_t>(folders_.size()));
  if (!added) return at->second;  // the folder held already: this handle goes
  folders_.push_back({kNoFolder, {}, seen, std::make_shared<const OpenFolder>(std::move(handle))});
  // Keeps `shown_as_` as long as `folders_`; ListFile then sets the entry for a dropped folder,
  // while a dropped file's folder keeps kNoFolder.
  shown_as_.push_back(kNoFolder);
  return at->second;
}

std::uint32_t DropRun::FoundFolder(std::uint32_t parent, NativeView name, const FileInfo& seen) {
  folders_.push_back({parent, NativeString(name), seen, nullptr});
  // A walked folder is shown below its parent's report folder, and its record holds no handle
  // because it is reopened by name from the parent.
  shown_as_.push_back(report_->AddFolder(shown_as_[parent], name));
  return static_cast<std::uint32_t>(folders_.size() - 1);
}

void DropRun::FoundFile(NativeString path, std::uint32_t folder, std::size_t name_at) {
  report_->AddWalked(shown_as_[folder], NativeView(path).substr(name_at), folder);
  if (control_) control_->Collected();
}

void DropRun::FoundError(NativeString path, Status status) {
  report_->AddFailure(path, status);
  if (control_) control_->Collected();
}

void DropRun::Walking(NativeView folder) {
  if (control_) control_->SetFolder(folder);
}

}  // namespace tavrel
