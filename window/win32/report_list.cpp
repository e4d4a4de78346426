/*
 * Drives a virtual, owner-data list view that shows either a shared RunReport or lines of plain
 * text, and keeps the selection itself in RowRanges instead of in the control. ListProc, the
 * subclass procedure, takes the keys, mouse presses, drags, timers and some list messages and
 * routes them to HandleKey, Press, DragTo and the copy methods. The parent forwards WM_NOTIFY to
 * Notify, which supplies the text and selection state and draws selected or over-long rows.
 * ShowReport and ShowText replace the content, and SetRows resets the selection, focus and anchor.
 * Large report copies run a slice per timer tick.
 */
#include "report_list.h"

#include <algorithm>
#include <climits>

#include "clipboard_open.h"

namespace tavrel {
namespace {

// Identifies this subclass to SetWindowSubclass and RemoveWindowSubclass; kCopyCommand is the id
// the context menu returns for its one item.
constexpr UINT_PTR kSubclassId = 0x7265;  // the list's own keys and menu
constexpr UINT kCopyCommand = 1;
// A list view asks for a row's text, and draws it, in a buffer of this many
// characters: longer rows are drawn here.
constexpr std::size_t kShownChars = 259;

// Clamps a size to INT_MAX for the control's int counts and lengths, so a huge count stays
// positive instead of wrapping.
int AsInt(std::size_t n) {
  return static_cast<int>(std::min<std::size_t>(n, INT_MAX));
}

// The high bit of GetKeyState is set while the key is held.
bool Down(int key) {
  return (GetKeyState(key) & 0x8000) != 0;
}

}  // namespace

HWND ReportList::Create(HWND parent, HINSTANCE instance) {
  list_ = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_HSCROLL | WS_VSCROLL |
                              LVS_REPORT | LVS_OWNERDATA | LVS_NOCOLUMNHEADER | LVS_SHOWSELALWAYS,
                          0, 0, 0, 0, parent, nullptr, instance, nullptr);
  if (!list_) return nullptr;
  ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  // The read-only report looks like part of the window.
  ListView_SetBkColor(list_, GetSysColor(COLOR_BTNFACE));
  ListView_SetTextBkColor(list_, GetSysColor(COLOR_BTNFACE));
  // The single column starts at width 0, and SizeColumn widens it later; with LVS_OWNERDATA the
  // list asks Notify for each row's text instead of storing it.
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH;
  column.cx = 0;
  ListView_InsertColumn(list_, 0, &column);
  // The list asks which rows are selected (for screen readers and its own
  // drawing) instead of keeping them.
  ListView_SetCallbackMask(list_, LVIS_SELECTED);
  // The subclass carries `this`, so this object has to stay alive until WM_NCDESTROY removes the
  // subclass.
  SetWindowSubclass(list_, ListProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
  return list_;
}

std::size_t ReportList::Rows() const {
  // A report, when there is one, comes first; ShowReport clears lines_ when it shows one.
  return report_ ? report_->Rows() : lines_.size();
}

NativeString ReportList::Line(std::size_t row) const {
  // Without a report, a row past the end gives an empty line.
  if (!report_) return row < lines_.size() ? lines_[row] : NativeString();
  // A report's line may end in its line break; trailing CR and LF are stripped, so "abc\r\n" shows
  // as "abc".
  NativeString line = report_->Line(row);
  while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
  return line;
}

// Each new row count drops the selection, focus, anchor and any drag, scrolls back to the top and
// measures the column again.
void ReportList::SetRows(std::size_t rows) {
  ListView_SetItemCountEx(list_, AsInt(rows), 0);
  selected_.Clear();
  focus_ = anchor_ = 0;
  dragging_ = false;
  // Row 0 exists only when rows > 0.
  if (rows > 0) ListView_EnsureVisible(list_, 0, FALSE);
  SizeColumn();
  InvalidateRect(list_, nullptr, TRUE);
}

void ReportList::ShowReport(std::shared_ptr<const RunReport> report) {
  // The old rows go first, so no selection of theirs is kept.
  ListView_SetItemCountEx(list_, 0, 0);
  lines_.clear();
  report_ = std::move(report);
  // A null report shows no rows.
  SetRows(report_ ? report_->Rows() : 0);
}

void ReportList::ShowText(const NativeString& text) {
  std::vector<NativeString> lines;
  // Splits on CR LF: "a\r\nb" gives "a" and "b", a trailing CR LF adds no empty line, and empty
  // text gives no rows; when no CR LF is left, at = end + 2 passes the end and the loop stops.
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find(L"\r\n", at);
    if (end == NativeString::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  // The same text again on the text view changes nothing, so repeated progress updates keep the
  // selection and cost no redraw.
  if (!report_ && lines == lines_) return;
  // same_count is decided before report_ is reset, so switching from a report to text always takes
  // the full reset.
  const bool same_count = !report_ && lines.size() == lines_.size();
  report_.reset();
  lines_ = std::move(lines);
  if (same_count) {
    // Progress: the same rows with new text.
    SizeColumn();
    InvalidateRect(list_, nullptr, TRUE);
    return;
  }
  // The count drops to zero first, so SetRows starts from an empty list.
  ListView_SetItemCountEx(list_, 0, 0);
  SetRows(lines_.size());
}

// Picks the row with the most characters, not the most pixels, and ties keep the earliest row;
// with no lines it returns 0, so SizeColumn checks Rows() first.
std::size_t ReportList::WidestRow() const {
  if (report_) return report_->WidestRow();
  std::size_t widest = 0;
  for (std::size_t i = 1; i < lines_.size(); ++i) {
    if (lines_[i].size() > lines_[widest].size()) widest = i;
  }
  return widest;
}

// The column is as wide as the widest row's text in the list's font, plus a label's margins; an
// empty list gets width 0.
void ReportList::SizeColumn() {
  if (!list_) return;
  int width = 0;
  if (Rows() > 0) {
    const NativeString line = Line(WidestRow());
    HDC dc = GetDC(list_);
    // The list's font has to be selected for the measure to match what the list draws; the old
    // object goes back in before the DC is released.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(list_, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(dc, line.c_str(), AsInt(line.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(list_, dc);
    // The list's margins either side of a label.
    width = size.cx + 4 * GetSystemMetrics(SM_CXEDGE) + 8;
  }
  ListView_SetColumnWidth(list_, 0, width);
}

bool ReportList::Notify(const NMHDR& header, LRESULT& result) {
  if (header.hwndFrom != list_) return false;
  switch (header.code) {
    case LVN_GETDISPINFOW: {
      // The list expects the NMLVDISPINFOW's item to be filled in place, hence the casts away from
      // the const header.
      LVITEMW& item = reinterpret_cast<NMLVDISPINFOW&>(const_cast<NMHDR&>(header)).item;
      // The callback mask set in Create makes the list ask for LVIS_SELECTED here, and selected_
      // gives the answer.
      if ((item.mask & LVIF_STATE) && (item.stateMask & LVIS_SELECTED)) {
        item.state &= ~static_cast<UINT>(LVIS_SELECTED);
        if (item.iItem >= 0 && selected_.Contains(static_cast<std::size_t>(item.iItem))) {
          item.state |= LVIS_SELECTED;
        }
      }
      // The line is cut to cchTextMax - 1 characters plus a terminator: a 300-character line with
      // cchTextMax 260 hands over 259.
      if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0) {
        buffer_ = Line(static_cast<std::size_t>(item.iItem));
        const std::size_t n =
            std::min(buffer_.size(), static_cast<std::size_t>(item.cchTextMax) - 1);
        std::copy_n(buffer_.data(), n, item.pszText);
        item.pszText[n] = L'\0';
      }
      result = 0;
      return true;
    }
    case NM_CUSTOMDRAW:
      result = CDRF_DODEFAULT;
      {
        auto& draw = reinterpret_cast<NMLVCUSTOMDRAW&>(const_cast<NMHDR&>(header));
        // Asking for item notifications at prepaint is what brings CDDS_ITEMPREPAINT, and so
        // DrawRow, for each row.
        if (draw.nmcd.dwDrawStage == CDDS_PREPAINT) {
          result = CDRF_NOTIFYITEMDRAW;
        } else if (draw.nmcd.dwDrawStage == CDDS_ITEMPREPAINT && DrawRow(draw)) {
          // DrawRow painted the row, so the list draws nothing more for it.
          result = CDRF_SKIPDEFAULT;
        }
      }
      return true;
    default:
      return false;
  }
}

// As the list draws a row, in the colours of a selected one where it is.
bool ReportList::DrawRow(NMLVCUSTOMDRAW& draw) {
  // Unselected rows of at most kShownChars characters are left to the list; the others are painted
  // here with their whole line, which the list's own drawing would cut at its buffer.
  const auto row = static_cast<std::size_t>(draw.nmcd.dwItemSpec);
  const bool selected = selected_.Contains(row);
  const NativeString line = Line(row);
  if (!selected && line.size() <= kShownChars) return false;
  RECT r{};
  ListView_GetItemRect(list_, static_cast<int>(row), &r, LVIR_BOUNDS);
  const bool focus = GetFocus() == list_;
  HDC dc = draw.nmcd.hdc;
  // Selected rows take the highlight colours while the list has the focus and a shadow colour
  // without it; unselected ones keep the button face set as the background in Create.
  const int back = selected ? (focus ? COLOR_HIGHLIGHT : COLOR_BTNSHADOW) : COLOR_BTNFACE;
  FillRect(dc, &r, GetSysColorBrush(back));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(selected && focus ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  RECT text = r;
  // Indents the text by a label's left margin.
  text.left += 2 * GetSystemMetrics(SM_CXEDGE) + 2;
  DrawTextW(dc, line.c_str(), AsInt(line.size()), &text,
            DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER | DT_LEFT);
  // The focus rectangle goes only on the focused row, and only while the list has the keyboard
  // focus.
  if (focus && row == focus_) DrawFocusRect(dc, &r);
  return true;
}

ReportCopy::Ranges ReportList::SelectedRanges() const {
  // Turns the map of first-to-last pairs into ReportCopy's ranges, in ascending order.
  return {selected_.Ranges().begin(), selected_.Ranges().end()};
}

NativeString ReportList::SelectedText() const {
  // From the run's own storage: whole lines, a range at a time.
  if (report_) return ReportCopy(report_, SelectedRanges()).All();
  // Text view: each selected row followed by CR LF, skipping rows past the end of lines_.
  NativeString text;
  for (const auto& [first, last] : selected_.Ranges()) {
    for (std::size_t row = first; row <= last && row < lines_.size(); ++row) {
      text += lines_[row];
      text += L"\r\n";
    }
  }
  return text;
}

void ReportList::CopySelection() {
  // Only a report selection bigger than a slice goes through the timer; text views and small
  // selections are copied at once. A new copy replaces one under way and starts copied_ over.
  if (report_ && selected_.Count() > ReportCopy::kSliceRows) {
    // A slice a timer tick: the window goes on answering meanwhile.
    copying_.emplace(report_, SelectedRanges());
    copied_.clear();
    // Each tick reaches CopyStep through ListProc's WM_TIMER.
    SetTimer(list_, kCopyTimer, USER_TIMER_MINIMUM, nullptr);
    return;
  }
  PutOnClipboard(SelectedText());
}

void ReportList::CopyStep() {
  // Step adds a slice to copied_; false means more remains, so the timer keeps ticking. Once it
  // returns true, or with no copy under way, the timer stops.
  if (copying_ && !copying_->Step(copied_)) return;
  KillTimer(list_, kCopyTimer);
  // A tick with no copy under way only stops the timer.
  if (!copying_) return;
  copying_.reset();
  PutOnClipboard(copied_);
  // Swapping with an empty string frees the copied text's memory, which clear() would keep.
  NativeString().swap(copied_);
}

void ReportList::PutOnClipboard(const NativeString& text) const {
  // Empty text leaves the clipboard untouched, and so does failing to open it.
  if (text.empty() || !OpenClipboardSoon(list_)) return;
  EmptyClipboard();
  // The size counts the terminating null: "ab" takes 3 wide characters, 6 bytes.
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    if (void* to = GlobalLock(memory)) {
      std::copy_n(text.c_str(), text.size() + 1, static_cast<wchar_t*>(to));
      GlobalUnlock(memory);
      // Once SetClipboardData succeeds the clipboard owns the memory; if it fails, the memory is
      // freed here.
      if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);
    } else {
      GlobalFree(memory);
    }
  }
  CloseClipboard();
}

