// File services that pass every call on to inner ones (the platform's unless
// told otherwise), so a test's services override only the calls they change.
#pragma once

#include <memory>
#include <utility>

#include "file_services.h"

namespace tavrel::test {

// Owns its inner services and forwards every call unchanged, arguments passed through as given, so
// a subclass overrides only the calls it changes and reaches the real ones through inner().
class ForwardingFileServices : public FileServices {
 public:
  // With no argument, each instance makes its own platform services; passing another instance lets
  // wrappers stack, each forwarding to the next.
  explicit ForwardingFileServices(std::unique_ptr<FileServices> inner = MakePlatformFileServices())
      : inner_(std::move(inner)) {}

  Status Kind(const NativeString& path, PathKind& kind) override {
    return inner_->Kind(path, kind);
  }
  Status OpenFolder(const NativeString& path, NativeHandle& folder, FileInfo& info) override {
    return inner_->OpenFolder(path, folder, info);
  }
  Status OpenParent(const NativeString& path, NativeHandle& folder, NativeString& name) override {
    return inner_->OpenParent(path, folder, name);
  }
  Status OpenSubfolder(NativeHandle parent, NativeView name, NativeHandle& folder,
                       FileInfo& info) override {
    return inner_->OpenSubfolder(parent, name, folder, info);
  }
  // The caller's sink goes straight to the inner List, so entries reach it without passing through
  // this object.
  Status List(NativeHandle folder, FolderSink& sink) override { return inner_->List(folder, sink); }
  Status Open(NativeHandle folder, NativeView name, NativeHandle& file, FileInfo& info) override {
    return inner_->Open(folder, name, file, info);
  }
  // old and info are filled by the inner services; a subclass that overrides this sees them only
  // after calling through.
  Status OpenToStrip(NativeHandle folder, NativeView name, OldFile& old, FileInfo& info) override {
    return inner_->OpenToStrip(folder, name, old, info);
  }
  Status Watched(const OldFile& old) override { return inner_->Watched(old); }
  Status Info(NativeHandle file, FileInfo& info) override { return inner_->Info(file, info); }
  Status Read(NativeHandle file, std::uint64_t offset, std::span<std::byte> into,
              std::size_t& got) override {
    return inner_->Read(file, offset, into, got);
  }
  Status Close(NativeHandle handle) override { return inner_->Close(handle); }
  Status CheckReplaceable(NativeHandle folder, NativeView name, NativeHandle file) override {
    return inner_->CheckReplaceable(folder, name, file);
  }
  Status Create(NativeHandle folder, NativeView name, NewFile& fresh) override {
    return inner_->Create(folder, name, fresh);
  }
  // go_on is forwarded by reference, so the inner copy sees the same object, stop token included,
  // that the caller passed.
  Status Copy(NativeHandle from, std::uint64_t offset, NativeHandle to,
              const GoOn& go_on) override {
    return inner_->Copy(from, offset, to, go_on);
  }
  Status CopyAttributes(NativeHandle from, NativeHandle to) override {
    return inner_->CopyAttributes(from, to);
  }
  Status Flush(NativeHandle file) override { return inner_->Flush(file); }
  Status Name(NativeHandle folder, NativeView name, NewFile& fresh) override {
    return inner_->Name(folder, name, fresh);
  }
  Status Identify(NativeHandle folder, NativeView name, FileInfo& info) override {
    return inner_->Identify(folder, name, info);
  }
  // fresh and old are passed by reference and may be changed by the inner services.
  Status Replace(NativeHandle folder, NewFile& fresh, NativeView to, OldFile& old) override {
    return inner_->Replace(folder, fresh, to, old);
  }
  Status SyncFolder(NativeHandle folder) override { return inner_->SyncFolder(folder); }
  Status Discard(NativeHandle folder, NewFile& fresh) override {
    return inner_->Discard(folder, fresh);
  }

 protected:
  // Lets a subclass do its own work before or after the real call; the reference stays valid for
  // as long as this object lives.
  FileServices& inner() { return *inner_; }

 private:
  // Owned here and destroyed with this object.
  std::unique_ptr<FileServices> inner_;
};

}  // namespace tavrel::test
