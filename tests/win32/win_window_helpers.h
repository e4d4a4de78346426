// Drops on the Win32 window as the shell delivers them, for the window tests
// under wine.
#pragma once

#include <windows.h>
// After windows.h, which they need.
#include <ole2.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "form1.h"
#include "win_ui.h"

namespace tavrel::test {

// The smallest data object: files as CF_HDROP, or nothing a drop run can use.
class DataObject final : public IDataObject {
 public:
  explicit DataObject(std::vector<std::wstring> paths, bool files = true)
      : paths_(std::move(paths)), files_(files) {}
  virtual ~DataObject() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override;
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

 private:
  std::vector<std::wstring> paths_;
  bool files_;
};

// A drop as OLE delivers it: enter, over, drop; returns the effect reported
// once the window has handled the drop (DROPEFFECT_NONE when refused).
DWORD OleDrop(Form1& form, DataObject& data);
// The effect the window offers for a drag that enters it now (on entering and
// moving over it alike, else ~0).
DWORD OleOffer(Form1& form, DataObject& data);
// Handles the window's messages until `done` (false after `ms`).
template <typename Done>
bool PumpUntil(Done done, DWORD ms = 60'000) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > ms) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
  return true;
}
// Handles the window's messages until its last drop's report is in the box.
inline bool WaitForReport(Form1& form) {
  return PumpUntil([&] { return !form.Busy(); });
}

}  // namespace tavrel::test