void ReportList::Redraw() {
  // The background is not erased; the rows are painted over it.
  InvalidateRect(list_, nullptr, FALSE);
}

void ReportList::Focus(std::size_t row) {
  focus_ = row;
  // The list holds only the focus state, for itself and screen readers; the selection stays in
  // selected_.
  ListView_SetItemState(list_, static_cast<int>(row), LVIS_FOCUSED, LVIS_FOCUSED);
}

void ReportList::MoveTo(std::size_t row, bool shift, bool ctrl) {
  // With Shift the anchor-to-row range replaces the selection and the anchor stays; with Ctrl only
  // the focus moves; otherwise the row alone is selected and becomes the anchor.
  if (shift) {
    selected_.Set(std::min(anchor_, row), std::max(anchor_, row));
  } else if (!ctrl) {
    selected_.Set(row, row);
    anchor_ = row;
  }
  Focus(row);
  ListView_EnsureVisible(list_, static_cast<int>(row), FALSE);
  Redraw();
}

int ReportList::RowAt(POINT at) const {
  // Rows are all as high as the first on screen: no need to ask the list.
  const int top = ListView_GetTopIndex(list_);
  RECT r{};
  // No rows, no rect for the top row, a zero height or a point above the first visible row all
  // give -1.
  if (Rows() == 0 || !ListView_GetItemRect(list_, top, &r, LVIR_BOUNDS) || r.bottom <= r.top ||
      at.y < r.top) {
    return -1;
  }
  const std::size_t row =
      static_cast<std::size_t>(top) + static_cast<std::size_t>((at.y - r.top) / (r.bottom - r.top));
  // A point below the last row gives -1.
  return row < Rows() ? static_cast<int>(row) : -1;
}

