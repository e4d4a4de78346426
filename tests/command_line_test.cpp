// Paths on the command line are a drop: how tavrel reads its arguments, the
// drop it runs once its window is up, and the program itself started on
// files, as a launcher, a file manager or a terminal starts it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QString>
#include <QTimer>
#include <chrono>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "command_line.h"
#include "form1.h"
#include "qt_wait.h"
#include "sandbox.h"
#include "text_box_report.h"

// The Program fixture copies the test's own environment from this array into the child it starts.
extern char** environ;

namespace tavrel::test {
namespace {

// Prepends the program name as the first argument, so each case lists only what follows it; the
// start folder defaults to "/start".
CommandLine Parse(std::vector<std::string> arguments, const std::string& start = "/start") {
  arguments.insert(arguments.begin(), "tavrel");
  return ParseCommandLine(arguments, start);
}

TEST(CommandLine, EveryArgumentIsAPathInOrderRelativeOnesFromTheStartFolder) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string start;
    std::vector<std::string> paths;
  } cases[] = {
      {"full and relative, in order",
       {"/abs/a.txt", "rel/b.txt", "中文.txt", "/abs/c"},
       "/start",
       {"/abs/a.txt", "/start/rel/b.txt", "/start/中文.txt", "/abs/c"}},
      {"./ steps and the start folder itself",
       {"./a", ".//b/./c", ".", "./", "../up"},
       "/start",
       {"/start/a", "/start/b/./c", "/start", "/start", "/start/../up"}},
      {"names that are not UTF-8 keep their bytes",
       {"latin1-\xE9\xFF.txt", "/x/\xC3"},
       "/st\xFF",
       {"/st\xFF/latin1-\xE9\xFF.txt", "/x/\xC3"}},
      {"-- ends the options",
       {"--", "--help", "-v", "--", "-"},
       "/s",
       {"/s/--help", "/s/-v", "/s/--", "/s/-"}},
      {"options may not follow --", {"a", "--", "--version"}, "/s", {"/s/a", "/s/--version"}},
      {"the root as start folder", {"a"}, "/", {"/a"}},
      {"no start folder known: kept as given", {"a", "/b"}, "", {"a", "/b"}},
      {"no paths", {}, "/s", {}},
  };
  // Each case is traced by its name; for example "rel/b.txt" with start "/start" must come out as
  // "/start/rel/b.txt", while an empty start keeps "a" exactly as given.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandLine command = Parse(c.arguments, c.start);
    EXPECT_FALSE(command.exit_code.has_value()) << command.output;
    EXPECT_EQ(command.paths, c.paths);
  }
}

TEST(CommandLine, HelpVersionAndUnknownOptionsAnswerWithoutAWindow) {
  struct Case {
    std::vector<std::string> arguments;
    int exit_code;
    std::string output_has;
  } cases[] = {
      {{"--help"}, 0, "Usage: tavrel [options] [--] [PATH...]"},
      {{"-h", "file"}, 0, "--version"},
      {{"file", "--help"}, 0, "Usage: tavrel"},
      {{"--version"}, 0, "Tavrel " TAVREL_VERSION "\n"},
      {{"-v"}, 0, "Tavrel "},
      {{"--bogus", "file"}, 1, "Unknown option 'bogus'"},
      {{"-\xE9"}, 1, "Unknown option '\xE9'"},
  };
  // Each case must answer with an exit code and no paths, even when a path came first: "file
  // --help" still only prints usage.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    const CommandLine command = Parse(c.arguments);
    ASSERT_TRUE(command.exit_code.has_value());
    EXPECT_EQ(*command.exit_code, c.exit_code);
    EXPECT_NE(command.output.find(c.output_has), std::string::npos) << command.output;
    EXPECT_TRUE(command.paths.empty());
  }
}

class CommandLineDrop : public testing::Test {
 protected:
  void SetUp() override { form.show(); }
  // Converts the raw report the way the window shows it, then returns whether the text box came to
  // hold exactly that text.
  bool Shows(const std::string& report) {
    const QString expected = ReportForDisplay(report);
    return WaitUntil([&] { return form.txtResult->toPlainText() == expected; });
  }

  Form1 form;
  Sandbox box;
};

