// File services with a failing layer in front: every operation is counted,
// and the test chooses which one fails and how, or what happens before it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "file_services.h"

namespace tavrel::test {

class FaultyFileServices final : public FileServices {
 public:
  FaultyFileServices() : real_(MakePlatformFileServices()) {}

  // Operation number `n` (from 1) fails with `status` instead of running.
  void FailAt(int n, Status status) {
    fail_at_ = n;
    fail_with_ = status;
  }
  // The first operation named `op` whose path argument ends with `suffix` fails.
  void FailOp(std::string op, Status status, NativeString suffix = {}) {
    fail_op_ = std::move(op);
    fail_suffix_ = std::move(suffix);
    fail_with_ = status;
  }
  // Runs before every operation with its name.
  std::function<void(const std::string& op)> before;

  // The operations in the order they ran (failed ones included).
  std::vector<std::string> log;

  Status Kind(const NativeString& path, PathKind& kind) override;
  Status List(const NativeString& folder, FolderSink& sink) override;
  Status Open(const NativeString& path, NativeHandle& file) override;
  Status Info(NativeHandle file, FileInfo& info) override;
  Status Read(NativeHandle file, std::uint64_t offset, std::span<std::byte> into,
              std::size_t& got) override;
  Status Close(NativeHandle file) override;
  Status CheckWritable(const NativeString& path, NativeHandle file) override;
  Status Resolve(const NativeString& path, NativeString& target) override;
  Status CreateBeside(const NativeString& target, NativeString& temp, NativeHandle& file) override;
  Status Copy(NativeHandle from, std::uint64_t offset, NativeHandle to) override;
  Status CopyAttributes(NativeHandle from, NativeHandle to) override;
  Status Flush(NativeHandle file) override;
  Status Identify(const NativeString& path, FileInfo& info) override;
  Status Replace(const NativeString& temp, const NativeString& target) override;
  Status SyncFolder(const NativeString& folder) override;
  Status Remove(const NativeString& path) override;

 private:
  // Logs the operation; a non-ok result means it must fail with that status.
  Status Enter(const char* op, const NativeString& path = {});

  std::unique_ptr<FileServices> real_;
  int count_ = 0;
  int fail_at_ = 0;
  std::string fail_op_;
  NativeString fail_suffix_;
  Status fail_with_;
};

}  // namespace tavrel::test
