// File services with a failing layer in front: every operation is counted,
// and the test chooses which one fails and how, or what happens before it.
// Safe to call from several threads, as the real services are.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "forwarding_file_services.h"

namespace tavrel::test {

class FaultyFileServices final : public ForwardingFileServices {
 public:
  using ForwardingFileServices::ForwardingFileServices;

  // Operation number `n` (from 1) fails with `status` instead of running.
  void FailAt(int n, Status status) {
    fail_at_ = n;
    fail_with_ = status;
  }
  // The first operation named `op` whose path or name ends with `suffix`
  // fails. An operation on a handle goes by the name the handle was opened by.
  // Several may be set, each failing once.
  void FailOp(std::string op, Status status, NativeString suffix = {}) {
    fail_ops_.push_back({std::move(op), std::move(suffix), status});
  }
  // Runs before every operation with its name.
  std::function<void(const std::string& op)> before;

  // The operations in the order they ran (failed ones included).
  std::vector<std::string> log;

  Status Kind(const NativeString& path, PathKind& kind) override;
  Status OpenFolder(const NativeString& path, NativeHandle& folder, FileInfo& info) override;
  Status OpenParent(const NativeString& path, NativeHandle& folder, NativeString& name) override;
  Status OpenSubfolder(NativeHandle parent, NativeView name, NativeHandle& folder,
                       FileInfo& info) override;
  Status List(NativeHandle folder, FolderSink& sink) override;
  Status Open(NativeHandle folder, NativeView name, NativeHandle& file, FileInfo& info) override;
  Status OpenToStrip(NativeHandle folder, NativeView name, OldFile& old, FileInfo& info) override;
  Status Info(NativeHandle file, FileInfo& info) override;
  Status Read(NativeHandle file, std::uint64_t offset, std::span<std::byte> into,
              std::size_t& got) override;
  Status Close(NativeHandle handle) override;
  Status CheckReplaceable(NativeHandle folder, NativeView name, NativeHandle file) override;
  Status Create(NativeHandle folder, NativeView name, NewFile& fresh) override;
  Status Copy(NativeHandle from, std::uint64_t offset, NativeHandle to, const GoOn& go_on) override;
  Status CopyAttributes(NativeHandle from, NativeHandle to) override;
  Status Flush(NativeHandle file) override;
  Status Name(NativeHandle folder, NativeView name, NewFile& fresh) override;
  Status Identify(NativeHandle folder, NativeView name, FileInfo& info) override;
  Status Replace(NativeHandle folder, NewFile& fresh, NativeView to, OldFile& old) override;
  Status SyncFolder(NativeHandle folder) override;
  Status Discard(NativeHandle folder, NewFile& fresh) override;

 private:
  // Logs the operation; a non-ok result means it must fail with that status.
  Status Enter(const char* op, NativeView name = {});
  void Named(const Status& s, NativeHandle handle, NativeView name);
  NativeString NameOf(NativeHandle handle);

  std::mutex mutex_;
  std::map<NativeHandle, NativeString> names_;
  int count_ = 0;
  int fail_at_ = 0;
  Status fail_with_;
  struct FailingOp {
    std::string op;
    NativeString suffix;
    Status status;
  };
  std::vector<FailingOp> fail_ops_;
};

}  // namespace tavrel::test