TEST_F(CommandLineDrop, RunsOnceTheWindowIsUpWithRelativeChineseAndMissingPaths) {
  box.Write("子文件夹/中文名.txt", kMark + "一");
  box.Write("子文件夹/plain.txt", "plain");
  box.Write("-选项.txt", kMark + "二");
  // "--" makes "-选项.txt" a path rather than an option; relative names resolve against the sandbox
  // folder, and the missing file is still passed on and reported as not found.
  CommandLine command =
      ParseCommandLine({"tavrel", "--", "子文件夹", "-选项.txt", "不存在.txt"}, box.Path());
  ASSERT_FALSE(command.exit_code.has_value());

  DropWhenShown(form, std::move(command.paths));
  EXPECT_EQ(form.txtResult->toPlainText(), "") << "the drop waits for the event loop";
  EXPECT_TRUE(Shows(Stripped(box.Path("子文件夹/中文名.txt")) +
                    Left(box.Path("子文件夹/plain.txt")) + Stripped(box.Path("-选项.txt")) +
                    Failed(box.Path("不存在.txt"), "文件不存在")));
  EXPECT_EQ(box.Read("子文件夹/中文名.txt"), "一");
  EXPECT_EQ(box.Read("-选项.txt"), "二");
  EXPECT_EQ(box.Read("子文件夹/plain.txt"), "plain");
}

TEST_F(CommandLineDrop, NoPathsNoDrop) {
  form.txtResult->setPlainText("untouched");
  DropWhenShown(form, {});
  // A drop would be queued ahead of this marker, and would start the run
  // before the marker runs.
  bool marker = false;
  // A zero-delay timer runs after events queued before it, so once the marker is set, any drop
  // queued by DropWhenShown would already have started.
  QTimer::singleShot(0, &form, [&] { marker = true; });
  ASSERT_TRUE(WaitUntil([&] { return marker; }));
  EXPECT_FALSE(form.Busy());
  EXPECT_EQ(form.txtResult->toPlainText(), "untouched");
}

// The built program, started as a launcher or a terminal starts it.
class Program : public testing::Test {
 protected:
  // Starts tavrel in `folder` on the offscreen platform; ends it with the test.
  void Start(const std::string& folder, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {TAVREL_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // QT_QPA_PLATFORM=offscreen goes first, and any inherited QT_QPA_PLATFORM entry is skipped, so
    // the child sees only one value.
    std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen"};
    for (char** e = environ; *e != nullptr; ++e) {
      if (!std::string_view(*e).starts_with("QT_QPA_PLATFORM=")) env.emplace_back(*e);
    }
    // execve needs arrays of char pointers that end in null; these point into the argv and env
    // strings, which stay alive until the fork.
    std::vector<char*> args, envp;
    for (std::string& a : argv) args.push_back(a.data());
    for (std::string& e : env) envp.push_back(e.data());
    args.push_back(nullptr);
    envp.push_back(nullptr);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    // The child changes into `folder` so relative arguments resolve from there; if chdir or execve
    // fails, _exit(127) ends it without running the test process's exit handlers.
    if (pid_ == 0) {
      if (chdir(folder.c_str()) == 0) execve(args[0], args.data(), envp.data());
      _exit(127);
    }
  }
  // Whether `done()` came true within 20 s while the program ran.
  template <typename Done>
  bool Within20s(Done done) {
    // 400 polls 50 ms apart make the 20 s; the check after the loop covers the last sleep.
    for (int i = 0; i < 400; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
  }
  void TearDown() override {
    // A pid_ of -1 means Start never ran, and a negative fork result means no child was made, so
    // there is nothing to end.
    if (pid_ <= 0) return;
    // SIGTERM ends the program still running its window; waitpid then reaps it so no zombie
    // outlives the test.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

  Sandbox box;
  pid_t pid_ = -1;
};

TEST_F(Program, StripsFilesGivenOnItsCommandLineRelativeToWhereItStarted) {
  box.Write("文件夹/甲.txt", kMark + "甲");
  box.Write("--help", kMark + "named like an option");
  box.Write("plain.txt", "plain");
  Start(box.Path(), {"--", "文件夹", "--help", "plain.txt"});
  EXPECT_TRUE(Within20s([&] {
    // Both marked files, one in a subfolder and one named like an option, must lose exactly their
    // mark; the plain file is checked once they have.
    return box.Read("文件夹/甲.txt") == "甲" && box.Read("--help") == "named like an option";
  }));
  EXPECT_EQ(box.Read("plain.txt"), "plain");
}

TEST_F(Program, AnswersHelpVersionAndBadOptionsWithoutADisplay) {
  struct Case {
    const char* argument;
    int exit_code;
    const char* stdout_has;
  } cases[] = {{"--help", 0, "Usage: tavrel"}, {"--version", 0, "Tavrel "}, {"--bogus", 1, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    // env -u removes every display variable, so the program must answer these options without
    // opening a display.
    const ProgramRun run = RunProgram({"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
                                       "-u", "QT_QPA_PLATFORM", TAVREL_BINARY, c.argument});
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_NE(run.output.find(c.stdout_has), std::string::npos) << run.output;
    // For a bad option the expected text is empty, so the check is that nothing reached standard
    // output.
    if (c.exit_code != 0) {
      EXPECT_EQ(run.output, "") << "errors go to standard error";
    }
  }
}

}  // namespace
}  // namespace tavrel::test
