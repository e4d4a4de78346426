// What Tavrel's command line asks for: paths to drop on the window, or an
// answer (help, version, a usage error) to print before any window exists.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "native.h"

namespace tavrel {

class Form1;

struct CommandLine {
  // The paths, in order, as the bytes they were given as; relative ones are
  // taken from the start folder.
  std::vector<NativeString> paths;
  // Set when the program answers and exits instead: `output` goes to standard
  // output for 0, to standard error otherwise.
  std::optional<int> exit_code;
  std::string output;
};

// `arguments` as main got them, the program's name first. An empty
// `start_folder` (it could not be read) leaves relative paths as given.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments,
                             const std::string& start_folder);

// The folder the program was started in; empty when it cannot be read.
std::string StartFolder();

// Prints the answer of a command line that has one; returns the exit code.
int Answer(const CommandLine& command);

// Runs a drop of `paths` on `window` once the event loop has started, so the
// window is up first. No paths, no drop.
void DropWhenShown(Form1& window, std::vector<NativeString> paths);

}  // namespace tavrel
