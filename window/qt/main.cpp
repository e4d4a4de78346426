#include <QApplication>

#include "command_line.h"
#include "form1.h"

int main(int argc, char** argv) {
  // Read before Qt starts, so --help and --version need no display.
  tavrel::CommandLine command =
      tavrel::ParseCommandLine({argv, argv + argc}, tavrel::StartFolder());
  if (command.exit_code) return tavrel::Answer(command);
  // Qt sees none of the arguments: they were all ours, and a path named like
  // one of Qt's options stays a path.
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("tavrel"));
  tavrel::Form1 window;
  window.show();
  tavrel::DropWhenShown(window, std::move(command.paths));
  return QApplication::exec();
}
