// The report list's selection, kept as ranges of rows: clicks, Shift and Ctrl
// ranges, drags and keys select the rows whose lines are then copied, on a
// small report and on one of 200,000 rows; the list itself reads each row's
// state from the ranges (as a screen reader asks it).
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "made_report.h"
#include "report_list.h"
#include "row_ranges.h"
#include "win_ui.h"

namespace tavrel::test {
namespace {

// Joins the ranges in the order Ranges() gives them as "first-last", or just "first" for a one-row
// range, separated by commas; no ranges give "". For example {5,7},{9,9} is written "5-7,9".
std::string Written(const RowRanges& ranges) {
  std::string text;
  for (const auto& [first, last] : ranges.Ranges()) {
    if (!text.empty()) text += ",";
    text += std::to_string(first);
    if (last != first) text += "-" + std::to_string(last);
  }
  return text;
}

// The steps share one RowRanges, so each expected text depends on every step before it. Ranges
// that overlap or touch merge: Add 8 to "5-7,9" gives "5-9". Toggling a row inside a range splits
// it: Toggle 4 in "1-8" gives "1-3,5-8", and toggling it again joins the two back.
TEST(RowRanges, RangesThatMeetOrTouchAreOneAndAToggledRowSplitsItsRange) {
  struct Step {
    char op;  // Set, Add, Toggle
    std::size_t first, last;
    const char* after;
  } steps[] = {
      {'A', 5, 7, "5-7"},      {'A', 9, 9, "5-7,9"},
      {'A', 8, 8, "5-9"},      {'A', 0, 3, "0-3,5-9"},
      {'A', 4, 4, "0-9"},      {'A', 2, 6, "0-9"},
      {'T', 0, 0, "1-9"},      {'T', 9, 9, "1-8"},
      {'T', 4, 4, "1-3,5-8"},  {'T', 4, 4, "1-8"},
      {'T', 20, 20, "1-8,20"}, {'T', 10, 10, "1-8,10,20"},
      {'A', 9, 19, "1-20"},    {'A', 30, 40, "1-20,30-40"},
      {'A', 0, 50, "0-50"},    {'S', 3, 3, "3"},
      {'T', 3, 3, ""},         {'T', 0, 0, "0"},
  };
  RowRanges ranges;
  for (const Step& s : steps) {
    // For 'T' only `first` is used; the table repeats it as `last` so the trace line reads the
    // same for every op.
    if (s.op == 'S') ranges.Set(s.first, s.last);
    if (s.op == 'A') ranges.Add(s.first, s.last);
    if (s.op == 'T') ranges.Toggle(s.first);
    // The trace is opened after the op, so a failed check names the step that produced the state.
    SCOPED_TRACE(std::string(1, s.op) + " " + std::to_string(s.first) + " " +
                 std::to_string(s.last));
    ASSERT_EQ(Written(ranges), s.after);
    std::size_t count = 0;
    std::optional<std::size_t> next;  // the first row in after the row below
    // Rows are walked downward from 59, which is past every row the table uses (the largest is
    // 50). Going down means `next` always holds the lowest row in a range at or above `row`, which
    // is what FirstFrom(row) must return. With "5-7,9" that is 9 at row 8, 7 at row 7 and 5 at row
    // 4.
    for (std::size_t row = 60; row-- > 0;) {
      bool in = false;
      for (const auto& [first, last] : ranges.Ranges()) in = in || (first <= row && row <= last);
      EXPECT_EQ(ranges.Contains(row), in) << row;
      if (in) next = row;
      EXPECT_EQ(ranges.FirstFrom(row), next) << row;
      count += in;
    }
    EXPECT_EQ(ranges.Count(), count);
    EXPECT_EQ(ranges.Empty(), count == 0);
  }
}

// HostProc is a plain window procedure with no object behind it, so the fixture's list is reached
// through this pointer. It is set before the list is created and cleared after the host is
// destroyed.
ReportList* the_list = nullptr;

// Each WM_NOTIFY goes to the list first. When Notify claims it, the result that Notify wrote is
// returned; any other message, or any notification it does not take, gets the default processing.
LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NOTIFY && the_list) {
    LRESULT result = 0;
    if (the_list->Notify(*reinterpret_cast<const NMHDR*>(lparam), result)) return result;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

class Win32ReportList : public testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = HostProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ReportListHost";
    // From the second test on, registration fails because the class already exists, and the class
    // registered first, with the same procedure, is used.
    RegisterClassW(&wc);
    host_ = CreateWindowExW(0, L"ReportListHost", L"report", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                            360, 320, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_TRUE(host_);
    // Set before Create, so any notification sent while the list is being made already reaches
    // Notify.
    the_list = &list_;
    list = list_.Create(host_, wc.hInstance);
    ASSERT_TRUE(list);
    // Fixed geometry and font: RowPoint, the page count and the drawn colours all depend on the
    // list's size and row height.
    MoveWindow(list, 8, 96, 321, 185, TRUE);
    SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)),
                 TRUE);
    ShowWindow(host_, SW_SHOWNORMAL);
    // The keys sent later and the highlight colour both need the list to hold the focus.
    SetFocus(list);
  }
  void TearDown() override {
    DestroyWindow(host_);
    the_list = nullptr;
  }

 public:  // for the steps of a table
  // These are public so that the table's steps, plain function pointers that take the fixture, can
  // call them.
  void Key(WPARAM key, std::initializer_list<int> held = {}) { SendKey(list, key, held); }
  LPARAM At(int row) { return RowPoint(list, row); }
  void Click(int row, WPARAM keys = 0) { ClickRow(list, row, keys); }

  // The text of `rows`, and the list says exactly those rows are selected.
  std::wstring Expected(const RunReport& report, const std::set<int>& rows) {
    std::wstring text;
    // The std::set is ordered, so the lines are joined in ascending row order, as a copy of the
    // selection yields them.
    for (int row : rows) text += report.Line(static_cast<std::size_t>(row));
    // Each row's state comes from the list view, which asks the list for it, so this checks the
    // ranges the way an outside reader sees them.
    for (int row = 0; row < ListView_GetItemCount(list); ++row) {
      EXPECT_EQ(ListView_GetItemState(list, row, LVIS_SELECTED) != 0, rows.count(row) > 0)
          << "row " << row;
    }
    EXPECT_EQ(ListView_GetSelectedCount(list), rows.size());
    std::set<int> listed;
    // Starting from -1, each call must return a later selected row. If a row comes back twice the
    // insert fails and the loop stops rather than spinning, and the set comparison below then
    // fails.
    for (int row = -1; (row = ListView_GetNextItem(list, row, LVNI_SELECTED)) >= 0;) {
      if (!listed.insert(row).second) break;  // not moving on
    }
    EXPECT_EQ(listed, rows) << "the selected rows, one after another";
    return text;
  }

  HWND list = nullptr;
  ReportList list_;

 private:
  HWND host_ = nullptr;
};