void ReportList::Press(POINT at, bool shift, bool ctrl, bool right) {
  // Takes the keyboard focus as the list's own click would, since ListProc keeps the button
  // message from the list.
  SetFocus(list_);
  const int hit = RowAt(at);
  if (hit < 0) {
    // Below the last row: a plain click selects nothing.
    if (!right && !shift && !ctrl && !selected_.Empty()) {
      selected_.Clear();
      Redraw();
    }
    return;
  }
  const auto row = static_cast<std::size_t>(hit);
  if (right) {
    // The menu is for what is selected: a row outside it is selected alone.
    if (!selected_.Contains(row)) {
      selected_.Set(row, row);
      anchor_ = row;
    }
  } else if (shift) {
    // Shift makes the anchor-to-row range the selection, and Ctrl+Shift adds it to the selection;
    // the anchor stays either way.
    if (!ctrl) selected_.Clear();
    selected_.Add(std::min(anchor_, row), std::max(anchor_, row));
  } else if (ctrl) {
    // Ctrl alone toggles the row and makes it the new anchor.
    selected_.Toggle(row);
    anchor_ = row;
  } else {
    selected_.Set(row, row);
    anchor_ = row;
  }
  Focus(row);
  Redraw();
  // Plain and Shift left presses start a drag and capture the mouse, so moves outside the list
  // still arrive.
  if (!right && !ctrl) {
    dragging_ = true;
    SetCapture(list_);
  }
}

