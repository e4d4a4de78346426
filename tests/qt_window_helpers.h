// Drops on the Qt window as the window system delivers them, for the offscreen
// window tests.
#pragma once

#include <QMimeData>
#include <QUrl>
#include <memory>
#include <string>
#include <vector>

#include "form1.h"

namespace tavrel::test {

QUrl FileUrl(const std::string& path);
std::unique_ptr<QMimeData> Files(const std::vector<std::string>& paths);

// Enter, move, then the drop itself, at the centre of `target`; returns as
// soon as the window has handled the drop, with the action reported back to
// the source (IgnoreAction when the drop was refused).
Qt::DropAction DropOn(Form1& form, QWidget* target, const QMimeData& data);
// Whether the window would take a drag that enters it now.
bool TakesADrag(Form1& form, const QMimeData& data);
// Keeps the window's events going until its last drop's report is in the box
// (false if that takes more than a generous bound).
bool WaitForReport(Form1& form);

}  // namespace tavrel::test
