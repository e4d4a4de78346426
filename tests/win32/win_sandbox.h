// A temporary folder per test on Windows, and helpers to build trees in it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "drop_run.h"
#include "path_drop.h"

namespace tavrel::test {

class WinSandbox {
 public:
  WinSandbox();
  WinSandbox(const WinSandbox&) = delete;
  WinSandbox& operator=(const WinSandbox&) = delete;
  ~WinSandbox();

  std::wstring Path(const std::wstring& rel = L"") const;
  std::wstring Write(const std::wstring& rel, const std::string& bytes,
                     DWORD attributes = FILE_ATTRIBUTE_NORMAL) const;
  std::string Read(const std::wstring& rel) const;
  std::wstring Mkdir(const std::wstring& rel, DWORD attributes = 0) const;
  DWORD Attributes(const std::wstring& rel) const;
  std::vector<std::wstring> AllNames() const;

 private:
  std::wstring root_;
};

// One drop through a fresh run on the given file services; the report.
std::wstring RunDrop(FileServices& fs, const std::vector<std::wstring>& paths);
std::wstring RunDrop(const std::vector<std::wstring>& paths);
std::wstring Stripped(const std::wstring& path);
std::wstring Left(const std::wstring& path);
std::wstring Failed(const std::wstring& path, const std::wstring& reason);
// For the system's view of a path of any length.
std::wstring Long(const std::wstring& path);

inline const std::string kMark = "\xEF\xBB\xBF";

}  // namespace tavrel::test
