/*
 * Owns the program's window, its labels, the report list and the taskbar progress, and serves as
 * the RunView through which RunSession shows a run. Files arrive by OLE drop, WM_DROPFILES, paste
 * or the command line, and all of them go through StartDrop. The session is driven by messages:
 * RunStarted posts kRunStarted for ShowStart, and both the progress timer and the worker's
 * kRunEnded call Poll, until ShowReport hands the finished report to the list. LayOut scales twips
 * by the window's DPI and sizes the frame to fit its controls. Destruction stops the session
 * before the window goes.
 */
#include "form1.h"

#include <commctrl.h>

#include <algorithm>

#include "clipboard_drop.h"
#include "drop_target.h"
#include "form_layout.h"
#include "hdrop_content.h"
#include "run_text.h"

namespace tavrel {
namespace {

constexpr wchar_t kClassName[] = L"TavrelForm1";
// LayOut passes the same style to AdjustWindowRectExForDpi, so the two must match.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;  // fixed, close only
constexpr DWORD kExStyle = 0;

// Posted by the worker when a run is over; the session then takes its report.
constexpr UINT kRunEnded = WM_APP + 1;
// Posted to itself when a run has started.
constexpr UINT kRunStarted = WM_APP + 2;
// Progress a few times a second.
constexpr UINT_PTR kProgressTimer = 1;
constexpr UINT kProgressMs = 150;

// Measures the label's current text, word-wrapped to `width` in `font`, without changing the
// label; only the height is used.
int TextHeight(HWND label, HFONT font, int width) {
  const int length = GetWindowTextLengthW(label);
  // One more character for the terminator GetWindowTextW writes.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  GetWindowTextW(label, text.data(), length + 1);
  HDC dc = GetDC(label);
  HGDIOBJ old = SelectObject(dc, font);
  RECT r{0, 0, width, 0};
  DrawTextW(dc, text.c_str(), length, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  // The old font goes back before the DC is released.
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
  // Then the window, whose WM_DESTROY revokes OLE's hold on the target, then this object's own
  // reference, and the font only once no control uses it.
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
  // Registered once per instance; a class that already exists is reused.
  if (!GetClassInfoExW(instance, kClassName, &wc) && !RegisterClassExW(&wc)) return false;
  // `this` travels in the create parameters. WindowProc sets hwnd_ during WM_NCCREATE, so
  // WM_CREATE already reaches HandleMessage, and the result is read from hwnd_.
  CreateWindowExW(kExStyle, kClassName, L"Tavrel(v1.0)", kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                  CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, this);
  return hwnd_ != nullptr;
}

LRESULT CALLBACK Form1::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Form1* self = nullptr;
  // Messages that arrive before WM_NCCREATE find no Form1 and go to DefWindowProcW.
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
    // Sent, not posted, so the window handles it at once: for WM_DROPFILES, DropFiles also calls
    // DragFinish.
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
      // The new DPI is in the high word. The suggested rectangle is not used: LayOut resizes the
      // frame itself.
      dpi_ = HIWORD(wparam);
      SetFontForDpi();
      LayOut();
      return 0;
    }
    case WM_SETFOCUS:
      SetFocus(txtResult);  // the only control that takes the focus
      return 0;
    case WM_NOTIFY: {
      LRESULT result = 0;
      // The report list gets the first claim on notifications.
      if (report_.Notify(*reinterpret_cast<const NMHDR*>(lparam), result)) return result;
      return DefWindowProcW(hwnd_, msg, wparam, lparam);
    }
    case WM_CTLCOLORSTATIC:
      // The labels look like part of the window.
      SetBkColor(reinterpret_cast<HDC>(wparam), GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_DROPFILES:
      DropFiles(reinterpret_cast<HDROP>(wparam));
      return 0;
    case WM_KEYDOWN:
      // Esc reaches this point from any control through ControlProc.
      if (wparam == VK_ESCAPE) session_.Cancel();
      return 0;
    case kRunStarted:
      session_.ShowStart();
      return 0;
    case kRunEnded:
      session_.Poll();
      return 0;
    case WM_TIMER:
      if (wparam == kProgressTimer) session_.Poll();
      return 0;
    case WM_CLOSE:
      session_.Stop();  // waits for the run to reach a safe point
      DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY:
      KillTimer(hwnd_, kProgressTimer);
      taskbar_.Clear(hwnd_);
      // Undoes each RegisterDragDrop made in CreateControls, releasing OLE's references to
      // target_.
      for (HWND w : {hwnd_, Label1, Label2, Label3, txtResult}) RevokeDragDrop(w);
      // Later messages, down to WM_NCDESTROY, then go to DefWindowProcW and not to this object.
      SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
      PostQuitMessage(0);
      // From here StartDrop refuses, and the destructor skips DestroyWindow.
      hwnd_ = nullptr;
      return 0;
    default:
      return DefWindowProcW(hwnd_, msg, wparam, lparam);
  }
}

void Form1::CreateControls() {
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(hwnd_, GWLP_HINSTANCE));
  auto label = [&](const wchar_t* text) {
    return CreateWindowExW(0, L"STATIC", text, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, 0,
                           0, 0, hwnd_, nullptr, instance, nullptr);
  };
  // Created in tab order: Label2, Label3, txtResult, Label1.
  Label2 = label(L"将 UTF-8 编码的文件拖进窗口来即可，源文件即会被去掉多余前缀字符。");
  Label3 = label(L"执行结果：");
  txtResult = report_.Create(hwnd_, instance);
  Label1 = label(L"注：可拖进来多个文件，非 UTF-8 文件自动跳过，修改后覆盖原文件保存。");
  // Paste reads the clipboard's file list and goes through StartDrop like any other drop.
  OnPaste(txtResult, [this] { StartDrop(DropOfClipboard(hwnd_)); });

