// Ends runs with TerminateProcess while they strip a tree and a large file:
// every file is then its original bytes or exactly stripped, and a new file
// is left behind rarely (it is deleted with its last handle until it gets
// its place), and only under the name Tavrel gives its new files.
#include <algorithm>
#include <cstdio>
#include <random>

#include <gtest/gtest.h>

#include "temp_name.h"
#include "win_sandbox.h"

namespace tavrel::test {
namespace {

std::string BigContent() {
  std::string bytes(std::size_t{64} << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + 7) % 251);
  return bytes;
}

// The drop child built beside this test program.
std::wstring ChildProgram() {
  std::wstring self(MAX_PATH, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  return self.substr(0, self.rfind(L'\\') + 1) + L"tavrel_drop_child.exe";
}

// A name Tavrel gives its new files, by the core's own rule.
bool IsNewFileName(const std::wstring& rel) {
  return IsTempName(NativeView(rel).substr(rel.rfind(L'\\') + 1));
}

// A drop child started on `folder`, seen until it has made its first new
// file, or has ended.
class ChildRun {
 public:
  ChildRun(const WinSandbox& box, const std::wstring& folder) {
    std::wstring command = L"child \"" + folder + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    started_ = CreateProcessW(ChildProgram().c_str(), command.data(), nullptr, nullptr, FALSE, 0,
                              nullptr, nullptr, &startup, &process_);
    for (int waited = 0; started_ && waited < 10'000; ++waited) {
      const std::vector<std::wstring> names = box.AllNames();
      if (std::any_of(names.begin(), names.end(), IsNewFileName)) break;
      if (WaitForSingleObject(process_.hProcess, 1) == WAIT_OBJECT_0) break;
    }
  }
  ChildRun(const ChildRun&) = delete;
  ChildRun& operator=(const ChildRun&) = delete;
  ~ChildRun() {
    if (!started_) return;
    TerminateProcess(process_.hProcess, 9);
    WaitForSingleObject(process_.hProcess, 10'000);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }

  bool started() const { return started_; }
  bool Ended(DWORD wait_ms) const {
    return WaitForSingleObject(process_.hProcess, wait_ms) == WAIT_OBJECT_0;
  }

 private:
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

void MakeTree(const WinSandbox& box, const std::string& big) {
  box.Write(L"t\\big.bin", kMark + big);
  for (int i = 0; i < 10; ++i) box.Write(L"t\\s" + std::to_wstring(i) + L".txt", kMark + "s");
}

TEST(Win32Kill, AKilledRunLeavesEveryFileWholeAndNothingButNamedNewFiles) {
  const std::string big = BigContent();
  // How long a whole strip takes here, from its first new file on.
  ULONGLONG strip_ms = 0;
  {
    WinSandbox box;
    MakeTree(box, big);
    const ChildRun whole(box, box.Path(L"t"));
    ASSERT_TRUE(whole.started());
    const ULONGLONG start = GetTickCount64();
    ASSERT_TRUE(whole.Ended(60'000));
    strip_ms = std::max<ULONGLONG>(GetTickCount64() - start, 1);
    ASSERT_EQ(box.Read(L"t\\big.bin"), big);
  }
  std::mt19937 random(std::random_device{}());
  int left = 0;
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    WinSandbox box;
    MakeTree(box, big);
    {
      const ChildRun killed(box, box.Path(L"t"));
      ASSERT_TRUE(killed.started());
      Sleep(std::uniform_int_distribution<DWORD>(0, static_cast<DWORD>(strip_ms))(random));
    }
    const std::string now = box.Read(L"t\\big.bin");
    EXPECT_TRUE(now == kMark + big || now == big) << "big.bin is " << now.size() << " bytes";
    for (int i = 0; i < 10; ++i) {
      const std::string small = box.Read(L"t\\s" + std::to_wstring(i) + L".txt");
      EXPECT_TRUE(small == kMark + "s" || small == "s") << small;
    }
    // Anything else in the folder is a new file of the run, named as such.
    for (const std::wstring& name : box.AllNames()) {
      if (name == L"t" || name == L"t\\big.bin" || name.rfind(L"t\\s", 0) == 0) continue;
      EXPECT_TRUE(IsNewFileName(name)) << "left behind";
      ++left;
    }
  }
  // How many are left depends on when the system closes a killed program's
  // handles (wine does it later than Windows): a figure, not a promise.
  std::printf("%d new files left by 20 runs killed within %llu ms of a strip\n", left,
              static_cast<unsigned long long>(strip_ms));
}

}  // namespace
}  // namespace tavrel::test
