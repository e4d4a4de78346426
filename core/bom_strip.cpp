#include "bom_strip.h"

#include <array>

namespace tavrel {
namespace {

constexpr std::array<std::byte, 3> kMark = {std::byte{0xEF}, std::byte{0xBB}, std::byte{0xBF}};

// An open file that is closed on every way out.
class ScopedFile {
 public:
  explicit ScopedFile(FileServices& fs) : fs_(fs) {}
  ScopedFile(const ScopedFile&) = delete;
  ScopedFile& operator=(const ScopedFile&) = delete;
  ~ScopedFile() {
    if (open_) fs_.Close(handle_);
  }

  Status Open(const NativeString& path) { return Opened(fs_.Open(path, handle_)); }
  Status Create(const NativeString& beside, NativeString& temp) {
    return Opened(fs_.CreateBeside(beside, temp, handle_));
  }
  Status Close() {
    open_ = false;
    return fs_.Close(handle_);
  }
  NativeHandle handle() const { return handle_; }

 private:
  Status Opened(Status s) {
    open_ = s.ok();
    return s;
  }

  FileServices& fs_;
  NativeHandle handle_{};
  bool open_ = false;
};

// A new file that is removed unless it has been moved into place.
class TempPath {
 public:
  explicit TempPath(FileServices& fs) : fs_(fs) {}
  TempPath(const TempPath&) = delete;
  TempPath& operator=(const TempPath&) = delete;
  ~TempPath() {
    if (!path.empty() && !placed) fs_.Remove(path);
  }

  NativeString path;
  bool placed = false;

 private:
  FileServices& fs_;
};

StripResult Failed(Status s, Reason step) {
  return {StripResult::Outcome::kFailed, InStep(s, step)};
}

// The old file stays untouched until the new one is complete and flushed;
// the rename that replaces it is the single step that changes anything.
StripResult Replace(FileServices& fs, const NativeString& path, ScopedFile& old,
                    const FileInfo& examined, NativeString& target) {
  Status s = fs.CheckWritable(path, old.handle());
  if (!s.ok()) return Failed(s, Reason::kWriteFailed);
  s = fs.Resolve(path, target);  // a dropped link stays a link
  if (!s.ok()) return Failed(s, Reason::kReadFailed);

  TempPath temp(fs);
  ScopedFile fresh(fs);
  s = fresh.Create(target, temp.path);
  if (!s.ok()) {
    temp.path.clear();  // nothing was made
    return Failed(s, Reason::kWriteFailed);
  }
  s = fs.Copy(old.handle(), kMark.size(), fresh.handle());
  if (!s.ok()) return Failed(s, Reason::kWriteFailed);
  s = fs.CopyAttributes(old.handle(), fresh.handle());
  if (!s.ok()) return Failed(s, Reason::kWriteFailed);
  FileInfo written;
  s = fs.Info(fresh.handle(), written);
  if (!s.ok()) return Failed(s, Reason::kWriteFailed);
  // A size other than the old one less the mark means the old file changed.
  if (written.size + kMark.size() != examined.size) return Failed({Reason::kChanged}, {});
  s = fs.Flush(fresh.handle());
  if (!s.ok()) return Failed(s, Reason::kWriteFailed);
  s = fresh.Close();
  if (!s.ok()) return Failed(s, Reason::kWriteFailed);

  // Another program may have rewritten or replaced the file meanwhile: its
  // version wins.
  FileInfo now;
  s = fs.Identify(target, now);
  if (!s.ok()) return Failed(s, Reason::kReplaceFailed);
  if (!now.SameFileAs(examined)) return Failed({Reason::kChanged}, {});

  s = fs.Replace(temp.path, target);
  if (!s.ok()) return Failed(s, Reason::kReplaceFailed);
  temp.placed = true;
  return {StripResult::Outcome::kStripped, {}};
}

}  // namespace

StripResult StripBom(FileServices& fs, const NativeString& path, NativeString& replaced) {
  ScopedFile file(fs);
  Status s = file.Open(path);
  if (!s.ok()) return Failed(s, Reason::kReadFailed);
  // Most files have no mark: three bytes are all they cost. Callers pass only
  // what a listing or a stat called a regular file, and the open does not
  // block, so the type is checked again only where it matters, before a write.
  std::array<std::byte, 3> head{};
  size_t got = 0;
  s = fs.Read(file.handle(), 0, head, got);
  if (!s.ok()) return Failed(s, Reason::kReadFailed);
  if (got != head.size() || head != kMark) return {StripResult::Outcome::kUnchanged, {}};

  FileInfo info;
  s = fs.Info(file.handle(), info);
  if (!s.ok()) return Failed(s, Reason::kReadFailed);
  if (!info.regular) return Failed({Reason::kNotRegularFile}, {});
  return Replace(fs, path, file, info, replaced);
}

}  // namespace tavrel