void ReportList::DragTo(POINT at) {
  const std::size_t rows = Rows();
  if (rows == 0) return;
  RECT client{};
  GetClientRect(list_, &client);
  // The visible top row and the page length, at least 1, decide which row a drag outside the list
  // reaches.
  const auto top = static_cast<std::size_t>(std::max(0, ListView_GetTopIndex(list_)));
  const auto page = static_cast<std::size_t>(std::max(1, ListView_GetCountPerPage(list_)));
  drag_at_ = at;
  const bool outside = at.y < client.top || at.y >= client.bottom;
  // Outside the client area, a 50 ms timer keeps calling DragTo with drag_at_, so the list keeps
  // scrolling while the pointer stands still.
  if (outside) {
    SetTimer(list_, kDragScrollTimer, 50, nullptr);
  } else {
    KillTimer(list_, kDragScrollTimer);
  }
  std::size_t row = 0;
  if (at.y < client.top) {
    row = top > 0 ? top - 1 : 0;  // above the list: it scrolls up a row
  } else if (at.y >= client.bottom) {
    // For example, top 100, a page of 20 and 500 rows give row 120, one past the visible page.
    row = std::min(top + page, rows - 1);  // below: down a row
  } else {
    const int hit = RowAt(at);
    // Inside the list but below the last row, the drag reaches the last row.
    row = hit >= 0 ? static_cast<std::size_t>(hit) : rows - 1;
  }
  // As Shift with a key: the selection runs from the anchor.
  if (row != focus_) MoveTo(row, true, false);
}

