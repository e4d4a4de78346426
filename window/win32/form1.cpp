#include "form1.h"

#include <commctrl.h>

#include <algorithm>
#include <chrono>

#include "clipboard_drop.h"
#include "drop_target.h"
#include "form_layout.h"
#include "hdrop_content.h"
#include "run_text.h"

namespace tavrel {
namespace {

constexpr wchar_t kClassName[] = L"TavrelForm1";
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;  // fixed, close only
constexpr DWORD kExStyle = 0;

// Posted by the worker when a run is over; the session then takes its report.
constexpr UINT kRunEnded = WM_APP + 1;
// Posted to itself when a run has started.
constexpr UINT kRunStarted = WM_APP + 2;
// Progress a few times a second, also of the report going into the hidden
// box; the report's slices whenever the window is idle.
constexpr UINT_PTR kProgressTimer = 1;
constexpr UINT kProgressMs = 150;
constexpr UINT_PTR kFillTimer = 2;
constexpr std::chrono::milliseconds kFillBudget(20);

int TextHeight(HWND label, HFONT font, int width) {
  const int length = GetWindowTextLengthW(label);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  GetWindowTextW(label, text.data(), length + 1);
  HDC dc = GetDC(label);
  HGDIOBJ old = SelectObject(dc, font);
  RECT r{0, 0, width, 0};
  DrawTextW(dc, text.c_str(), length, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(label, dc);
  return r.bottom - r.top;
}

}  // namespace

Form1::Form1() : Form1(MakePlatformFileServices(), nullptr) {}

Form1::Form1(FileServices& fs) : Form1(nullptr, &fs) {}

Form1::Form1(std::unique_ptr<FileServices> own, FileServices* given)
    : own_fs_(std::move(own)), session_(given ? *given : *own_fs_, *this) {}

Form1::~Form1() {
  session_.Stop();  // before the window it reports to is gone
  if (hwnd_) DestroyWindow(hwnd_);
  if (target_) target_->Release();
  if (font_) DeleteObject(font_);
}

IDropTarget* Form1::drop_target() const {
  return target_;
}

bool Form1::Create(HINSTANCE instance) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  wc.lpszClassName = kClassName;
  if (!GetClassInfoExW(instance, kClassName, &wc) && !RegisterClassExW(&wc)) return false;
  CreateWindowExW(kExStyle, kClassName, L"Tavrel(v1.0)", kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                  CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, this);
  return hwnd_ != nullptr;
}

LRESULT CALLBACK Form1::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Form1* self = nullptr;
  if (msg == WM_NCCREATE) {
    self = static_cast<Form1*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  } else {
    self = reinterpret_cast<Form1*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  }
  return self ? self->HandleMessage(msg, wparam, lparam)
              : DefWindowProcW(hwnd, msg, wparam, lparam);
}

// Drops of files sent to a control go to the window, so all targets behave
// alike; so does Esc, whichever control has the focus.
LRESULT CALLBACK Form1::ControlProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                    DWORD_PTR) {
  if (msg == WM_DROPFILES || (msg == WM_KEYDOWN && wparam == VK_ESCAPE)) {
    return SendMessageW(GetParent(hwnd), msg, wparam, lparam);
  }
  return DefSubclassProc(hwnd, msg, wparam, lparam);
}

