#include "clipboard_drop.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QShortcut>

#include "qt_drop_content.h"

namespace tavrel {

PathDrop DropOfClipboard() {
  return DropOfMime(QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard));
}

void OnPaste(QWidget* window, std::function<void()> paste) {
  // A read-only text box leaves the paste keys alone, so a window shortcut
  // sees them wherever the focus is.
  auto* shortcut = new QShortcut(QKeySequence::Paste, window);
  shortcut->setContext(Qt::WindowShortcut);
  QObject::connect(shortcut, &QShortcut::activated, window, std::move(paste));
}

}  // namespace tavrel