void ReportList::EndDrag() {
  // Called on a button release or a lost capture; the scroll timer is stopped whether or not it
  // was set.
  dragging_ = false;
  KillTimer(list_, kDragScrollTimer);
}

LRESULT ReportList::HandleKey(WPARAM key, LPARAM) {
  const std::size_t rows = Rows();
  // Modifiers are read from the key state as this message is processed.
  const bool ctrl = Down(VK_CONTROL);
  const bool shift = Down(VK_SHIFT);
  if (ctrl && key == 'A') {
    // Ctrl+A selects every row as a single range, or nothing when there are no rows.
    if (rows > 0) selected_.Set(0, rows - 1);
    Redraw();
    return 0;
  }
  if (ctrl && (key == 'C' || key == VK_INSERT)) {
    CopySelection();
    return 0;
  }
  if (key == VK_LEFT || key == VK_RIGHT) {
    // Sideways along long rows, as the list would; it would move the selection too.
    SendMessageW(list_, WM_HSCROLL, key == VK_LEFT ? SB_LINELEFT : SB_LINERIGHT, 0);
    return 0;
  }
  // With no rows, Space is still kept from the list, and other keys go to it.
  if (rows == 0) return key == VK_SPACE ? 0 : -1;
  // The focus is clamped to the last row.
  const std::size_t at = std::min(focus_, rows - 1);
  if (key == VK_SPACE) {
    // Space selects the focused row alone, or toggles it with Ctrl; either way it becomes the
    // anchor.
    if (ctrl) {
      selected_.Toggle(at);
    } else {
      selected_.Set(at, at);
    }
    anchor_ = at;
    Focus(at);
    Redraw();
    return 0;
  }
  const auto page = static_cast<std::size_t>(std::max(1, ListView_GetCountPerPage(list_)));
  std::size_t to = at;
  switch (key) {
    case VK_UP:
      to = at > 0 ? at - 1 : 0;
      break;
    case VK_DOWN:
      to = std::min(at + 1, rows - 1);
      break;
    case VK_PRIOR:
      // Page Up: from 30 with a page of 20 the focus goes to 10, and from 15 it stops at 0.
      to = at > page ? at - page : 0;
      break;
    case VK_NEXT:
      to = std::min(at + page, rows - 1);
      break;
    case VK_HOME:
      to = 0;
      break;
    case VK_END:
      to = rows - 1;
      break;
    default:
      return -1;  // not ours
  }
  MoveTo(to, shift, ctrl);
  return 0;
}

