// The program's one window: what to do, where to drop, and the report.
#pragma once

#include <QLabel>
#include <QPlainTextEdit>
#include <QWidget>
#include <memory>

#include "drop_run.h"
#include "path_drop.h"

namespace tavrel {

class Form1 : public QWidget {
  Q_OBJECT

 public:
  explicit Form1(QWidget* parent = nullptr);
  ~Form1() override;

  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QPlainTextEdit* txtResult;

  // Every way files reach the window ends here: a drop, the command line, paste.
  void StartDrop(PathDrop drop);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void LayOut();

  std::unique_ptr<FileServices> fs_;
  DropRun run_;
};

}  // namespace tavrel
