// File services that hold a run at a chosen point until the test lets it go
// on, so a test can act while a run is surely going on: every call of `op`
// ("Kind", "List" or "Open") on a path that contains `fragment` waits while
// the gate is shut (a file's path is its folder's, as opened, and its name).
// Any thread may call them; the gate opens for good, when the test opens it or
// when the run's stop is asked for, whichever comes first. A run hands its
// stop token to the file services only with a copy: the gate knows it once
// the run has copied a file.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include "forwarding_file_services.h"

namespace tavrel::test {

class GatedFileServices final : public ForwardingFileServices {
 public:
  GatedFileServices(std::string op, NativeString fragment)
      : op_(std::move(op)), fragment_(std::move(fragment)) {}
  ~GatedFileServices() override { Release(); }

  // True once a call waits at the gate, false if none did within `limit`.
  bool WaitUntilHeld(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return held_ > 0; });
  }
  // True once the gate knows the run's stop token: a stop asked for from now
  // on opens it.
  bool WaitUntilStopKnown(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return stop_known_; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

  Status Kind(const NativeString& path, PathKind& kind) override {
    Pass("Kind", path);
    return inner().Kind(path, kind);
  }
  Status OpenFolder(const NativeString& path, NativeHandle& folder, FileInfo& info) override {
    return Named(inner().OpenFolder(path, folder, info), folder, path);
  }
  Status OpenParent(const NativeString& path, NativeHandle& folder, NativeString& name) override {
    const Status s = inner().OpenParent(path, folder, name);
    return Named(s, folder, s.ok() ? path.substr(0, path.size() - name.size()) : path);
  }
  Status OpenSubfolder(NativeHandle parent, NativeView name, NativeHandle& folder,
                       FileInfo& info) override {
    return Named(inner().OpenSubfolder(parent, name, folder, info), folder, Join(parent, name));
  }
  Status List(NativeHandle folder, FolderSink& sink) override {
    Pass("List", PathOf(folder));
    return inner().List(folder, sink);
  }
  Status Open(NativeHandle folder, NativeView name, NativeHandle& file, FileInfo& info) override {
    Pass("Open", Join(folder, name));
    return inner().Open(folder, name, file, info);
  }
  Status Copy(NativeHandle from, std::uint64_t offset, NativeHandle to,
              const GoOn& go_on) override {
    Watch(go_on.stop);
    return inner().Copy(from, offset, to, go_on);
  }

 private:
  // Folders are known by the path they were opened by, so a file's full path
  // can be matched. The handle is taken by reference: an argument beside the
  // call that opens it may be read before that call sets it.
  Status Named(const Status& s, const NativeHandle& folder, const NativeString& path) {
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

  // The first copy's token is the run's: its stop opens the gate.
  void Watch(const std::stop_token& stop) {
    {
      std::lock_guard lock(mutex_);
      if (watching_) return;
      watching_ = true;
    }
    // Made outside the lock: it calls back at once if the stop was asked for
    // already. Only this thread sets it, before anyone waits for stop_known_.
    on_stop_ = std::make_unique<std::stop_callback<std::function<void()>>>(
        stop, std::function<void()>([this] { Release(); }));
    std::lock_guard lock(mutex_);
    stop_known_ = true;
    changed_.notify_all();
  }

  const std::string op_;
  const NativeString fragment_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int held_ = 0;
  bool open_ = false;
  bool watching_ = false;
  bool stop_known_ = false;
  std::map<NativeHandle, NativeString> folders_;
  std::unique_ptr<std::stop_callback<std::function<void()>>> on_stop_;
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
