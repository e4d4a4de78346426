#include "report_list.h"

#include <algorithm>
#include <climits>

namespace tavrel {
namespace {

constexpr UINT_PTR kSubclassId = 0x7265;  // the list's own keys and menu
constexpr UINT kCopyCommand = 1;
// A list view asks for a row's text, and draws it, in a buffer of this many
// characters: longer rows are drawn here.
constexpr std::size_t kShownChars = 259;
// Deselecting rows one by one beats the list's own "every row" beyond this.
constexpr std::size_t kDeselectOneByOne = 4096;

int AsInt(std::size_t n) {
  return static_cast<int>(std::min<std::size_t>(n, INT_MAX));
}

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
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH;
  column.cx = 0;
  ListView_InsertColumn(list_, 0, &column);
  SetWindowSubclass(list_, ListProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
  return list_;
}

std::size_t ReportList::Rows() const {
  return report_ ? report_->Rows() : lines_.size();
}

NativeString ReportList::Line(std::size_t row) const {
  if (!report_) return row < lines_.size() ? lines_[row] : NativeString();
  NativeString line = report_->Line(row);
  while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
  return line;
}

void ReportList::SetRows(std::size_t rows) {
  ListView_SetItemCountEx(list_, AsInt(rows), 0);
  anchor_ = 0;
  if (rows > 0) ListView_EnsureVisible(list_, 0, FALSE);
  SizeColumn();
  InvalidateRect(list_, nullptr, TRUE);
}

void ReportList::ShowReport(std::shared_ptr<const RunReport> report) {
  // The old rows go first, so no selection of theirs is kept.
  ListView_SetItemCountEx(list_, 0, 0);
  lines_.clear();
  report_ = std::move(report);
  SetRows(report_ ? report_->Rows() : 0);
}

void ReportList::ShowText(const NativeString& text) {
  std::vector<NativeString> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find(L"\r\n", at);
    if (end == NativeString::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  if (!report_ && lines == lines_) return;
  const bool same_count = !report_ && lines.size() == lines_.size();
  report_.reset();
  lines_ = std::move(lines);
  if (same_count) {
    // Progress: the same rows with new text.
    SizeColumn();
    InvalidateRect(list_, nullptr, TRUE);
    return;
  }
  ListView_SetItemCountEx(list_, 0, 0);
  SetRows(lines_.size());
}

std::size_t ReportList::WidestRow() const {
  if (report_) return report_->WidestRow();
  std::size_t widest = 0;
  for (std::size_t i = 1; i < lines_.size(); ++i) {
    if (lines_[i].size() > lines_[widest].size()) widest = i;
  }
  return widest;
}

void ReportList::SizeColumn() {
  if (!list_) return;
  int width = 0;
  if (Rows() > 0) {
    const NativeString line = Line(WidestRow());
    HDC dc = GetDC(list_);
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
      LVITEMW& item = reinterpret_cast<NMLVDISPINFOW&>(const_cast<NMHDR&>(header)).item;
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
        if (draw.nmcd.dwDrawStage == CDDS_PREPAINT) {
          result = CDRF_NOTIFYITEMDRAW;
        } else if (draw.nmcd.dwDrawStage == CDDS_ITEMPREPAINT && DrawLongRow(draw)) {
          result = CDRF_SKIPDEFAULT;
        }
      }
      return true;
    default:
      return false;
  }
}

// A row longer than the list can show, drawn whole: as the list draws a row.
bool ReportList::DrawLongRow(NMLVCUSTOMDRAW& draw) {
  const auto row = static_cast<std::size_t>(draw.nmcd.dwItemSpec);
  const NativeString line = Line(row);
  if (line.size() <= kShownChars) return false;
  RECT r{};
  ListView_GetItemRect(list_, static_cast<int>(row), &r, LVIR_BOUNDS);
  const bool selected = ListView_GetItemState(list_, static_cast<int>(row), LVIS_SELECTED) != 0;
  const bool focus = GetFocus() == list_;
  HDC dc = draw.nmcd.hdc;
  const int back = selected ? (focus ? COLOR_HIGHLIGHT : COLOR_BTNSHADOW) : COLOR_BTNFACE;
  FillRect(dc, &r, GetSysColorBrush(back));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(selected && focus ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  RECT text = r;
  text.left += 2 * GetSystemMetrics(SM_CXEDGE) + 2;
  DrawTextW(dc, line.c_str(), AsInt(line.size()), &text,
            DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER | DT_LEFT);
  if (focus && ListView_GetItemState(list_, static_cast<int>(row), LVIS_FOCUSED)) {
    DrawFocusRect(dc, &r);
  }
  return true;
}

NativeString ReportList::SelectedText() const {
  NativeString text;
  const auto selected = static_cast<std::size_t>(ListView_GetSelectedCount(list_));
  if (report_ && selected > 0 && selected == report_->Rows()) {
    // Every row (Ctrl+A): no need to ask the list row by row.
    text.reserve(selected * 64);
    report_->Write([&](NativeView piece) {
      text += piece;
      return true;
    });
    return text;
  }
  for (int row = ListView_GetNextItem(list_, -1, LVNI_SELECTED); row >= 0;
       row = ListView_GetNextItem(list_, row, LVNI_SELECTED)) {
    const auto r = static_cast<std::size_t>(row);
    if (report_) {
      report_->AppendLine(r, text);  // from the run's own storage: the whole line
    } else if (r < lines_.size()) {
      text += lines_[r];
      text += L"\r\n";
    }
  }
  return text;
}

void ReportList::CopySelection() const {
  const NativeString text = SelectedText();
  if (text.empty() || !OpenClipboard(list_)) return;
  EmptyClipboard();
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    if (void* to = GlobalLock(memory)) {
      std::copy_n(text.c_str(), text.size() + 1, static_cast<wchar_t*>(to));
      GlobalUnlock(memory);
      if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);
    } else {
      GlobalFree(memory);
    }
  }
  CloseClipboard();
}

void ReportList::SelectRange(std::size_t first, std::size_t last, bool selected) {
  for (std::size_t row = first; row <= last; ++row) {
    ListView_SetItemState(list_, static_cast<int>(row), selected ? LVIS_SELECTED : 0,
                          LVIS_SELECTED);
  }
}

void ReportList::MoveTo(std::size_t row, bool shift, bool ctrl) {
  const int focused = ListView_GetNextItem(list_, -1, LVNI_FOCUSED);
  if (!ctrl || shift) {
    // Deselect what is selected: one by one where it is the range the keys
    // or a click made, as the list's own way walks every row.
    const auto count = static_cast<std::size_t>(ListView_GetSelectedCount(list_));
    const int mark = ListView_GetSelectionMark(list_);
    const std::size_t from = static_cast<std::size_t>(std::max(0, std::min(mark, focused)));
    const std::size_t to = static_cast<std::size_t>(std::max(0, std::max(mark, focused)));
    if (count == 0) {
    } else if (mark >= 0 && focused >= 0 && count == to - from + 1 && count <= kDeselectOneByOne &&
               ListView_GetItemState(list_, static_cast<int>(from), LVIS_SELECTED) &&
               ListView_GetItemState(list_, static_cast<int>(to), LVIS_SELECTED)) {
      SelectRange(from, to, false);
    } else {
      ListView_SetItemState(list_, -1, 0, LVIS_SELECTED);
    }
  }
  if (shift) {
    const int mark = ListView_GetSelectionMark(list_);
    const std::size_t anchor = mark >= 0 ? static_cast<std::size_t>(mark) : row;
    SelectRange(std::min(anchor, row), std::max(anchor, row), true);
    ListView_SetSelectionMark(list_, static_cast<int>(anchor));
  } else if (!ctrl) {
    ListView_SetItemState(list_, static_cast<int>(row), LVIS_SELECTED, LVIS_SELECTED);
    ListView_SetSelectionMark(list_, static_cast<int>(row));
  }
  ListView_SetItemState(list_, static_cast<int>(row), LVIS_FOCUSED, LVIS_FOCUSED);
  ListView_EnsureVisible(list_, static_cast<int>(row), FALSE);
}

LRESULT ReportList::HandleKey(WPARAM key, LPARAM) {
  const std::size_t rows = Rows();
  const bool ctrl = Down(VK_CONTROL);
  const bool shift = Down(VK_SHIFT);
  if (ctrl && key == 'A') {
    ListView_SetItemState(list_, -1, LVIS_SELECTED, LVIS_SELECTED);
    return 0;
  }
  if (ctrl && (key == 'C' || key == VK_INSERT)) {
    CopySelection();
    return 0;
  }
  if (rows == 0) return 0;
  const int focused = ListView_GetNextItem(list_, -1, LVNI_FOCUSED);
  const std::size_t at = focused >= 0 ? static_cast<std::size_t>(focused) : 0;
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
  auto* self = reinterpret_cast<ReportList*>(data);
  switch (msg) {
    case WM_KEYDOWN:
      if (self->HandleKey(wparam, lparam) == 0) return 0;
      break;
    case WM_CHAR:
      return 0;  // no search by typing: the report is not a list to pick from
    case WM_SETTEXT:
      // The box's text, as a text box would take it: a line per row.
      self->ShowText(lparam ? reinterpret_cast<const wchar_t*>(lparam) : L"");
      return TRUE;
    case WM_CONTEXTMENU: {
      POINT at{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
      if (lparam == -1) {  // from the keyboard: at the focused row
        RECT r{};
        const int row = std::max(0, ListView_GetNextItem(hwnd, -1, LVNI_FOCUSED));
        ListView_GetItemRect(hwnd, row, &r, LVIR_BOUNDS);
        at = {r.left, r.bottom};
        ClientToScreen(hwnd, &at);
      }
      HMENU menu = CreatePopupMenu();
      const UINT state = ListView_GetSelectedCount(hwnd) > 0 ? MF_ENABLED : MF_GRAYED;
      AppendMenuW(menu, MF_STRING | state, kCopyCommand, L"复制");
      const auto chosen = static_cast<UINT>(TrackPopupMenu(
          menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, hwnd, nullptr));
      DestroyMenu(menu);
      if (chosen == kCopyCommand) self->CopySelection();
      return 0;
    }
    case WM_NCDESTROY:
      RemoveWindowSubclass(hwnd, ListProc, kSubclassId);
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, msg, wparam, lparam);
}

}  // namespace tavrel
