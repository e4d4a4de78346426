#include "faulty_file_services.h"

namespace tavrel::test {

Status FaultyFileServices::Enter(const char* op, const NativeString& path) {
  log.emplace_back(op);
  if (before) before(op);
  ++count_;
  if (count_ == fail_at_) return fail_with_;
  if (!fail_op_.empty() && fail_op_ == op && path.ends_with(fail_suffix_)) {
    fail_op_.clear();
    return fail_with_;
  }
  return {};
}

Status FaultyFileServices::Kind(const NativeString& path, PathKind& kind) {
  const Status s = Enter("Kind", path);
  return s.ok() ? real_->Kind(path, kind) : s;
}

Status FaultyFileServices::List(const NativeString& folder, FolderSink& sink) {
  const Status s = Enter("List", folder);
  return s.ok() ? real_->List(folder, sink) : s;
}

Status FaultyFileServices::Open(const NativeString& path, NativeHandle& file) {
  const Status s = Enter("Open", path);
  return s.ok() ? real_->Open(path, file) : s;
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

Status FaultyFileServices::Close(NativeHandle file) {
  // The handle must go even when the close is made to fail.
  const Status s = Enter("Close");
  const Status real = real_->Close(file);
  return s.ok() ? real : s;
}

Status FaultyFileServices::CheckWritable(const NativeString& path, NativeHandle file) {
  const Status s = Enter("CheckWritable", path);
  return s.ok() ? real_->CheckWritable(path, file) : s;
}

Status FaultyFileServices::Resolve(const NativeString& path, NativeString& target) {
  const Status s = Enter("Resolve", path);
  return s.ok() ? real_->Resolve(path, target) : s;
}

Status FaultyFileServices::CreateBeside(const NativeString& target, NativeString& temp,
                                        NativeHandle& file) {
  const Status s = Enter("CreateBeside", target);
  return s.ok() ? real_->CreateBeside(target, temp, file) : s;
}

Status FaultyFileServices::Copy(NativeHandle from, std::uint64_t offset, NativeHandle to) {
  const Status s = Enter("Copy");
  return s.ok() ? real_->Copy(from, offset, to) : s;
}

Status FaultyFileServices::CopyAttributes(NativeHandle from, NativeHandle to) {
  const Status s = Enter("CopyAttributes");
  return s.ok() ? real_->CopyAttributes(from, to) : s;
}

Status FaultyFileServices::Flush(NativeHandle file) {
  const Status s = Enter("Flush");
  return s.ok() ? real_->Flush(file) : s;
}

Status FaultyFileServices::Identify(const NativeString& path, FileInfo& info) {
  const Status s = Enter("Identify", path);
  return s.ok() ? real_->Identify(path, info) : s;
}

Status FaultyFileServices::Replace(const NativeString& temp, const NativeString& target) {
  const Status s = Enter("Replace", target);
  return s.ok() ? real_->Replace(temp, target) : s;
}

Status FaultyFileServices::SyncFolder(const NativeString& folder) {
  const Status s = Enter("SyncFolder", folder);
  return s.ok() ? real_->SyncFolder(folder) : s;
}

Status FaultyFileServices::Remove(const NativeString& path) {
  const Status s = Enter("Remove", path);
  return s.ok() ? real_->Remove(path) : s;
}

}  // namespace tavrel::test
