// File services that hold a run at a chosen point until the test lets it go
// on, so a test can act while a run is surely going on: every call of `op`
// ("Kind", "List" or "Open") on a path that contains `fragment` waits while
// the gate is shut (a file's path is its folder's, as opened, and its name).
// Any thread may call them; the gate opens for good.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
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
  Status OpenFolder(const NativeString& path, NativeHandle& folder, FileInfo& info) override {
    return Named(real_->OpenFolder(path, folder, info), folder, path);
  }
  Status OpenParent(const NativeString& path, NativeHandle& folder, NativeString& name) override {
    const Status s = real_->OpenParent(path, folder, name);
    return Named(s, folder, s.ok() ? path.substr(0, path.size() - name.size()) : path);
  }
  Status OpenSubfolder(NativeHandle parent, NativeView name, NativeHandle& folder,
                       FileInfo& info) override {
    return Named(real_->OpenSubfolder(parent, name, folder, info), folder, Join(parent, name));
  }
  Status List(NativeHandle folder, FolderSink& sink) override {
    Pass("List", PathOf(folder));
    return real_->List(folder, sink);
  }
  Status Open(NativeHandle folder, NativeView name, NativeHandle& file, FileInfo& info) override {
    Pass("Open", Join(folder, name));
    return real_->Open(folder, name, file, info);
  }
  Status Info(NativeHandle file, FileInfo& info) override { return real_->Info(file, info); }
  Status Read(NativeHandle file, std::uint64_t offset, std::span<std::byte> into,
              std::size_t& got) override {
    return real_->Read(file, offset, into, got);
  }
  Status Close(NativeHandle handle) override { return real_->Close(handle); }
  Status CheckReplaceable(NativeHandle folder, NativeView name, NativeHandle file) override {
    return real_->CheckReplaceable(folder, name, file);
  }
  Status Create(NativeHandle folder, NativeView name, NewFile& fresh) override {
    return real_->Create(folder, name, fresh);
  }
  Status Copy(NativeHandle from, std::uint64_t offset, NativeHandle to,
              std::stop_token stop) override {
    return real_->Copy(from, offset, to, std::move(stop));
  }
  Status CopyAttributes(NativeHandle from, NativeHandle to) override {
    return real_->CopyAttributes(from, to);
  }
  Status Flush(NativeHandle file) override { return real_->Flush(file); }
  Status Name(NativeHandle folder, NativeView name, NewFile& fresh) override {
    return real_->Name(folder, name, fresh);
  }
  Status Identify(NativeHandle folder, NativeView name, FileInfo& info) override {
    return real_->Identify(folder, name, info);
  }
  Status Replace(NativeHandle folder, NativeView from, NativeView to) override {
    return real_->Replace(folder, from, to);
  }
  Status SyncFolder(NativeHandle folder) override { return real_->SyncFolder(folder); }
  Status Remove(NativeHandle folder, NativeView name) override {
    return real_->Remove(folder, name);
  }

 private:
  // Folders are known by the path they were opened by, so a file's full path
  // can be matched.
  Status Named(const Status& s, NativeHandle folder, const NativeString& path) {
    if (!s.ok()) return s;
    std::lock_guard lock(mutex_);
    folders_[folder] = path;
    return s;
  }
  NativeString PathOf(NativeHandle folder) {
    std::lock_guard lock(mutex_);
    const auto at = folders_.find(folder);
    return at == folders_.end() ? NativeString() : at->second;
  }
  NativeString Join(NativeHandle folder, NativeView name) {
    NativeString path = PathOf(folder);
    if (!path.empty() && !IsSeparator(path.back())) path.push_back(NativeChar('/'));
    return path.append(name);
  }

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
  std::map<NativeHandle, NativeString> folders_;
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