// The steps run in order on one 8-row report, each starting from the selection and focus the
// previous step left. Each step checks the copied text, every row's state and the focused row.
TEST_F(Win32ReportList, ClicksKeysAndDragsSelectTheRowsThatAreCopied) {
  const auto report = MadeReport(8);
  list_.ShowReport(report);
  ASSERT_EQ(ListView_GetItemCount(list), 8);
  struct Step {
    const char* what;
    void (*act)(Win32ReportList&);
    std::set<int> selected;
    int focus;
  } steps[] = {
      {"a click", [](Win32ReportList& t) { t.Click(1); }, {1}, 1},
      {"a Shift click", [](Win32ReportList& t) { t.Click(4, MK_SHIFT); }, {1, 2, 3, 4}, 4},
      {"a Ctrl click inside", [](Win32ReportList& t) { t.Click(2, MK_CONTROL); }, {1, 3, 4}, 2},
      {"a Ctrl click outside", [](Win32ReportList& t) { t.Click(6, MK_CONTROL); }, {1, 3, 4, 6}, 6},
      {"a Ctrl+Shift click adds the range",
       [](Win32ReportList& t) { t.Click(7, MK_CONTROL | MK_SHIFT); },
       {1, 3, 4, 6, 7},
       7},
      {"a drag",
       [](Win32ReportList& t) {
         // The press on row 2 anchors the drag. The moves over 3 and then 5 stretch the selection
         // to 2..5, and the release at 5 ends it, leaving the focus there.
         SendMessageW(t.list, WM_LBUTTONDOWN, MK_LBUTTON, t.At(2));
         SendMessageW(t.list, WM_MOUSEMOVE, MK_LBUTTON, t.At(3));
         SendMessageW(t.list, WM_MOUSEMOVE, MK_LBUTTON, t.At(5));
         SendMessageW(t.list, WM_LBUTTONUP, 0, t.At(5));
         SendMessageW(t.list, WM_MOUSEMOVE, 0, t.At(7));  // the button is up: nothing
       },
       {2, 3, 4, 5},
       5},
      {"Ctrl+Space", [](Win32ReportList& t) { t.Key(VK_SPACE, {VK_CONTROL}); }, {2, 3, 4}, 5},
      {"Ctrl+Down moves the focus only",
       [](Win32ReportList& t) { t.Key(VK_DOWN, {VK_CONTROL}); },
       {2, 3, 4},
       6},
      {"Down", [](Win32ReportList& t) { t.Key(VK_DOWN); }, {7}, 7},
      {"Shift+Up from the anchor", [](Win32ReportList& t) { t.Key(VK_UP, {VK_SHIFT}); }, {6, 7}, 6},
      {"Shift+Home",
       [](Win32ReportList& t) { t.Key(VK_HOME, {VK_SHIFT}); },
       {0, 1, 2, 3, 4, 5, 6, 7},
       0},
      {"a click below the last row",
       [](Win32ReportList& t) {
         RECT client{};
         GetClientRect(t.list, &client);
         // A point 2 px above the client area's bottom edge, which this step takes to lie below
         // the last row. Pressing there clears the selection, but the focus stays on row 0.
         SendMessageW(t.list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, client.bottom - 2));
         SendMessageW(t.list, WM_LBUTTONUP, 0, MAKELPARAM(5, client.bottom - 2));
       },
       {},
       0},
      {"Ctrl+A", [](Win32ReportList& t) { t.Key('A', {VK_CONTROL}); }, {0, 1, 2, 3, 4, 5, 6, 7}, 0},
      {"a right press on a selected row keeps the selection",
       [](Win32ReportList& t) { SendMessageW(t.list, WM_RBUTTONDOWN, MK_RBUTTON, t.At(3)); },
       {0, 1, 2, 3, 4, 5, 6, 7},
       3},
      {"Space", [](Win32ReportList& t) { t.Key(VK_SPACE); }, {3}, 3},
      {"a right press elsewhere selects that row alone",
       [](Win32ReportList& t) { SendMessageW(t.list, WM_RBUTTONDOWN, MK_RBUTTON, t.At(6)); },
       {6},
       6},
  };
  // A failure stops the table, because every later step's expectation assumes the state the
  // earlier steps built.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act(*this);
    EXPECT_EQ(list_.SelectedText(), Expected(*report, step.selected));
    EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_FOCUSED), step.focus);
    if (HasFailure()) return;
  }
}

