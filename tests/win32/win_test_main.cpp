// The main of the window tests under wine: OLE for drops and the taskbar.
#include <windows.h>
// After windows.h, which it needs.
#include <ole2.h>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (FAILED(OleInitialize(nullptr))) return 2;
  testing::InitGoogleTest(&argc, argv);
  const int code = RUN_ALL_TESTS();
  OleUninitialize();
  return code;
}
