#include "faulty_file_services.h"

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
  std::wstring path(32768, L'\0');
  path.resize(GetFinalPathNameByHandleW(folder, path.data(), static_cast<DWORD>(path.size()), 0));
  return path;
#else
  std::string path(PATH_MAX, '\0');
  const ssize_t n =
      readlink(("/proc/self/fd/" + std::to_string(folder)).c_str(), path.data(), path.size());
  path.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return path;
#endif
}

}  // namespace

Status FaultyFileServices::Enter(const char* op, NativeView name) {
  std::lock_guard lock(mutex_);
  log.emplace_back(op);
  if (before) before(op);
  ++count_;
  if (count_ == fail_at_) return fail_with_;
  if (!fail_op_.empty() && fail_op_ == op && name.ends_with(fail_suffix_)) {
    fail_op_.clear();
    return fail_with_;
  }
  return {};
}

Status FaultyFileServices::Kind(const NativeString& path, PathKind& kind) {
  const Status s = Enter("Kind", path);
  return s.ok() ? real_->Kind(path, kind) : s;
}

Status FaultyFileServices::OpenFolder(const NativeString& path, NativeHandle& folder,
                                      FileInfo& info) {
  const Status s = Enter("OpenFolder", path);
  return s.ok() ? real_->OpenFolder(path, folder, info) : s;
}

Status FaultyFileServices::OpenParent(const NativeString& path, NativeHandle& folder,
                                      NativeString& name) {
  const Status s = Enter("OpenParent", path);
  return s.ok() ? real_->OpenParent(path, folder, name) : s;
}

Status FaultyFileServices::OpenSubfolder(NativeHandle parent, NativeView name, NativeHandle& folder,
                                         FileInfo& info) {
  const Status s = Enter("OpenSubfolder", name);
  return s.ok() ? real_->OpenSubfolder(parent, name, folder, info) : s;
}

Status FaultyFileServices::List(NativeHandle folder, FolderSink& sink) {
  const Status s = Enter("List");
  return s.ok() ? real_->List(folder, sink) : s;
}

Status FaultyFileServices::Open(NativeHandle folder, NativeView name, NativeHandle& file,
                                FileInfo& info) {
  const Status s = Enter("Open", name);
  return s.ok() ? real_->Open(folder, name, file, info) : s;
}

Status FaultyFileServices::Info(NativeHandle file, FileInfo& info) {
  const Status s = Enter("Info");
  return s.ok() ? real_->Info(file, info) : s;
}

Status FaultyFileServices::Read(NativeHandle file, std::uint64_t offset, std::span<std::byte> into,
                                std::size_t& got) {
  const Status s = Enter("Read");
  return s.ok() ? real_->Read(file, offset, into, got) : s;
}

Status FaultyFileServices::Close(NativeHandle handle) {
  // The handle must go even when the close is made to fail.
  const Status s = Enter("Close");
  const Status real = real_->Close(handle);
  return s.ok() ? real : s;
}

Status FaultyFileServices::CheckReplaceable(NativeHandle folder, NativeView name,
                                            NativeHandle file) {
  const Status s = Enter("CheckReplaceable", name);
  return s.ok() ? real_->CheckReplaceable(folder, name, file) : s;
}

Status FaultyFileServices::Create(NativeHandle folder, NativeView name, NewFile& fresh) {
  const Status s = Enter("Create", name);
  return s.ok() ? real_->Create(folder, name, fresh) : s;
}

Status FaultyFileServices::Copy(NativeHandle from, std::uint64_t offset, NativeHandle to,
                                std::stop_token stop) {
  const Status s = Enter("Copy");
  return s.ok() ? real_->Copy(from, offset, to, std::move(stop)) : s;
}

Status FaultyFileServices::CopyAttributes(NativeHandle from, NativeHandle to) {
  const Status s = Enter("CopyAttributes");
  return s.ok() ? real_->CopyAttributes(from, to) : s;
}

Status FaultyFileServices::Flush(NativeHandle file) {
  const Status s = Enter("Flush");
  return s.ok() ? real_->Flush(file) : s;
}

Status FaultyFileServices::Name(NativeHandle folder, NativeView name, NewFile& fresh) {
  const Status s = Enter("Name", name);
  return s.ok() ? real_->Name(folder, name, fresh) : s;
}

Status FaultyFileServices::Identify(NativeHandle folder, NativeView name, FileInfo& info) {
  const Status s = Enter("Identify", name);
  return s.ok() ? real_->Identify(folder, name, info) : s;
}

Status FaultyFileServices::Replace(NativeHandle folder, NativeView from, NativeView to) {
  const Status s = Enter("Replace", to);
  return s.ok() ? real_->Replace(folder, from, to) : s;
}

Status FaultyFileServices::SyncFolder(NativeHandle folder) {
  const Status s = Enter("SyncFolder", PathOf(folder));
  return s.ok() ? real_->SyncFolder(folder) : s;
}

Status FaultyFileServices::Remove(NativeHandle folder, NativeView name) {
  const Status s = Enter("Remove", name);
  return s.ok() ? real_->Remove(folder, name) : s;
}

}  // namespace tavrel::test