// A drag held below the list scrolls it on and selects as it goes, until the
// pointer comes back in or the button is let go.
TEST_F(Win32ReportList, ADragHeldBelowTheListScrollsItOn) {
  const auto report = MadeReport(200);
  list_.ShowReport(report);
  // The number of rows fully shown; the wait below asks for the focus to get 5 rows past the first
  // page.
  const int page = ListView_GetCountPerPage(list);
  ASSERT_GT(page, 2);
  RECT client{};
  GetClientRect(list, &client);
  // 10 px below the client area, so the pointer is outside the list while the button is held.
  const LPARAM below = MAKELPARAM(5, client.bottom + 10);
  const auto focus = [&] { return ListView_GetNextItem(list, -1, LVNI_FOCUSED); };
  // KillTimer returns nonzero only if the timer existed, so this call both reports and stops the
  // timer. Each check therefore has to be made at a point where the timer should already be gone.
  const auto ticking = [&] { return KillTimer(list, ReportList::kDragScrollTimer) != FALSE; };
  std::set<int> rows;

  SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, At(1));
  SendMessageW(list, WM_MOUSEMOVE, MK_LBUTTON, below);
  // Only the dispatched WM_TIMER messages scroll the list, so the pump runs until the drag has
  // reached well past the first page.
  ASSERT_TRUE(PumpUntil([&] { return focus() >= page + 5; }));
  // Moving back over the focused row must stop the scrolling timer.
  SendMessageW(list, WM_MOUSEMOVE, MK_LBUTTON, At(focus()));
  EXPECT_FALSE(ticking()) << "back in the list";
  // The drag selects from its anchor, row 1, through the row it reached.
  for (int row = 1; row <= focus(); ++row) rows.insert(row);
  EXPECT_EQ(list_.SelectedText(), Expected(*report, rows));
  EXPECT_GT(ListView_GetTopIndex(list), 0);

  SendMessageW(list, WM_MOUSEMOVE, MK_LBUTTON, below);
  // The pointer goes below again, which could restart the timer, and then the button is released;
  // after the release no timer may remain.
  SendMessageW(list, WM_LBUTTONUP, 0, below);
  EXPECT_FALSE(ticking()) << "the button is up";
}

