#include <windows.h>
// After windows.h, which they need.
#include <ole2.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include "form1.h"
#include "win_sandbox.h"
#include "win_ui.h"

namespace tavrel::test {
namespace {

// The smallest data object: files as CF_HDROP, or nothing a drop run can use.
class DataObject final : public IDataObject {
 public:
  explicit DataObject(std::vector<std::wstring> paths, bool files = true)
      : paths_(std::move(paths)), files_(files) {}
  virtual ~DataObject() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDataObject)) {
      *object = this;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = MakeHdrop(paths_);
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    return files_ && format->cfFormat == CF_HDROP && (format->tymed & TYMED_HGLOBAL)
               ? S_OK
               : DV_E_FORMATETC;
  }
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

class Win32Window : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(form.Create(GetModuleHandleW(nullptr)));
    ShowWindow(form.hwnd(), SW_SHOWNORMAL);
  }

  // A drop as OLE delivers it: enter, over, drop. Returns the effect reported.
  DWORD OleDrop(DataObject& data) {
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

  Form1 form;
  WinSandbox box;
};

TEST_F(Win32Window, ShowsItsTextsAtTheirPlacesWithNothingClipped) {
  EXPECT_EQ(Text(form.hwnd()), L"Tavrel(v1.0)");
  EXPECT_EQ(Text(form.Label2),
            L"将 UTF-8 编码的文件拖进窗口来即可，源文件即会被去掉多余前缀字符。");
  EXPECT_EQ(Text(form.Label1),
            L"注：可拖进来多个文件，非 UTF-8 文件自动跳过，修改后覆盖原文件保存。");
  EXPECT_EQ(Text(form.Label3), L"执行结果：");
  EXPECT_EQ(Text(form.txtResult), L"");

  const int dpi = static_cast<int>(GetDpiForWindow(form.hwnd()));
  auto px = [&](int twips) { return MulDiv(twips, dpi, 1440); };
  struct Expect {
    HWND w;
    int left, top, width, height;
  } expected[] = {{form.Label2, 120, 120, 4815, 375},
                  {form.Label1, 120, 600, 4815, 375},
                  {form.Label3, 120, 1200, 1095, 255},
                  {form.txtResult, 120, 1440, 4815, 2775}};
  int shift = 0;
  for (const Expect& e : expected) {
    RECT r;
    GetWindowRect(e.w, &r);
    MapWindowPoints(HWND_DESKTOP, form.hwnd(), reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, px(e.left));
    EXPECT_EQ(r.top, px(e.top) + shift) << "what is below a grown label moves down with it";
    EXPECT_EQ(r.right - r.left, px(e.width));
    EXPECT_GE(r.bottom - r.top, px(e.height));
    shift += (r.bottom - r.top) - px(e.height);
  }
  RECT client;
  GetClientRect(form.hwnd(), &client);
  EXPECT_EQ(client.right, px(5025));
  EXPECT_EQ(client.bottom, px(4290) + shift);
}

TEST_F(Win32Window, IsFixedWithCloseButtonAndOneFocusableReadOnlyBox) {
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(form.hwnd(), GWL_STYLE));
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));
  const auto edit = static_cast<DWORD>(GetWindowLongPtrW(form.txtResult, GWL_STYLE));
  for (DWORD bit : {DWORD{ES_MULTILINE}, DWORD{ES_READONLY}, DWORD{ES_AUTOHSCROLL},
                    DWORD{WS_HSCROLL}, DWORD{WS_VSCROLL}, DWORD{WS_TABSTOP}}) {
    EXPECT_TRUE(edit & bit) << std::hex << bit;
  }
  for (HWND label : {form.Label1, form.Label2, form.Label3}) {
    EXPECT_FALSE(GetWindowLongPtrW(label, GWL_STYLE) & WS_TABSTOP);
  }
  // Tab order is creation order: Label2, Label3, txtResult, Label1.
  EXPECT_EQ(GetWindow(form.Label2, GW_HWNDNEXT), form.Label3);
  EXPECT_EQ(GetWindow(form.Label3, GW_HWNDNEXT), form.txtResult);
  EXPECT_EQ(GetWindow(form.txtResult, GW_HWNDNEXT), form.Label1);
}

TEST_F(Win32Window, AnOleDropOfFilesIsACopyAndShowsTheReport) {
  const std::wstring a = box.Write(L"a.txt", kMark + "a");
  const std::wstring folder = box.Mkdir(L"文件夹");
  const std::wstring b = box.Write(L"文件夹\\b.txt", "b");
  DataObject files({a, folder});
  EXPECT_EQ(OleDrop(files), DWORD{DROPEFFECT_COPY});
  EXPECT_EQ(Text(form.txtResult), Stripped(a) + Left(b));
  EXPECT_EQ(box.Read(L"a.txt"), "a");

  DataObject text({}, false);
  OleDrop(text);
  EXPECT_EQ(Text(form.txtResult), L"") << "a drop of something else clears the report";
}

TEST_F(Win32Window, FilesDroppedOnAnyTargetGiveTheSameReport) {
  const std::wstring file = box.Write(L"plain.txt", "x");
  for (HWND target : {form.hwnd(), form.Label1, form.Label2, form.Label3, form.txtResult}) {
    SetWindowTextW(form.txtResult, L"old report");
    SendMessageW(target, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeHdrop({file})), 0);
    EXPECT_EQ(Text(form.txtResult), Left(file));
  }
}

TEST_F(Win32Window, ALongReportIsShownWholeFromItsFirstLine) {
  std::vector<std::wstring> paths;
  std::wstring expected;
  for (int i = 0; i < 2000; ++i) {
    paths.push_back(box.Write(L"f" + std::to_wstring(i), "x"));
    expected += Left(paths.back());
  }
  DataObject files(paths);
  OleDrop(files);
  EXPECT_GT(expected.size(), 32767u);
  EXPECT_EQ(Text(form.txtResult), expected);
  EXPECT_EQ(SendMessageW(form.txtResult, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
}

}  // namespace
}  // namespace tavrel::test
