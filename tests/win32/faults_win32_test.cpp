// The Win32 file services with a failing layer in front: every operation
// along a strip fails in turn, and random trees are checked against a model.
#include <algorithm>
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "faulty_file_services.h"
#include "win_sandbox.h"

namespace tavrel::test {
namespace {

// A counting run with no failures gives the number of operations one whole strip takes; then, for
// each of two failures, every operation in turn is made to fail.
TEST(Win32Faults, EveryFailingOperationAlongAStripKeepsTheFileWhole) {
  const std::string original = kMark + "content\r\n" + std::string(200'000, 'x');
  int operations = 0;
  {
    WinSandbox probe;
    FaultyFileServices counting;
    RunDrop(counting, {probe.Write(L"victim", original)});
    operations = static_cast<int>(counting.log.size());
  }
  // Fewer operations would mean the counting run did not go through a strip, and the loop below
  // would test little.
  ASSERT_GT(operations, 10);
  for (const Status failure : {Status{Reason::kSystemError, 5}, Status{Reason::kDiskFull, 112}}) {
    for (int at = 1; at <= operations; ++at) {
      SCOPED_TRACE("operation " + std::to_string(at));
      WinSandbox box;
      const std::wstring victim = box.Write(L"victim", original);
      FaultyFileServices faulty;
      // Operations are counted from 1, matching the loop's range.
      faulty.FailAt(at, failure);
      const std::wstring report = RunDrop(faulty, {victim});
      const std::string now = box.Read(L"victim");
      // substr(3) is the file with its 3-byte mark removed; any other content means a partial
      // write reached the file.
      ASSERT_TRUE(now == original || now == original.substr(3));
      if (now == original) {
        // rfind with position 0 is a starts-with test: a file that was kept must head the report
        // as a failure.
        EXPECT_EQ(report.rfind(L"[×] " + victim + L"（", 0), 0u) << "a failure is never silent";
      } else {
        EXPECT_EQ(report.rfind(L"[√] " + victim, 0), 0u);
      }
      // The victim's is the only name allowed to remain.
      EXPECT_EQ(box.AllNames().size(), 1u) << "a new file was left";
    }
  }
}

// What a random tree holds and what a drop does to it, by a plainly correct model.
class Model {
 public:
  // Files first in listing order, then subfolders; system entries skipped.
  void Walk(const std::wstring& folder, std::vector<std::wstring>& out) const {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    std::vector<std::wstring> subfolders;
    do {
      const std::wstring name = data.cFileName;
      // A system entry is skipped whether file or folder, so nothing below a system folder is ever
      // reached.
      if (name == L"." || name == L".." || (data.dwFileAttributes & FILE_ATTRIBUTE_SYSTEM))
        continue;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        subfolders.push_back(name);
      } else {
        out.push_back(folder + name);
      }
    } while (FindNextFileW(find, &data));
    FindClose(find);
    // Subfolders are walked only after all of this folder's files, which gives the files-first,
    // depth-first order the report follows.
    for (const std::wstring& sub : subfolders) Walk(folder + sub + L"\\", out);
  }

  // Expands the paths into one file list, with a missing path kept as "?" plus the path, a folder
  // walked and a file taken as is. It then reports each entry in that order and strips the 3-byte
  // mark from the modelled bytes. The concatenated report must equal RunDrop's exactly.
  std::wstring Drop(const std::vector<std::wstring>& paths) {
    std::vector<std::wstring> files;
    std::wstring report;
    for (const std::wstring& p : paths) {
      const DWORD a = GetFileAttributesW(p.c_str());
      if (a == INVALID_FILE_ATTRIBUTES) {
        files.push_back(L"?" + p);
      } else if (a & FILE_ATTRIBUTE_DIRECTORY) {
        Walk(p.back() == L'\\' ? p : p + L"\\", files);
      } else {
        files.push_back(p);
      }
    }
    for (const std::wstring& f : files) {
      if (f[0] == L'?') {
        report += Failed(f.substr(1), L"文件不存在");
        continue;
      }
      std::string& bytes = contents[f];
      // Bytes not starting with kMark, including an empty file, are left alone.
      if (bytes.rfind(kMark, 0) != 0) {
        report += Left(f);
      } else if (GetFileAttributesW(f.c_str()) & FILE_ATTRIBUTE_READONLY) {
        report += Failed(f, L"只读文件");
      } else {
        bytes.erase(0, 3);
        report += Stripped(f);
      }
    }
    return report;
  }

  std::map<std::wstring, std::string> contents;  // every file's bytes, by path
};

TEST(Win32Model, RandomTreesAndDropsDoWhatTheModelSays) {
  const std::vector<std::wstring> names = {L"a.txt", L".hidden", L"中文 名", L"#%", L"b", L"Z"};
  const std::vector<std::string> contents = {
      "", "\xEF\xBB", kMark, kMark + "t\r\n", kMark + kMark, "plain"};
  const unsigned first = std::random_device{}();
  // 200 consecutive seeds from a random start; the trace names the seed to replay a failure.
  for (unsigned seed = first; seed < first + 200; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Uniform in [0, n-1]; n must be at least 1.
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
    WinSandbox box;
    Model model;
    std::vector<std::wstring> made;
    std::vector<std::wstring> folders = {L"t"};
    box.Mkdir(L"t");
    for (size_t i = 0; i < 12; ++i) {
      // The index suffix keeps every created name unique, even when the same base name is picked
      // twice.
      const std::wstring rel =
          folders[pick(folders.size())] + L"\\" + names[pick(names.size())] + std::to_wstring(i);
      // About one entry in four is a folder, and later entries may be created inside it.
      if (pick(4) == 0) {
        const DWORD attributes[] = {0, FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM};
        box.Mkdir(rel, attributes[pick(3)]);
        folders.push_back(rel);
      } else {
        const DWORD attributes[] = {FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_HIDDEN,
                                    FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_SYSTEM};
        const std::string bytes = contents[pick(contents.size())];
        box.Write(rel, bytes, attributes[pick(4)]);
        model.contents[box.Path(rel)] = bytes;
      }
      made.push_back(box.Path(rel));
    }
    std::vector<std::wstring> drop;
    // One to three paths, duplicates allowed: the tree root with chance 1/3, else a path that does
    // not exist with chance 1/6 (1/9 overall), else an entry made above.
    for (size_t n = 1 + pick(3); n > 0; --n) {
      drop.push_back(pick(3) == 0   ? box.Path(L"t")
                     : pick(6) == 0 ? box.Path(L"gone")
                                    : made[pick(made.size())]);
    }
    ASSERT_EQ(RunDrop(drop), model.Drop(drop));
    for (const auto& [path, bytes] : model.contents) {
      // Read takes a path relative to the sandbox, so the root and its separator are cut off.
      ASSERT_EQ(box.Read(path.substr(box.Path().size() + 1)), bytes);
    }
  }
}

}  // namespace
}  // namespace tavrel::test