// The list draws what the ranges hold: selected rows in the highlight colour
// while it has the focus, in grey without it (as LVS_SHOWSELALWAYS shows them).
TEST_F(Win32ReportList, SelectedRowsAreDrawnHighlightedAndGreyWithoutTheFocus) {
  list_.ShowReport(MadeReport(4));
  Click(1);
  Click(2, MK_SHIFT);
  // The list is redrawn at once, then one pixel is read near the right end of the row's bounds,
  // where only the row's background shows.
  auto colour = [&](int row) {
    RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    RECT r{};
    ListView_GetItemRect(list, row, &r, LVIR_BOUNDS);
    HDC dc = GetDC(list);
    // Past the row's text, inside its focus rectangle.
    const COLORREF c = GetPixel(dc, r.right - 4, (r.top + r.bottom) / 2);
    ReleaseDC(list, dc);
    return c;
  };
  ASSERT_EQ(GetFocus(), list);
  EXPECT_EQ(colour(1), GetSysColor(COLOR_HIGHLIGHT));
  EXPECT_EQ(colour(2), GetSysColor(COLOR_HIGHLIGHT));
  // Row 3 is unselected, so it shows the plain background colour that this test expects the list
  // to use.
  EXPECT_EQ(colour(3), GetSysColor(COLOR_BTNFACE));
  // With the focus gone, selected rows are drawn in the shadow colour and unselected rows keep the
  // background colour.
  SetFocus(nullptr);
  EXPECT_EQ(colour(1), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(colour(0), GetSysColor(COLOR_BTNFACE));
}

TEST_F(Win32ReportList, ANewReportOrTextClearsTheSelection) {
  list_.ShowReport(MadeReport(5));
  Key('A', {VK_CONTROL});
  ASSERT_FALSE(list_.SelectedText().empty());
  const auto next = MadeReport(3);
  // Showing another report empties the ranges, so neither the copy nor any row's state keeps the
  // old selection.
  list_.ShowReport(next);
  EXPECT_EQ(list_.SelectedText(), L"");
  EXPECT_EQ(Expected(*next, {}), L"");
  Key(VK_DOWN);
  EXPECT_EQ(list_.SelectedText(), next->Line(1)) << "from the first row again";
  // Plain text replaces the report in the same way and also clears the selection; Ctrl+A then
  // copies both of its lines.
  list_.ShowText(L"一\r\n二\r\n");
  EXPECT_EQ(list_.SelectedText(), L"");
  Key('A', {VK_CONTROL});
  EXPECT_EQ(list_.SelectedText(), L"一\r\n二\r\n");
  list_.ShowReport(nullptr);
  EXPECT_EQ(list_.SelectedText(), L"");
}

TEST_F(Win32ReportList, RangesOfALargeReportAreCopiedWhole) {
  // Enough rows that the selection has to stay as ranges: Ctrl+A is one range, and taking one row
  // out makes two.
  constexpr std::size_t kRows = 200'000;
  const auto report = MadeReport(kRows);
  const std::wstring all = report->Text();
  const std::wstring first = report->Line(0);
  const std::wstring second = report->Line(1);
  list_.ShowReport(report);
  Key('A', {VK_CONTROL});
  EXPECT_EQ(list_.SelectedText(), all);
  // Ctrl+C makes the text a slice at a time, between the window's messages.
  ClearClipboard();
  Key('C', {VK_CONTROL});
  // Right after the key the clipboard is still empty, because the text is built across later
  // messages. The pump then waits until the whole text has arrived.
  EXPECT_EQ(Clipboard(), L"") << "made at once";
  EXPECT_TRUE(PumpUntil([&] { return Clipboard() == all; }));
  EXPECT_NE(ListView_GetItemState(list, static_cast<int>(kRows - 1), LVIS_SELECTED), 0u);
  // Ctrl+Down moves the focus only; Ctrl+Space takes that row out.
  Key(VK_DOWN, {VK_CONTROL});
  Key(VK_SPACE, {VK_CONTROL});
  // Taking row 1 out leaves row 0's line followed by everything after rows 0 and 1, found by
  // skipping the lengths of both lines.
  EXPECT_EQ(list_.SelectedText(), first + all.substr(first.size() + second.size()));
  EXPECT_EQ(ListView_GetItemState(list, 1, LVIS_SELECTED), 0u);
  EXPECT_EQ(ListView_GetSelectedCount(list), kRows - 1);
  // The next selected row after 0 skips the removed row 1 and lands on 2; after the last row there
  // is none, so -1.
  EXPECT_EQ(ListView_GetNextItem(list, 0, LVNI_SELECTED), 2);
  EXPECT_EQ(ListView_GetNextItem(list, static_cast<int>(kRows - 1), LVNI_SELECTED), -1);
  // The focus and anchor are on row 1 after Ctrl+Space, so Shift+End selects rows 1 through the
  // last, which is the whole text minus row 0's line.
  Key(VK_END, {VK_SHIFT});
  EXPECT_EQ(list_.SelectedText(), all.substr(first.size())) << "Shift+End from the second row";
  EXPECT_EQ(ListView_GetTopIndex(list) + ListView_GetCountPerPage(list), static_cast<int>(kRows))
      << "the last row is shown";
  // End without Shift moves the focus and selects only the last row.
  Key(VK_END);
  EXPECT_EQ(list_.SelectedText(), report->Line(kRows - 1));
}

}  // namespace
}  // namespace tavrel::test