LRESULT CALLBACK ReportList::ListProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                      DWORD_PTR data) {
  // data is the ReportList pointer given to SetWindowSubclass in Create.
  auto* self = reinterpret_cast<ReportList*>(data);
  // Mouse coordinates in lparam are signed 16-bit values; the cast through short keeps a captured
  // pointer left of or above the list negative.
  const POINT at{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
  switch (msg) {
    case WM_KEYDOWN:
      // A key that HandleKey answers with 0 is kept from the list; -1 lets the list handle it.
      if (self->HandleKey(wparam, lparam) == 0) return 0;
      break;
    // The list's own handling of the buttons selects rows: never let it.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      // Double-clicks count as presses too, so the list gets none of these button messages.
      self->Press(at, (wparam & MK_SHIFT) != 0, (wparam & MK_CONTROL) != 0,
                  msg == WM_RBUTTONDOWN || msg == WM_RBUTTONDBLCLK);
      return 0;
    case WM_MOUSEMOVE:
      if (!self->dragging_) break;
      self->DragTo(at);
      return 0;
    case WM_TIMER:
      if (wparam == kCopyTimer) {
        self->CopyStep();
        return 0;
      }
      // Other timer ids belong to the list and pass on to it.
      if (wparam != kDragScrollTimer) break;  // the list's own
      if (self->dragging_) {
        self->DragTo(self->drag_at_);
      } else {
        // A scroll tick after the drag has ended only stops the timer.
        KillTimer(hwnd, kDragScrollTimer);
      }
      return 0;
    case WM_LBUTTONUP:
      // A release without a drag is kept from the list as well.
      if (self->dragging_) {
        self->EndDrag();
        ReleaseCapture();
      }
      return 0;
    case WM_CAPTURECHANGED:
      // Losing the capture ends the drag, and the message still goes on to the list.
      self->EndDrag();
      break;
    case WM_RBUTTONUP: {
      // Releasing the right button opens the context menu at the pointer, in screen coordinates.
      POINT screen = at;
      ClientToScreen(hwnd, &screen);
      SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd),
                   MAKELPARAM(screen.x, screen.y));
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      // Selected rows change colour with the focus.
      const LRESULT result = DefSubclassProc(hwnd, msg, wparam, lparam);
      self->Redraw();
      return result;
    }
    // Answered from the ranges: the list would ask for every row's state,
    // a million notifications for a screen reader's one question.
    case LVM_GETSELECTEDCOUNT:
      // Clamped so the answer never exceeds the rows the list holds.
      return static_cast<LRESULT>(std::min(self->selected_.Count(), self->Rows()));
    case LVM_GETNEXTITEM:
      if (lparam == LVNI_SELECTED) {
        // A start of -1 searches from row 0, and any other start searches from the row after it;
        // no selected row there, or one past the last row, gives -1.
        const auto start = static_cast<int>(wparam);
        const auto next =
            self->selected_.FirstFrom(start < 0 ? 0 : static_cast<std::size_t>(start) + 1);
        return next && *next < self->Rows() ? static_cast<LRESULT>(*next) : -1;
      }
      break;
    case WM_CHAR:
      return 0;  // no search by typing: the report is not a list to pick from
    case WM_SETTEXT:
      // The box's text, as a text box would take it: a line per row.
      self->ShowText(lparam ? reinterpret_cast<const wchar_t*>(lparam) : L"");
      return TRUE;
    case WM_CONTEXTMENU: {
      POINT where = at;
      // An lparam of -1 marks a menu opened from the keyboard, placed at the bottom left of the
      // focused row.
      if (lparam == -1) {  // from the keyboard: at the focused row
        RECT r{};
        ListView_GetItemRect(hwnd, static_cast<int>(self->focus_), &r, LVIR_BOUNDS);
        where = {r.left, r.bottom};
        ClientToScreen(hwnd, &where);
      }
      HMENU menu = CreatePopupMenu();
      // With nothing selected the copy item is greyed.
      const UINT state = self->selected_.Empty() ? MF_GRAYED : MF_ENABLED;
      AppendMenuW(menu, MF_STRING | state, kCopyCommand, L"复制");
      const auto chosen =
          static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY,
                                           where.x, where.y, 0, hwnd, nullptr));
      DestroyMenu(menu);
      if (chosen == kCopyCommand) self->CopySelection();
      return 0;
    }
    case WM_NCDESTROY:
      // The subclass is removed on the window's last message, before the default handling runs.
      RemoveWindowSubclass(hwnd, ListProc, kSubclassId);
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, msg, wparam, lparam);
}

}  // namespace tavrel
