// A Qt drop's local files, copied out as the core's drop content.
#pragma once

#include <QMimeData>

#include "path_drop.h"

namespace tavrel {

// No local file in `data` (or no data): a drop without a file list.
PathDrop DropOfMime(const QMimeData* data);

}  // namespace tavrel
