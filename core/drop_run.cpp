#include "drop_run.h"

#include "bom_strip.h"
#include "reason_text.h"

namespace tavrel {

void DropRun::HandleDrop(const DropContent& drop, ReportBox& box) {
  FileList.clear();
  if (drop.HasFileList()) Collect(drop);
  // Nothing is touched before the last path has been collected.
  box.ReplaceText(Process());
}

void DropRun::AddFile(const NativeString& filename) {
  FileList.push_back({filename, {}});
}

void DropRun::ListFile(const NativeString& MyPath) {
  WalkFolder(fs_, MyPath, *this);
}

void DropRun::FoundError(const NativeString& path, Status status) {
  FileList.push_back({path, status});
}

void DropRun::Collect(const DropContent& drop) {
  const std::size_t count = drop.PathCount();
  for (std::size_t i = 1; i <= count; ++i) {
    const NativeString path = drop.PathAt(i);
    switch (fs_.Kind(path)) {
      case PathKind::kFolder:
        ListFile(path);
        break;
      case PathKind::kOther:
        FoundError(path, {Reason::kNotRegularFile});
        break;
      // A path that cannot be told is examined: the examination says why it fails.
      case PathKind::kFile:
      case PathKind::kUnknown:
        AddFile(path);
        break;
    }
  }
}

NativeString DropRun::Process() const {
  const NativeString stripped = Native(u8"[√] ");
  const NativeString left = Native(u8"[×] ");
  const NativeString open = Native(u8"（");
  const NativeString close = Native(u8"）\r\n");
  const NativeString newline = Native(u8"\r\n");

  NativeString report;
  for (const FileEntry& entry : FileList) {
    if (entry.path.empty()) continue;
    const StripResult result = entry.failure.ok()
                                   ? StripBom(fs_, entry.path)
                                   : StripResult{StripResult::Outcome::kFailed, entry.failure};
    report += result.outcome == StripResult::Outcome::kStripped ? stripped : left;
    report += entry.path;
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
