// One owner for an open file or folder handle: the handle is closed, through
// the file services that opened it, when its owner goes, unless it has been
// handed on to a call that closes it.
#pragma once

#include <utility>

#include "file_services.h"

namespace tavrel {

class Handle {
 public:
  Handle() = default;
  Handle(FileServices& fs, NativeHandle handle) : fs_(&fs), handle_(handle) {}
  Handle(Handle&& other) noexcept
      : fs_(std::exchange(other.fs_, nullptr)), handle_(other.handle_) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Close();
      fs_ = std::exchange(other.fs_, nullptr);
      handle_ = other.handle_;
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }

  explicit operator bool() const { return fs_ != nullptr; }
  NativeHandle get() const { return handle_; }

  // For a call that closes the handle itself on every way out.
  NativeHandle Release() {
    fs_ = nullptr;
    return handle_;
  }
  Status Close() {
    if (fs_ == nullptr) return {};
    return std::exchange(fs_, nullptr)->Close(handle_);
  }

 private:
  FileServices* fs_ = nullptr;
  NativeHandle handle_{};
};

// Runs `open`, which gives a handle only where it succeeds, and makes `into`
// the owner of what it opened.
template <typename Open>
Status OpenInto(FileServices& fs, Handle& into, Open&& open) {
  NativeHandle handle{};
  const Status s = std::forward<Open>(open)(handle);
  if (s.ok()) into = Handle(fs, handle);
  return s;
}

}  // namespace tavrel
