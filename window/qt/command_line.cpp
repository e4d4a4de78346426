/*
 * Turns the program's arguments into a CommandLine: either a message with an exit code for a parse
 * error, help or version, or a list of paths made absolute against the start folder. Arguments go
 * through QCommandLineParser as Latin-1 so that every byte survives, and each path is turned back
 * into bytes afterwards. StartFolder supplies the folder, and Answer prints the message to
 * standard output or standard error. DropWhenShown queues the paths as one drop that runs once the
 * window's event loop does.
 */
#include "command_line.h"

#include <unistd.h>

#include <QCommandLineParser>
#include <QTimer>
#include <cerrno>
#include <cstdio>

#include "form1.h"

namespace tavrel {
namespace {

QString Latin1(const std::string& bytes) {
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Undoes Latin1: every character below U+0100 becomes its own byte again, so a path that went
// through Latin1 comes back byte for byte.
std::string Bytes(const QString& latin1) {
  const QByteArray bytes = latin1.toLatin1();
  return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// The help text carries real Unicode, such as the Chinese descriptions, so it goes out as UTF-8
// rather than through Bytes.
std::string Utf8(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// "./" steps add nothing but noise to the report; ".." stays, since it means
// something else after a symbolic link.
NativeString FromStartFolder(NativeString path, const std::string& start) {
  // Absolute paths are kept as given, and so is every path when the start folder is unknown.
  if (path.starts_with('/') || start.empty()) return path;
  while (path.starts_with("./")) path.erase(0, path.find_first_not_of('/', 2));
  if (path == ".") path.clear();
  NativeString full = start;
  if (path.empty()) return full;
  // With start "/home" and "a" the result is "/home/a"; with start "/" it is "/a", with no doubled
  // slash.
  if (!full.ends_with('/')) full += '/';
  return full + path;
}

// The name Qt puts in the usage line depends on whether the application
// exists yet (it does not when main reads the command line): say "tavrel".
QString HelpText(const QCommandLineParser& parser) {
  QString text = parser.helpText();
  // Everything before " [options]" is Qt's "Usage:" prefix followed by whatever name Qt chose, and
  // all of it is replaced.
  const qsizetype options = text.indexOf(QStringLiteral(" [options]"));
  if (options >= 0) text.replace(0, options, QStringLiteral("Usage: tavrel"));
  return text;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments,
                             const std::string& start_folder) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "去掉文件开头的 UTF-8 字节顺序标记（EF BB BF）。文件夹里各级的文件都会处理。\n"
      "Removes the UTF-8 byte-order mark from files, and from every file below folders."));
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("显示本帮助 / Shows this help."));
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                   QStringLiteral("显示版本 / Shows the version."));
  parser.addOption(help);
  parser.addOption(version);
  parser.addPositionalArgument(
      QStringLiteral("PATH"),
      QStringLiteral("要处理的文件和文件夹（以 - 开头的名字放在 -- 之后）\n"
                     "Files and folders (names beginning with - go after --)"),
      QStringLiteral("[--] [PATH...]"));

  // Latin-1 maps each byte to one character and back: a name that is not
  // valid UTF-8 comes through the parser unchanged.
  QStringList list;
  for (const std::string& argument : arguments) list << Latin1(argument);

  CommandLine command;
  // A parse error gives exit code 1, and Answer therefore writes its message to standard error.
  if (!parser.parse(list)) {
    command.exit_code = 1;
    command.output = Bytes(parser.errorText()) + "\n用法 / Usage: tavrel --help\n";
  } else if (parser.isSet(help)) {
    command.exit_code = 0;
    command.output = Utf8(HelpText(parser));
  } else if (parser.isSet(version)) {
    command.exit_code = 0;
    command.output = "Tavrel " TAVREL_VERSION "\n";
  } else {
    // Only here is exit_code left unset, and the output stays empty, so Answer writes nothing and
    // returns 0.
    for (const QString& path : parser.positionalArguments()) {
      command.paths.push_back(FromStartFolder(Bytes(path), start_folder));
    }
  }
  return command;
}

std::string StartFolder() {
  std::string folder(4096, '\0');
  // getcwd fails with ERANGE when the buffer is too small, so the buffer doubles until the path
  // fits. Any other error gives an empty folder, which leaves relative paths unchanged.
  while (getcwd(folder.data(), folder.size()) == nullptr) {
    if (errno != ERANGE) return {};
    folder.resize(folder.size() * 2);
  }
  // Cuts the string at the NUL that ends the path getcwd wrote.
  folder.resize(folder.find('\0'));
  return folder;
}

int Answer(const CommandLine& command) {
  // Non-zero exit codes go to standard error. If the flush fails, the result is 1 whatever the
  // exit code was.
  std::FILE* out = command.exit_code == 0 ? stdout : stderr;
  std::fwrite(command.output.data(), 1, command.output.size(), out);
  return std::fflush(out) == 0 ? command.exit_code.value_or(0) : 1;
}

void DropWhenShown(Form1& window, std::vector<NativeString> paths) {
  // With no paths, nothing is queued and the window opens idle.
  if (paths.empty()) return;
  // A zero-delay single shot runs once the event loop turns, so the drop starts after the window
  // is shown. Because the window is the timer's context, the call is dropped if the window is
  // destroyed first.
  QTimer::singleShot(0, &window, [&window, paths = std::move(paths)]() mutable {
    window.StartDrop(PathDrop(std::move(paths)));
  });
}

}  // namespace tavrel
