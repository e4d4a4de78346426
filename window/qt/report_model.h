// The report box's rows: a run's report, made into text one row at a time as
// the view asks for it, or a few lines of text (the progress of a run).
#pragma once

#include <QAbstractListModel>
#include <QStringList>
#include <memory>

#include "run_report.h"

namespace tavrel {

class ReportModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  using QAbstractListModel::QAbstractListModel;

  // Shows `report`'s lines, or `lines` when there is no report.
  void Show(std::shared_ptr<const RunReport> report);
  void Show(QStringList lines);
  bool HasReport() const { return report_ != nullptr; }
  const std::shared_ptr<const RunReport>& Report() const { return report_; }
  // The row as wide as the widest, for the view's one size of every row.
  int WidestRow() const;
  // The rows from `first` to `last`, each ended by CR LF, as the report has them.
  NativeString Text(int first, int last) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::shared_ptr<const RunReport> report_;
  QStringList lines_;
  int widest_ = 0;
};

}  // namespace tavrel
