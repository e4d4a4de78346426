// File services that hold a run at a chosen point until the test lets it go
// on, so a test can act while a run is surely going on: every call of `op`
// ("Kind", "List" or "Open") on a path that contains `fragment` waits while
// the gate is shut. Any thread may call them; the gate opens for good.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "file_services.h"

namespace tavrel::test {

class GatedFileServices final : public FileServices {
 public:
  GatedFileServices(std::string op, NativeString fragment)
      : real_(MakePlatformFileServices()), op_(std::move(op)), fragment_(std::move(fragment)) {}
  ~GatedFileServices() override { Release(); }

  // True once a call waits at the gate, false if none did within `limit`.
  bool WaitUntilHeld(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return held_ > 0; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

  Status Kind(const NativeString& path, PathKind& kind) override {
    Pass("Kind", path);
    return real_->Kind(path, kind);
  }
  Status List(const NativeString& folder, FolderSink& sink) override {
    Pass("List", folder);
    return real_->List(folder, sink);
  }
  Status Open(const NativeString& path, NativeHandle& file) override {
    Pass("Open", path);
    return real_->Open(path, file);
  }
  Status Info(NativeHandle file, FileInfo& info) override { return real_->Info(file, info); }
  Status Read(NativeHandle file, std::uint64_t offset, std::span<std::byte> into,
              std::size_t& got) override {
    return real_->Read(file, offset, into, got);
  }
  Status Close(NativeHandle file) override { return real_->Close(file); }
  Status CheckWritable(const NativeString& path, NativeHandle file) override {
    return real_->CheckWritable(path, file);
  }
  Status Resolve(const NativeString& path, NativeString& target) override {
    return real_->Resolve(path, target);
  }
  Status CreateBeside(const NativeString& target, NativeString& temp, NativeHandle& file) override {
    return real_->CreateBeside(target, temp, file);
  }
  Status Copy(NativeHandle from, std::uint64_t offset, NativeHandle to) override {
    return real_->Copy(from, offset, to);
  }
  Status CopyAttributes(NativeHandle from, NativeHandle to) override {
    return real_->CopyAttributes(from, to);
  }
  Status Flush(NativeHandle file) override { return real_->Flush(file); }
  Status Identify(const NativeString& path, FileInfo& info) override {
    return real_->Identify(path, info);
  }
  Status Replace(const NativeString& temp, const NativeString& target) override {
    return real_->Replace(temp, target);
  }
  Status SyncFolder(const NativeString& folder) override { return real_->SyncFolder(folder); }
  Status Remove(const NativeString& path) override { return real_->Remove(path); }

 private:
  void Pass(const char* op, const NativeString& path) {
    if (op_ != op || path.find(fragment_) == NativeString::npos) return;
    std::unique_lock lock(mutex_);
    ++held_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }

  std::unique_ptr<FileServices> real_;
  const std::string op_;
  const NativeString fragment_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int held_ = 0;
  bool open_ = false;
};

// Opens a gate when it goes out of scope. Declared after the window, it lets
// a held run end before the window waits for it, also when a test fails.
class OpenOnExit {
 public:
  explicit OpenOnExit(GatedFileServices& gate) : gate_(gate) {}
  OpenOnExit(const OpenOnExit&) = delete;
  OpenOnExit& operator=(const OpenOnExit&) = delete;
  ~OpenOnExit() { gate_.Release(); }

 private:
  GatedFileServices& gate_;
};

}  // namespace tavrel::test
