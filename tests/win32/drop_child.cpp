// One drop of the paths given on the command line, in a process of its own,
// for tests that end a run at a random moment.
#include "win_sandbox.h"

int wmain(int argc, wchar_t** argv) {
  tavrel::test::RunDrop(std::vector<std::wstring>(argv + 1, argv + argc));
  return 0;
}
