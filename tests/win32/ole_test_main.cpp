// The Win32 window tests need OLE (drops, the clipboard) for all of them.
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
