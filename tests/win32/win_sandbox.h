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

  enum class LinkKind {
    kNone,          // the system made no link
    kReparsePoint,  // a junction or symbolic link, as Windows makes them
    // Under wine, which makes neither: a Unix symbolic link. Wine follows it
    // on every open, and shows it as a reparse point only in folder listings
    // and only when it leads to a folder.
    kUnixLink,
  };
  // Makes `rel` a link to `target` (a full path to a folder or a file).
  LinkKind Link(const std::wstring& rel, const std::wstring& target, bool folder);
  std::vector<std::wstring> AllNames() const;

 private:
  std::wstring root_;
  std::vector<std::wstring> unix_links_;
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
