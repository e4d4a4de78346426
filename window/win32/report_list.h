// The report box on Windows: a ListView in virtual mode, in report style with
// one column as wide as the longest line and no header. It asks for the rows
// on screen only, so a report of a million lines shows at once. Rows are
// selected with the mouse and keys (Shift and Ctrl ranges, Ctrl+A); Ctrl+C or
// the context menu's "复制" copies the selected lines as the report's text.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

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
  void CopySelection() const;

 private:
  static LRESULT CALLBACK ListProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                   DWORD_PTR data);
  LRESULT HandleKey(WPARAM key, LPARAM lparam);
  std::size_t Rows() const;
  // The row's line without its CR LF.
  NativeString Line(std::size_t row) const;
  void SetRows(std::size_t rows);
  void SizeColumn();
  std::size_t WidestRow() const;
  bool DrawLongRow(NMLVCUSTOMDRAW& draw);
  // Moves the focus to `row` as a navigation key does: with Shift the
  // selection runs from the anchor, with Ctrl only the focus moves.
  void MoveTo(std::size_t row, bool shift, bool ctrl);
  void SelectRange(std::size_t first, std::size_t last, bool selected);

  HWND list_ = nullptr;
  std::shared_ptr<const RunReport> report_;
  std::vector<NativeString> lines_;  // without a report: the text's lines
  std::size_t anchor_ = 0;           // where a Shift range starts
  NativeString buffer_;              // the text handed out for the last row asked for
};

}  // namespace tavrel