  // Its first reference is target_'s, released in the destructor. Drops are refused, with a "no"
  // cursor, while Busy.
  target_ =
      new DropTarget([this](IDataObject* data) { DropData(data); }, [this] { return !Busy(); });
  for (HWND w : {hwnd_, Label1, Label2, Label3, txtResult}) {
    RegisterDragDrop(w, target_);
    DragAcceptFiles(w, TRUE);
    // Each control forwards file drops and Esc to the window.
    if (w != hwnd_) SetWindowSubclass(w, ControlProc, 1, 0);
  }
}

void Form1::SetFontForDpi() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  LOGFONTW font = metrics.lfMessageFont;
  // Scales the message font from system DPI to the window's: a height of -12 at 96 becomes -18 at
  // 144.
  font.lfHeight =
      MulDiv(font.lfHeight, static_cast<int>(dpi_), static_cast<int>(GetDpiForSystem()));
  HFONT fresh = CreateFontIndirectW(&font);
  for (HWND w : {Label1, Label2, Label3, txtResult}) {
    SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(fresh), TRUE);
  }
  report_.FontChanged();
  // The old font is deleted only after every control holds the new one.
  if (font_) DeleteObject(font_);
  font_ = fresh;
}

void Form1::LayOut() {
  HWND labels[] = {Label2, Label1, Label3};
  // 1440 twips to the inch: at 144 DPI, 720 twips gives 72 pixels.
  const FormRects f =
      LayOutForm([&](int twips) { return MulDiv(twips, static_cast<int>(dpi_), 1440); },
                 [&](FormLabel which, int width) {
                   // `labels` is indexed by FormLabel's value, so its order must follow that enum.
                   const int needed = TextHeight(labels[static_cast<int>(which)], font_, width);
                   if (which != FormLabel::kLabel3) return needed;
                   // Label3's height only grows, as label3_height_ keeps the largest height
                   // measured.
                   label3_height_ = std::max(label3_height_, needed);
                   return label3_height_;
                 },
                 label3_wide_);
  auto set = [](HWND w, const Rect& r) { MoveWindow(w, r.left, r.top, r.width, r.height, TRUE); };
  set(Label2, f.label2);
  set(Label1, f.label1);
  set(Label3, f.label3);
  set(txtResult, f.result);

  RECT frame{0, 0, f.client_width, f.client_height};
  // Turns the client size into a frame size, caption included, for this DPI.
  AdjustWindowRectExForDpi(&frame, kStyle, FALSE, kExStyle, dpi_);
  SetWindowPos(hwnd_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form1::DropData(IDataObject* data) {
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (data && SUCCEEDED(data->GetData(&format, &medium))) {
    StartDrop(DropOfHdrop(static_cast<HDROP>(medium.hGlobal)));
    // Released only after the drop has been built from the file list.
    ReleaseStgMedium(&medium);
  } else {
    StartDrop(PathDrop());  // not files: the report box is cleared
  }
}

void Form1::DropFiles(HDROP drop) {
  // DragFinish frees the handle whether the drop was taken or refused.
  if (!Busy()) StartDrop(DropOfHdrop(drop));  // during a run: refused
  DragFinish(drop);
}

void Form1::ShowLabel3(const NativeString& text) {
  SetWindowTextW(Label3, text.c_str());
  // Once Label3 has shown text, LayOut is told so and redone for its height.
  label3_wide_ = true;
  LayOut();
}

void Form1::SetBoxText(const NativeString& text) {
  // Progress is polled every 150 ms; an unchanged text leaves the box alone.
  if (text == box_text_) return;
  box_text_ = text;
  report_.ShowText(text);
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
  // Setting the same timer id again replaces it, so there is never more than one timer.
  SetTimer(hwnd_, kProgressTimer, kProgressMs, nullptr);
}

void Form1::StopPolling() {
  KillTimer(hwnd_, kProgressTimer);
}

void Form1::ShowProgress(const NativeString& text, const RunCounts& counts, bool stopping) {
  SetBoxText(text);
  taskbar_.Show(hwnd_, counts, stopping);
}

void Form1::ShowReport(std::shared_ptr<const RunReport> report) {
  taskbar_.Clear(hwnd_);
  // The list asks for the rows on screen only: the report is there at once.
  report_.ShowReport(std::move(report));
  // Cleared so the next run's first progress is shown, even if it equals the last one shown.
  box_text_.clear();
  // The session is told last, once the list holds the report.
  session_.ReportShown();
}

}  // namespace tavrel
