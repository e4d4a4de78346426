// The report as the Qt text box shows it.
#pragma once

#include <QString>

#include "native.h"

namespace tavrel {

// One line break for each CR LF.
QString ReportForDisplay(NativeView report);

}  // namespace tavrel
