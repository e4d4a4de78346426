#include "win_window_helpers.h"

namespace tavrel::test {

std::wstring Text(HWND w) {
  const auto length = static_cast<int>(SendMessageW(w, WM_GETTEXTLENGTH, 0, 0));
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  SendMessageW(w, WM_GETTEXT, static_cast<WPARAM>(length + 1),
               reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(length));
  return text;
}

HGLOBAL MakeHdrop(const std::vector<std::wstring>& paths) {
  size_t chars = 1;
  for (const std::wstring& p : paths) chars += p.size() + 1;
  HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + chars * sizeof(wchar_t));
  auto* header = static_cast<DROPFILES*>(GlobalLock(memory));
  header->pFiles = sizeof(DROPFILES);
  header->fWide = TRUE;
  auto* out = reinterpret_cast<wchar_t*>(header + 1);
  for (const std::wstring& p : paths) {
    std::copy(p.begin(), p.end(), out);
    out += p.size() + 1;
  }
  GlobalUnlock(memory);
  return memory;
}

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
  effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  target->Drop(&data, MK_LBUTTON, at, &effect);
  return effect;
}

}  // namespace tavrel::test
