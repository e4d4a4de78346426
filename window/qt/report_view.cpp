#include "report_view.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QStyledItemDelegate>
#include <QTimerEvent>
#include <algorithm>
#include <utility>
#include <vector>

namespace tavrel {
namespace {

// Every row takes the size of the widest, so the view measures one row, not
// all of them, and the horizontal scroll bar reaches the end of every line.
class WidestRowDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const auto* model = static_cast<const ReportModel*>(index.model());
    return QStyledItemDelegate::sizeHint(option, model->index(model->WidestRow()));
  }
};

}  // namespace

ReportView::ReportView(QWidget* parent) : QListView(parent), model_(new ReportModel(this)) {
  setModel(model_);
  setItemDelegate(new WidestRowDelegate(this));
  setUniformItemSizes(true);
  // A million rows are laid out in a few steps, between the window's events:
  // the first rows show at once and the window's thread is never held long.
  setLayoutMode(QListView::Batched);
  setBatchSize(1 << 16);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setTextElideMode(Qt::ElideNone);
  setWordWrap(false);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setFocusPolicy(Qt::StrongFocus);
  setContextMenuPolicy(Qt::DefaultContextMenu);
}

void ReportView::ShowReport(std::shared_ptr<const RunReport> report) {
  model_->Show(std::move(report));
  scrollToTop();
}

void ReportView::setPlainText(const QString& text) {
  // As a text box shows it: a text that ends with a line break has an empty
  // last line.
  model_->Show(text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n')));
}

QString ReportView::toPlainText() const {
  // A report's every line ends with a line break; a text's lines are split at them.
  const bool report = model_->HasReport();
  QString text;
  for (int row = 0; row < model_->rowCount(); ++row) {
    if (row > 0 && !report) text += QLatin1Char('\n');
    text += model_->index(row).data().toString();
    if (report) text += QLatin1Char('\n');
  }
  return text;
}

void ReportView::CopySelection() {
  // Ranges, not indexes: Ctrl+A on a million rows is one range.
  ReportCopy::Ranges ranges;
  for (const QItemSelectionRange& range : selectionModel()->selection()) {
    ranges.emplace_back(static_cast<std::size_t>(range.top()),
                        static_cast<std::size_t>(range.bottom()));
  }
  if (ranges.empty()) return;
  // In order and apart, as they are copied.
  std::sort(ranges.begin(), ranges.end());
  ReportCopy::Ranges apart{ranges.front()};
  for (const auto& [top, bottom] : ranges) {
    if (top <= apart.back().second + 1) {
      apart.back().second = std::max(apart.back().second, bottom);
    } else {
      apart.emplace_back(top, bottom);
    }
  }
  auto* clipboard = QGuiApplication::clipboard();
  if (!model_->HasReport()) {
    NativeString text;
    for (const auto& [top, bottom] : apart) {
      text += model_->Text(static_cast<int>(top), static_cast<int>(bottom));
    }
    clipboard->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    return;
  }
  ReportCopy copy(model_->Report(), std::move(apart));
  if (copy.Rows() <= ReportCopy::kSliceRows) {
    const NativeString text = copy.All();
    clipboard->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    return;
  }
  copying_.emplace(std::move(copy));
  copied_.clear();
  copy_timer_.start(0, this);
}

void ReportView::timerEvent(QTimerEvent* event) {
  if (event->timerId() != copy_timer_.timerId()) {
    QListView::timerEvent(event);
    return;
  }
  NativeString slice;
  const bool whole = copying_->Step(slice);
  copied_ += QString::fromUtf8(slice.data(), static_cast<qsizetype>(slice.size()));
  if (!whole) return;
  copy_timer_.stop();
  copying_.reset();
  QGuiApplication::clipboard()->setText(copied_);
  copied_ = QString();
}

void ReportView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    CopySelection();
    event->accept();
    return;
  }
  QListView::keyPressEvent(event);
}

void ReportView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* copy = menu.addAction(QStringLiteral("复制"), this, &ReportView::CopySelection);
  copy->setShortcut(QKeySequence::Copy);
  copy->setEnabled(selectionModel()->hasSelection());
  menu.exec(event->globalPos());
}

}  // namespace tavrel
