#include "app_icon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

// Outside any namespace, as Qt wants it: links the icon's resource in from
// the static window library.
static void LoadIconResource() {
  Q_INIT_RESOURCE(tavrel);
}

namespace tavrel {

QIcon TavrelIcon() {
  static const bool loaded = (LoadIconResource(), true);
  (void)loaded;
  // Drawn here rather than through Qt's SVG icon plugin: the program links
  // the SVG library, so a package that has the program has the icon.
  QSvgRenderer svg(QStringLiteral(":/tavrel/tavrel.svg"));
  QIcon icon;
  if (!svg.isValid()) return icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    svg.render(&painter);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace tavrel
