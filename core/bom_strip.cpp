#include "bom_strip.h"

#include <array>

#include "handle.h"

namespace tavrel {
namespace {

constexpr std::array<std::byte, 3> kMark = {std::byte{0xEF}, std::byte{0xBB}, std::byte{0xBF}};

// A new file that is dropped, and given up to the services (removed if it has
// a name) unless it has been moved into place.
class ScopedNewFile {
 public:
  ScopedNewFile(FileServices& fs, NativeHandle folder) : fs_(fs), folder_(folder) {}
  ScopedNewFile(const ScopedNewFile&) = delete;
  ScopedNewFile& operator=(const ScopedNewFile&) = delete;
  ~ScopedNewFile() { Discard(); }

  Status Create(NativeView name) {
    const Status s = fs_.Create(folder_, name, file);
    if (s.ok()) own_ = Handle(fs_, file.handle);
    return s;
  }
  // Closes the new file; a named one that could not be removed is `leftover`.
  void Discard() {
    if (!own_) return;
    own_.Close();
    if (placed) return;
    const NativeString name = file.name;
    if (!fs_.Discard(folder_, file).ok() && !name.empty()) leftover = name;
  }
  NewFile file;
  bool placed = false;
  NativeString leftover;

 private:
  FileServices& fs_;
  NativeHandle folder_;
  Handle own_;
};

// The old file, open until Replace takes it or the strip fails.
struct ScopedOldFile {
  Status Open(FileServices& fs, NativeHandle folder, NativeView name, FileInfo& info) {
    return OpenInto(fs, own, [&](NativeHandle& handle) {
      const Status s = fs.OpenToStrip(folder, name, file, info);
      handle = file.handle;
      return s;
    });
  }
  // Replace closes it on every way out.
  OldFile& Handed() {
    own.Release();
    return file;
  }

  OldFile file;
  Handle own;
};

StripResult Failed(Status s, Reason step) {
  return {StripResult::Outcome::kFailed, InStep(s, step), {}, {}};
}

// The old file stays untouched until the new one is complete and flushed;
// the rename that replaces it is the single step that changes anything.
StripResult Replace(FileServices& fs, NativeHandle folder, NativeView name, ScopedOldFile& old_file,
                    const FileInfo& examined, const std::stop_token& stop) {
  const OldFile& old = old_file.file;
  Status s = fs.CheckReplaceable(folder, name, old.handle);
  if (!s.ok()) return Failed(s, Reason::kWriteFailed);

  ScopedNewFile fresh(fs, folder);
  s = fresh.Create(name);
  if (!s.ok()) return Failed(s, Reason::kWriteFailed);
  auto failed = [&](Status why, Reason step) {
    StripResult r = Failed(why, step);
    fresh.Discard();
    r.leftover = fresh.leftover;
    return r;
  };
  // A program that comes to write the old file meanwhile waits only until
  // the next chunk: the strip then gives up and lets go of it.
  const GoOn go_on{stop, [&] { return fs.Watched(old); }};
  const NativeHandle to = fresh.file.handle;
  s = fs.Copy(old.handle, kMark.size(), to, go_on);
  if (!s.ok()) return failed(s, Reason::kWriteFailed);
  s = fs.CopyAttributes(old.handle, to);
  if (!s.ok()) return failed(s, Reason::kWriteFailed);
  FileInfo written;
  s = fs.Info(to, written);
  if (!s.ok()) return failed(s, Reason::kWriteFailed);
  // A size other than the old one less the mark means the old file changed.
  if (written.size + kMark.size() != examined.size) return failed({Reason::kChanged}, {});
  s = fs.Flush(to);
  if (!s.ok()) return failed(s, Reason::kWriteFailed);
  s = fs.Name(folder, name, fresh.file);
  if (!s.ok()) return failed(s, Reason::kWriteFailed);

  // Another program may have rewritten or replaced the file meanwhile: its
  // version wins.
  FileInfo now;
  s = fs.Identify(folder, name, now);
  if (!s.ok()) return failed(s, Reason::kReplaceFailed);
  if (!now.SameFileAs(examined)) return failed({Reason::kChanged}, {});

  OldFile& handed = old_file.Handed();
  s = fs.Replace(folder, fresh.file, name, handed);
  if (!s.ok()) {
    StripResult r = failed(s, Reason::kReplaceFailed);
    r.aside = handed.aside;
    return r;
  }
  fresh.placed = true;
  StripResult done{StripResult::Outcome::kStripped, {}, {}, {}};
  if (!handed.aside.empty()) {
    done.status = {Reason::kOldKept};
    done.aside = handed.aside;
  } else if (examined.links > 1) {
    // Its other names still hold the old file: say so rather than split silently.
    done.status = {Reason::kLinksKept};
  }
  return done;
}

}  // namespace

Examined ExamineFile(FileServices& fs, NativeHandle folder, NativeView name) {
  Examined e;
  Handle file;
  e.status = OpenInto(fs, file, [&](NativeHandle& h) { return fs.Open(folder, name, h, e.info); });
  if (!e.status.ok()) {
    e.status = InStep(e.status, Reason::kReadFailed);
    return e;
  }
  // Most files have no mark: three bytes are all they cost.
  std::array<std::byte, 3> head{};
  size_t got = 0;
  e.status = InStep(fs.Read(file.get(), 0, head, got), Reason::kReadFailed);
  e.marked = e.status.ok() && got == head.size() && head == kMark;
  return e;
}

StripResult StripBom(FileServices& fs, NativeHandle folder, NativeView name,
                     const FileInfo& examined, std::stop_token stop) {
  // Opened and read again, guarded: it must still be the file that was
  // examined, and nobody may start writing it unseen.
  ScopedOldFile file;
  FileInfo info;
  Status s = file.Open(fs, folder, name, info);
  if (!s.ok()) return Failed(s, Reason::kReadFailed);
  if (!info.SameFileAs(examined)) return Failed({Reason::kChanged}, {});
  std::array<std::byte, 3> head{};
  size_t got = 0;
  s = fs.Read(file.file.handle, 0, head, got);
  if (!s.ok()) return Failed(s, Reason::kReadFailed);
  if (got != head.size() || head != kMark) return Failed({Reason::kChanged}, {});
  return Replace(fs, folder, name, file, examined, stop);
}

}  // namespace tavrel
