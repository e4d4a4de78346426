/*
 * A COM IDropTarget whose reference count starts at 1 for its creator. Enter, over and drop all
 * ask `taking` through Offer. Drop forwards the data object only when Offer accepts.
 */
#include "drop_target.h"

namespace tavrel {

// Every drop is a copy: the dropped files stay where they are.
bool DropTarget::Offer(DWORD* effect) const {
  const bool taking = taking_();
  // OLE may pass no effect pointer.
  if (effect) *effect = taking ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  return taking;
}

HRESULT DropTarget::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDropTarget)) {
    *object = static_cast<IDropTarget*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG DropTarget::Release() {
  const LONG left = InterlockedDecrement(&refs_);
  // The object frees itself when the last reference goes.
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT DropTarget::DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) {
  Offer(effect);
  return S_OK;
}

HRESULT DropTarget::DragOver(DWORD, POINTL, DWORD* effect) {
  Offer(effect);
  return S_OK;
}

HRESULT DropTarget::Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) {
  // A refused drop still returns S_OK; DROPEFFECT_NONE tells the source nothing was done.
  if (Offer(effect)) on_drop_(data);
  return S_OK;
}

}  // namespace tavrel
