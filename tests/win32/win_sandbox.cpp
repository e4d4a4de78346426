#include "win_sandbox.h"

#include <stdexcept>

namespace tavrel::test {
namespace {

void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(Long(folder + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      SetFileAttributesW(Long(path).c_str(), FILE_ATTRIBUTE_NORMAL);
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        DeleteFileW(Long(path).c_str());
      }
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  SetFileAttributesW(Long(folder).c_str(), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryW(Long(folder).c_str());
}

void Names(const std::wstring& folder, const std::wstring& rel, std::vector<std::wstring>& out) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(Long(folder + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    out.push_back(rel + name);
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      Names(folder + L"\\" + name, rel + name + L"\\", out);
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

}  // namespace

std::wstring Long(const std::wstring& path) {
  return path.rfind(L"\\\\?\\", 0) == 0 ? path : L"\\\\?\\" + path;
}

WinSandbox::WinSandbox() {
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  for (unsigned n = GetTickCount();; ++n) {
    root_ = std::wstring(temp) + L"tavrel-test-" + std::to_wstring(n);
    if (CreateDirectoryW(root_.c_str(), nullptr)) break;
    if (GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("no temporary folder");
  }
}

WinSandbox::~WinSandbox() {
  RemoveTree(root_);
}

std::wstring WinSandbox::Path(const std::wstring& rel) const {
  return rel.empty() ? root_ : root_ + L"\\" + rel;
}

std::wstring WinSandbox::Mkdir(const std::wstring& rel, DWORD attributes) const {
  std::wstring path = root_;
  size_t start = 0;
  while (start <= rel.size()) {
    const size_t end = rel.find(L'\\', start);
    path += L"\\" + rel.substr(start, end - start);
    CreateDirectoryW(Long(path).c_str(), nullptr);
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
  if (attributes) SetFileAttributesW(Long(path).c_str(), attributes);
  return path;
}

std::wstring WinSandbox::Write(const std::wstring& rel, const std::string& bytes,
                               DWORD attributes) const {
  const size_t slash = rel.rfind(L'\\');
  if (slash != std::wstring::npos) Mkdir(rel.substr(0, slash));
  const std::wstring path = Path(rel);
  HANDLE file = CreateFileW(Long(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create a test file");
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  if (attributes != FILE_ATTRIBUTE_NORMAL) SetFileAttributesW(Long(path).c_str(), attributes);
  return path;
}

std::string WinSandbox::Read(const std::wstring& rel) const {
  HANDLE file = CreateFileW(Long(Path(rel)).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "(unreadable)";
  std::string bytes;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) bytes.append(buffer, n);
  CloseHandle(file);
  return bytes;
}

DWORD WinSandbox::Attributes(const std::wstring& rel) const {
  return GetFileAttributesW(Long(Path(rel)).c_str());
}

std::vector<std::wstring> WinSandbox::AllNames() const {
  std::vector<std::wstring> names;
  Names(root_, L"", names);
  return names;
}

namespace {
class TextBox final : public ReportBox {
 public:
  void ReplaceText(const NativeString& report) override { text = report; }
  std::wstring text = L"(never replaced)";
};
}  // namespace

std::wstring RunDrop(FileServices& fs, const std::vector<std::wstring>& paths) {
  DropRun run(fs);
  TextBox box;
  run.HandleDrop(PathDrop(paths), box);
  return box.text;
}

std::wstring RunDrop(const std::vector<std::wstring>& paths) {
  return RunDrop(*MakePlatformFileServices(), paths);
}

std::wstring Stripped(const std::wstring& path) {
  return L"[√] " + path + L"\r\n";
}
std::wstring Left(const std::wstring& path) {
  return L"[×] " + path + L"\r\n";
}
std::wstring Failed(const std::wstring& path, const std::wstring& reason) {
  return L"[×] " + path + L"（" + reason + L"）\r\n";
}

}  // namespace tavrel::test
