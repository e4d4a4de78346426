// Paths on Tavrel.exe's command line: what Explorer passes for files dropped
// on the program's icon or a shortcut, and what Send To passes.
#pragma once

#include <string>
#include <vector>

namespace tavrel {

class Form1;

// Every argument after the program's name is a path, read as UTF-16 and
// kept in order; relative ones are made full against the current folder.
// `command_line` is whole, program first, as GetCommandLineW() gives it.
std::vector<std::wstring> PathsOfCommandLine(const wchar_t* command_line);

// Runs a drop of `paths` on `form` once its message loop runs, so the window
// is up first. No paths, no drop.
void DropWhenShown(Form1& form, std::vector<std::wstring> paths);

}  // namespace tavrel
