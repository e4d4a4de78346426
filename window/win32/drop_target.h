// An OLE drop target that hands every drop's data object to one callback, and
// refuses drops (the cursor says no) while `taking` says so.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <ole2.h>

#include <functional>

namespace tavrel {

class DropTarget final : public IDropTarget {
 public:
  DropTarget(std::function<void(IDataObject*)> on_drop, std::function<bool()> taking)
      : on_drop_(std::move(on_drop)), taking_(std::move(taking)) {}
  virtual ~DropTarget() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override {
    return static_cast<ULONG>(InterlockedIncrement(&refs_));
  }
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override;

 private:
  // Sets the effect a drop would have now.
  bool Offer(DWORD* effect) const;

  std::function<void(IDataObject*)> on_drop_;
  std::function<bool()> taking_;
  LONG refs_ = 1;
};

}  // namespace tavrel
