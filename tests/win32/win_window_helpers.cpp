/*
 * The data object offers only CF_HDROP in a global block, and builds a new block on each GetData.
 * OleOffer and OleDrop drive a Form1's drop target through the calls OLE makes: enter and over,
 * then leave or drop.
 */
#include "win_window_helpers.h"

namespace tavrel::test {

HRESULT DataObject::QueryInterface(REFIID riid, void** object) {
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDataObject)) {
    *object = this;
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT DataObject::GetData(FORMATETC* format, STGMEDIUM* medium) {
  if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
  medium->tymed = TYMED_HGLOBAL;
  // pUnkForRelease is null, so the receiver frees the block.
  medium->hGlobal = MakeHdrop(paths_);
  medium->pUnkForRelease = nullptr;
  return S_OK;
}

HRESULT DataObject::QueryGetData(FORMATETC* format) {
  return files_ && format->cfFormat == CF_HDROP && (format->tymed & TYMED_HGLOBAL) ? S_OK
                                                                                   : DV_E_FORMATETC;
}

DWORD OleOffer(Form1& form, DataObject& data) {
  IDropTarget* target = form.drop_target();
  POINTL at{10, 10};
  DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  target->DragEnter(&data, MK_LBUTTON, at, &effect);
  const DWORD entered = effect;
  effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  target->DragOver(MK_LBUTTON, at, &effect);
  target->DragLeave();
  return entered == effect ? effect : ~DWORD{0};  // enter and over must agree
}

DWORD OleDrop(Form1& form, DataObject& data) {
  IDropTarget* target = form.drop_target();
  POINTL at{10, 10};
  DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  target->DragEnter(&data, MK_LBUTTON, at, &effect);
  effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  target->DragOver(MK_LBUTTON, at, &effect);
  // The effect is reset before each call, because the target narrows it.
  effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  target->Drop(&data, MK_LBUTTON, at, &effect);
  return effect;
}

}  // namespace tavrel::test
