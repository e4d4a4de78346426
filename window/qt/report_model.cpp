#include "report_model.h"

#include <algorithm>
#include <climits>

namespace tavrel {
namespace {

QString WithoutLineEnd(const NativeString& line) {
  std::size_t size = line.size();
  while (size > 0 && (line[size - 1] == '\n' || line[size - 1] == '\r')) --size;
  // Names that are not valid UTF-8 show with U+FFFD here; the report's own
  // text writes them as \xNN, so this does not happen in a line.
  return QString::fromUtf8(line.data(), static_cast<qsizetype>(size));
}

}  // namespace

void ReportModel::Show(std::shared_ptr<const RunReport> report) {
  beginResetModel();
  lines_.clear();
  report_ = std::move(report);
  widest_ = report_ ? static_cast<int>(std::min<std::size_t>(report_->WidestRow(), INT_MAX)) : 0;
  endResetModel();
}

void ReportModel::Show(QStringList lines) {
  beginResetModel();
  report_.reset();
  lines_ = std::move(lines);
  widest_ = 0;
  for (int i = 1; i < lines_.size(); ++i) {
    if (lines_[i].size() > lines_[widest_].size()) widest_ = i;
  }
  endResetModel();
}

int ReportModel::WidestRow() const {
  return widest_;
}

int ReportModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  // A view counts its rows in int: a report beyond that shows its first rows.
  if (report_) return static_cast<int>(std::min<std::size_t>(report_->Rows(), INT_MAX));
  return static_cast<int>(lines_.size());
}

QVariant ReportModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) return {};
  if (!report_) return lines_[index.row()];
  return WithoutLineEnd(report_->Line(static_cast<std::size_t>(index.row())));
}

NativeString ReportModel::Text(int first, int last) const {
  NativeString text;
  for (int row = first; row <= last; ++row) {
    if (report_) {
      report_->AppendLine(static_cast<std::size_t>(row), text);
    } else {
      const QByteArray line = lines_[row].toUtf8();
      text.append(line.data(), static_cast<std::size_t>(line.size()));
      text += "\r\n";
    }
  }
  return text;
}

}  // namespace tavrel
