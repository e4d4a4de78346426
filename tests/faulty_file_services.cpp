/*
 * Puts a fault layer in front of the inner file services. Every operation first goes through
 * Enter, which logs it, runs the test's hook and counts it. Enter then tells the operation to
 * fail, if FailAt's number or a FailOp entry matches, or to forward to the inner services.
 * Successful opens remember each handle's name, so later operations on that handle can be matched
 * by FailOp's suffix. Folder flushes go by the folder's real path instead.
 */
#include "faulty_file_services.h"

#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include <climits>
#endif

namespace tavrel::test {
namespace {

// Where an open folder is, so a test can pick one folder's flush to fail.
NativeString PathOf(NativeHandle folder) {
#ifdef _WIN32
  // 32768 wide characters gives the call room for a long path. The string is cut to the length the
  // call returns, which leaves it empty when the call returns 0.
  std::wstring path(32768, L'\0');
  path.resize(GetFinalPathNameByHandleW(folder, path.data(), static_cast<DWORD>(path.size()), 0));
  return path;
#else
  // readlink writes no terminator and returns the length, or -1 on failure; the string is cut to
  // that length, or to empty.
  std::string path(PATH_MAX, '\0');
  const ssize_t n =
      readlink(("/proc/self/fd/" + std::to_string(folder)).c_str(), path.data(), path.size());
  path.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return path;
#endif
}

}  // namespace

// Only successful opens are recorded. A reused handle value takes the newer name.
void FaultyFileServices::Named(const Status& s, NativeHandle handle, NativeView name) {
  if (!s.ok()) return;
  std::lock_guard lock(mutex_);
  names_[handle] = NativeString(name);
}

// An unknown handle gives an empty name, which only a FailOp with an empty suffix can match.
NativeString FaultyFileServices::NameOf(NativeHandle handle) {
  std::lock_guard lock(mutex_);
  const auto at = names_.find(handle);
  return at == names_.end() ? NativeString() : at->second;
}

// Runs entirely under the lock, hook included, so the hook must not call these services again.
// Counting starts at 1, so a fail_at_ of 0 never matches. A FailAt match is checked first.
// Otherwise the earliest FailOp entry with a matching operation and suffix is used up and
// returned.
Status FaultyFileServices::Enter(const char* op, NativeView name) {
  std::lock_guard lock(mutex_);
  log.emplace_back(op);
  if (before) before(op);
  ++count_;
  if (count_ == fail_at_) return fail_with_;
  for (auto f = fail_ops_.begin(); f != fail_ops_.end(); ++f) {
    if (f->op == op && name.ends_with(f->suffix)) {
      const Status status = f->status;
      fail_ops_.erase(f);
      return status;
    }
  }
  return {};
}

Status FaultyFileServices::Kind(const NativeString& path, PathKind& kind) {
  // An injected failure keeps the inner call from running, so kind is left untouched.
  const Status s = Enter("Kind", path);
  return s.ok() ? inner().Kind(path, kind) : s;
}

Status FaultyFileServices::OpenFolder(const NativeString& path, NativeHandle& folder,
                                      FileInfo& info) {
  Status s = Enter("OpenFolder", path);
  if (s.ok()) s = inner().OpenFolder(path, folder, info);
  // OpenFolder and OpenParent name the handle by its whole path; OpenSubfolder and Open use only
  // the name inside the parent.
  Named(s, folder, path);
  return s;
}

Status FaultyFileServices::OpenParent(const NativeString& path, NativeHandle& folder,
                                      NativeString& name) {
  Status s = Enter("OpenParent", path);
  if (s.ok()) s = inner().OpenParent(path, folder, name);
  Named(s, folder, path);
  return s;
}

Status FaultyFileServices::OpenSubfolder(NativeHandle parent, NativeView name, NativeHandle& folder,
                                         FileInfo& info) {
  Status s = Enter("OpenSubfolder", name);
  if (s.ok()) s = inner().OpenSubfolder(parent, name, folder, info);
  Named(s, folder, name);
  return s;
}

Status FaultyFileServices::List(NativeHandle folder, FolderSink& sink) {
  const Status s = Enter("List", NameOf(folder));
  return s.ok() ? inner().List(folder, sink) : s;
}

Status FaultyFileServices::Open(NativeHandle folder, NativeView name, NativeHandle& file,
                                FileInfo& info) {
  Status s = Enter("Open", name);
  if (s.ok()) s = inner().Open(folder, name, file, info);
  Named(s, file, name);
  return s;
}

Status FaultyFileServices::OpenToStrip(NativeHandle folder, NativeView name, OldFile& old,
                                       FileInfo& info) {
  Status s = Enter("OpenToStrip", name);
  if (s.ok()) s = inner().OpenToStrip(folder, name, old, info);
  Named(s, old.handle, name);
  return s;
}

Status FaultyFileServices::Info(NativeHandle file, FileInfo& info) {
  const Status s = Enter("Info", NameOf(file));
  return s.ok() ? inner().Info(file, info) : s;
}

Status FaultyFileServices::Read(NativeHandle file, std::uint64_t offset, std::span<std::byte> into,
                                std::size_t& got) {
  const Status s = Enter("Read", NameOf(file));
  return s.ok() ? inner().Read(file, offset, into, got) : s;
}

Status FaultyFileServices::Close(NativeHandle handle) {
  // The handle must go even when the close is made to fail.
  const Status s = Enter("Close", NameOf(handle));
  // The real close runs even when a failure is injected; the injected status is what the caller
  // sees.
  const Status real = inner().Close(handle);
  return s.ok() ? real : s;
}

Status FaultyFileServices::CheckReplaceable(NativeHandle folder, NativeView name,
                                            NativeHandle file) {
  const Status s = Enter("CheckReplaceable", name);
  return s.ok() ? inner().CheckReplaceable(folder, name, file) : s;
}

Status FaultyFileServices::Create(NativeHandle folder, NativeView name, NewFile& fresh) {
  Status s = Enter("Create", name);
  if (s.ok()) s = inner().Create(folder, name, fresh);
  Named(s, fresh.handle, name);
  return s;
}

Status FaultyFileServices::Copy(NativeHandle from, std::uint64_t offset, NativeHandle to,
                                const GoOn& go_on) {
  const Status s = Enter("Copy", NameOf(from));
  return s.ok() ? inner().Copy(from, offset, to, go_on) : s;
}

Status FaultyFileServices::CopyAttributes(NativeHandle from, NativeHandle to) {
  const Status s = Enter("CopyAttributes", NameOf(from));
  return s.ok() ? inner().CopyAttributes(from, to) : s;
}

Status FaultyFileServices::Flush(NativeHandle file) {
  const Status s = Enter("Flush", NameOf(file));
  return s.ok() ? inner().Flush(file) : s;
}

Status FaultyFileServices::Name(NativeHandle folder, NativeView name, NewFile& fresh) {
  const Status s = Enter("Name", name);
  return s.ok() ? inner().Name(folder, name, fresh) : s;
}

Status FaultyFileServices::Identify(NativeHandle folder, NativeView name, FileInfo& info) {
  const Status s = Enter("Identify", name);
  return s.ok() ? inner().Identify(folder, name, info) : s;
}

Status FaultyFileServices::Replace(NativeHandle folder, NewFile& fresh, NativeView to,
                                   OldFile& old) {
  const Status s = Enter("Replace", to);
  if (s.ok()) return inner().Replace(folder, fresh, to, old);
  inner().Close(old.handle);  // it is Replace's to close on every way out
  return s;
}

Status FaultyFileServices::SyncFolder(NativeHandle folder) {
  // The folder's real path lets a suffix such as "/a" pick one folder's flush.
  const Status s = Enter("SyncFolder", PathOf(folder));
  return s.ok() ? inner().SyncFolder(folder) : s;
}

Status FaultyFileServices::Discard(NativeHandle folder, NewFile& fresh) {
  const Status s = Enter("Discard", fresh.name);
  if (s.ok()) return inner().Discard(folder, fresh);
  // The file stays where it is; what the services hold of it goes all the same.
  if (fresh.own != NativeHandle{}) inner().Close(std::exchange(fresh.own, NativeHandle{}));
  return s;
}

}  // namespace tavrel::test
