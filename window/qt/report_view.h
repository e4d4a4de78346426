// The report box: a list that lays out only the rows on screen, so a report
// of a million lines shows at once. Read-only; rows are selected with the
// mouse and keys (Shift and Ctrl ranges, Ctrl+A), and Ctrl+C or the context
// menu's "复制" copies the selected lines as the report's text.
#pragma once

#include <QBasicTimer>
#include <QListView>
#include <QString>
#include <memory>
#include <optional>

#include "report_copy.h"
#include "report_model.h"

namespace tavrel {

class ReportView final : public QListView {
  Q_OBJECT

 public:
  explicit ReportView(QWidget* parent = nullptr);

  // Shows a run's report, from its first row.
  void ShowReport(std::shared_ptr<const RunReport> report);
  // Shows `text`, a line per row (a run's progress).
  void setPlainText(const QString& text);
  // The text shown, as a text box would give it: a report's lines each
  // followed by a line break, or the text given.
  QString toPlainText() const;
  ReportModel* Rows() const { return model_; }

  // Puts the selected rows on the clipboard, in the report's order, each
  // ended by CR LF: at once, or a slice at a time between the window's events
  // when they are more than a slice.
  void CopySelection();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  ReportModel* model_;
  std::optional<ReportCopy> copying_;  // a copy being made
  QString copied_;                     // its text so far
  QBasicTimer copy_timer_;
};

}  // namespace tavrel
