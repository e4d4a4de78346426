// Tavrel's icon for the window's title bar and the task switcher.
#pragma once

#include <QIcon>

namespace tavrel {

// Drawn from the SVG built into the program, so it shows uninstalled too.
QIcon TavrelIcon();

}  // namespace tavrel