LRESULT Form1::HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CREATE:
      dpi_ = GetDpiForWindow(hwnd_);
      CreateControls();
      SetFontForDpi();
      LayOut();
      return 0;
    case WM_DPICHANGED: {
      dpi_ = HIWORD(wparam);
      SetFontForDpi();
      LayOut();
      return 0;
    }
    case WM_SETFOCUS:
      SetFocus(txtResult);  // the only control that takes the focus
      return 0;
    case WM_CTLCOLORSTATIC:
      // The read-only report box looks like part of the window.
      SetBkColor(reinterpret_cast<HDC>(wparam), GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_DROPFILES:
      DropFiles(reinterpret_cast<HDROP>(wparam));
      return 0;
    case WM_KEYDOWN:
      if (wparam == VK_ESCAPE) session_.Cancel();
      return 0;
    case kRunStarted:
      session_.ShowStart();
      return 0;
    case kRunEnded:
      session_.Poll();
      return 0;
    case WM_TIMER:
      if (wparam == kProgressTimer && fill_.Active()) {
        SetBoxText(ShowingText(fill_.LinesIn(), fill_.Lines()));
      } else if (wparam == kProgressTimer) {
        session_.Poll();
      }
      if (wparam == kFillTimer) FillStep();
      return 0;
    case WM_CLOSE:
      session_.Stop();  // waits for the run to reach a safe point
      DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY:
      KillTimer(hwnd_, kProgressTimer);
      KillTimer(hwnd_, kFillTimer);
      fill_.Stop();
      taskbar_.Clear(hwnd_);
      for (HWND w : {hwnd_, Label1, Label2, Label3, txtResult, spare_}) RevokeDragDrop(w);
      SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
      PostQuitMessage(0);
      hwnd_ = nullptr;
      return 0;
    default:
      return DefWindowProcW(hwnd_, msg, wparam, lparam);
  }
}

HWND Form1::CreateReportBox(HINSTANCE instance, DWORD visible) {
  HWND box = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                             WS_CHILD | visible | WS_TABSTOP | WS_HSCROLL | WS_VSCROLL |
                                 ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL | ES_AUTOVSCROLL,
                             0, 0, 0, 0, hwnd_, nullptr, instance, nullptr);
  SendMessageW(box, EM_SETLIMITTEXT, 0, 0);  // no 32K limit on the report
  return box;
}

void Form1::CreateControls() {
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(hwnd_, GWLP_HINSTANCE));
  auto label = [&](const wchar_t* text) {
    return CreateWindowExW(0, L"STATIC", text, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, 0,
                           0, 0, hwnd_, nullptr, instance, nullptr);
  };
  // Created in tab order: Label2, Label3, txtResult, Label1; the hidden twin last.
  Label2 = label(L"将 UTF-8 编码的文件拖进窗口来即可，源文件即会被去掉多余前缀字符。");
  Label3 = label(L"执行结果：");
  txtResult = CreateReportBox(instance, WS_VISIBLE);
  Label1 = label(L"注：可拖进来多个文件，非 UTF-8 文件自动跳过，修改后覆盖原文件保存。");
  spare_ = CreateReportBox(instance, 0);
  // Either box may be the one shown: both take the paste keys.
  for (HWND box : {txtResult, spare_}) {
    OnPaste(box, [this] { StartDrop(DropOfClipboard(hwnd_)); });
  }

  target_ =
      new DropTarget([this](IDataObject* data) { DropData(data); }, [this] { return !Busy(); });
  for (HWND w : {hwnd_, Label1, Label2, Label3, txtResult, spare_}) {
    RegisterDragDrop(w, target_);
    DragAcceptFiles(w, TRUE);
    if (w != hwnd_) SetWindowSubclass(w, ControlProc, 1, 0);
  }
}

void Form1::SetFontForDpi() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  LOGFONTW font = metrics.lfMessageFont;
  font.lfHeight =
      MulDiv(font.lfHeight, static_cast<int>(dpi_), static_cast<int>(GetDpiForSystem()));
  HFONT fresh = CreateFontIndirectW(&font);
  for (HWND w : {Label1, Label2, Label3, txtResult, spare_}) {
    SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(fresh), TRUE);
  }
  if (font_) DeleteObject(font_);
  font_ = fresh;
}

