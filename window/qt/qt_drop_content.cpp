#include "qt_drop_content.h"

#include <QUrl>

namespace tavrel {

PathDrop DropOfMime(const QMimeData* data) {
  std::vector<NativeString> paths;
  if (data == nullptr || !data->hasUrls()) return {};
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) continue;
    // Bytes straight from the URL: toLocalFile() would turn a name that is not
    // valid UTF-8 into U+FFFD, and no encoding could bring it back.
    const QByteArray path =
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (!path.isEmpty())
      paths.emplace_back(path.constData(), static_cast<std::size_t>(path.size()));
  }
  if (paths.empty()) return {};
  return PathDrop(std::move(paths));
}

}  // namespace tavrel
