// The report box on Windows: a ListView in virtual mode, in report style with
// one column as wide as the longest line and no header. It asks for the rows
// on screen only, so a report of a million lines shows at once. Rows are
// selected with the mouse and keys (Shift and Ctrl ranges, Ctrl+A); Ctrl+C or
// the context menu's "复制" copies the selected lines as the report's text.
// The selection is kept here, as ranges of rows, and the list only draws it:
// the list's own selection walks rows, which freezes it on a million.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "report_copy.h"
#include "row_ranges.h"
#include "run_report.h"

namespace tavrel {

class ReportList {
 public:
  ReportList() = default;
  ReportList(const ReportList&) = delete;
  ReportList& operator=(const ReportList&) = delete;

  // Creates the list as a child of `parent`, which hands it its WM_NOTIFY.
  HWND Create(HWND parent, HINSTANCE instance);
  HWND hwnd() const { return list_; }

  // Shows a run's report, from its first row.
  void ShowReport(std::shared_ptr<const RunReport> report);
  // Shows `text`, a line per row (a run's progress); lines end with CR LF.
  void ShowText(const NativeString& text);
  // The font changed: the column is measured again.
  void FontChanged() { SizeColumn(); }
  // A notification from the list; true when it was handled, with `result`.
  bool Notify(const NMHDR& header, LRESULT& result);

  // The selected rows, in order, each ended by CR LF, as the report has them.
  NativeString SelectedText() const;
  // Puts them on the clipboard: at once, or a slice a timer tick when they
  // are more than a slice.
  void CopySelection();

  // While a drag holds the pointer above or below the list, this timer
  // scrolls it a row at a time, as a list view does.
  static constexpr UINT_PTR kDragScrollTimer = 0x7264;
  // While a copy is made, this one makes it a slice at a time.
  static constexpr UINT_PTR kCopyTimer = 0x7263;

 private:
  static LRESULT CALLBACK ListProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                   DWORD_PTR data);
  LRESULT HandleKey(WPARAM key, LPARAM lparam);
  // A press of the left (or right) button at `at`, in client coordinates.
  void Press(POINT at, bool shift, bool ctrl, bool right);
  // The mouse moved to `at` with the left button held since a press.
  void DragTo(POINT at);
  void EndDrag();
  // The row at `at`, or -1 below the last one.
  int RowAt(POINT at) const;
  std::size_t Rows() const;
  ReportCopy::Ranges SelectedRanges() const;
  // The next slice of a copy; once it is whole, onto the clipboard.
  void CopyStep();
  void PutOnClipboard(const NativeString& text) const;
  // The row's line without its CR LF.
  NativeString Line(std::size_t row) const;
  void SetRows(std::size_t rows);
  void SizeColumn();
  std::size_t WidestRow() const;
  // Draws a selected row, or one longer than the list can show, whole;
  // false leaves the row to the list.
  bool DrawRow(NMLVCUSTOMDRAW& draw);
  // Moves the focus to `row` as a navigation key does: with Shift the
  // selection runs from the anchor, with Ctrl only the focus moves.
  void MoveTo(std::size_t row, bool shift, bool ctrl);
  // The focus on `row`, kept by the list too (screen readers read it there).
  void Focus(std::size_t row);
  // The selection changed: the rows on screen are drawn again.
  void Redraw();

  HWND list_ = nullptr;
  std::shared_ptr<const RunReport> report_;
  std::vector<NativeString> lines_;  // without a report: the text's lines
  RowRanges selected_;
  std::size_t focus_ = 0;              // the focused row
  std::size_t anchor_ = 0;             // where a Shift range starts
  bool dragging_ = false;              // the left button is held since a press on a row
  POINT drag_at_{};                    // where the pointer was last in a drag
  NativeString buffer_;                // the text handed out for the last row asked for
  std::optional<ReportCopy> copying_;  // a copy being made
  NativeString copied_;                // its text so far
};

}  // namespace tavrel