void Form1::LayOut() {
  HWND labels[] = {Label2, Label1, Label3};
  const FormRects f =
      LayOutForm([&](int twips) { return MulDiv(twips, static_cast<int>(dpi_), 1440); },
                 [&](FormLabel which, int width) {
                   const int needed = TextHeight(labels[static_cast<int>(which)], font_, width);
                   if (which != FormLabel::kLabel3) return needed;
                   label3_height_ = std::max(label3_height_, needed);
                   return label3_height_;
                 },
                 label3_wide_);
  auto set = [](HWND w, const Rect& r) { MoveWindow(w, r.left, r.top, r.width, r.height, TRUE); };
  set(Label2, f.label2);
  set(Label1, f.label1);
  set(Label3, f.label3);
  set(txtResult, f.result);
  set(spare_, f.result);

  RECT frame{0, 0, f.client_width, f.client_height};
  AdjustWindowRectExForDpi(&frame, kStyle, FALSE, kExStyle, dpi_);
  SetWindowPos(hwnd_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form1::DropData(IDataObject* data) {
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (data && SUCCEEDED(data->GetData(&format, &medium))) {
    StartDrop(DropOfHdrop(static_cast<HDROP>(medium.hGlobal)));
    ReleaseStgMedium(&medium);
  } else {
    StartDrop(PathDrop());  // not files: the report box is cleared
  }
}

void Form1::DropFiles(HDROP drop) {
  if (!Busy()) StartDrop(DropOfHdrop(drop));  // during a run: refused
  DragFinish(drop);
}

void Form1::ShowLabel3(const NativeString& text) {
  SetWindowTextW(Label3, text.c_str());
  label3_wide_ = true;
  LayOut();
}

void Form1::SetBoxText(const NativeString& text) {
  if (text == box_text_) return;
  box_text_ = text;
  SetWindowTextW(txtResult, text.c_str());
}

bool Form1::StartDrop(PathDrop drop) {
  if (!hwnd_) return false;
  return session_.Start(std::move(drop));
}

std::function<void()> Form1::Waker() {
  // The session then finds the run over and takes its report.
  return [window = hwnd_] { PostMessageW(window, kRunEnded, 0, 0); };
}

void Form1::RunStarted() {
  // The run shows itself right after the drop handler has returned: changing
  // the controls' texts takes a while under wine, the drag source waits.
  PostMessageW(hwnd_, kRunStarted, 0, 0);
}

void Form1::StartPolling() {
  SetTimer(hwnd_, kProgressTimer, kProgressMs, nullptr);
}

void Form1::StopPolling() {
  KillTimer(hwnd_, kProgressTimer);
}

void Form1::ShowProgress(const NativeString& text, const RunCounts& counts, bool stopping) {
  SetBoxText(text);
  taskbar_.Show(hwnd_, counts, stopping);
}

void Form1::ShowReport(std::shared_ptr<const RunReport> shown) {
  NativeString report = shown->Text();
  taskbar_.Clear(hwnd_);
  fill_.Start(spare_, std::move(report));
  FillStep();
  if (fill_.Active()) {
    SetBoxText(ShowingText(fill_.LinesIn(), fill_.Lines()));
    SetTimer(hwnd_, kProgressTimer, kProgressMs, nullptr);
    SetTimer(hwnd_, kFillTimer, USER_TIMER_MINIMUM, nullptr);
  }
}

void Form1::FillStep() {
  if (!fill_.Active() || !fill_.Step(kFillBudget)) return;
  KillTimer(hwnd_, kFillTimer);
  KillTimer(hwnd_, kProgressTimer);
  SwapReportBoxes();
  session_.ReportShown();
}

void Form1::SwapReportBoxes() {
  const bool focused = GetFocus() == txtResult;
  // The twin takes the box's place in the tab order, then shows; the old box
  // hides at the end of the order.
  SetWindowPos(spare_, Label3, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  ShowWindow(txtResult, SW_HIDE);
  SetWindowPos(txtResult, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  std::swap(txtResult, spare_);
  if (focused) SetFocus(txtResult);
  box_text_.clear();
}

}  // namespace tavrel
