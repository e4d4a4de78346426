#include "win_sandbox.h"

#include <winioctl.h>

#include <iterator>
#include <stdexcept>

namespace tavrel::test {
namespace {

// Works depth-first. Errors are ignored, so whatever cannot be deleted simply stays.
void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(Long(folder + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      // Attributes are reset first, because a read-only entry cannot be deleted.
      SetFileAttributesW(Long(path).c_str(), FILE_ATTRIBUTE_NORMAL);
      if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // The link itself, never what it leads to.
        if (!RemoveDirectoryW(Long(path).c_str())) DeleteFileW(Long(path).c_str());
      } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        DeleteFileW(Long(path).c_str());
      }
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  // The folder itself goes last, once its contents are gone.
  SetFileAttributesW(Long(folder).c_str(), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryW(Long(folder).c_str());
}

// Appends names relative to the starting folder, each parent before its contents, in the order the
// listing returns them. A folder "a" holding "b.txt" gives "a" and then "a\b.txt".
void Names(const std::wstring& folder, const std::wstring& rel, std::vector<std::wstring>& out) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(Long(folder + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    out.push_back(rel + name);
    // A link is one name; what it leads to is not below it.
    if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
        FILE_ATTRIBUTE_DIRECTORY) {
      Names(folder + L"\\" + name, rel + name + L"\\", out);
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

// A junction: a folder with a mount-point reparse point that names `target`.
bool MakeJunction(const std::wstring& link, const std::wstring& target) {
  // Creating the folder fails if the name already exists, and then no junction is made.
  if (!CreateDirectoryW(Long(link).c_str(), nullptr)) return false;
  // Backup semantics are needed to open a folder, and opening the reparse point acts on the folder
  // itself rather than on any target.
  HANDLE folder = CreateFileW(Long(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  // REPARSE_DATA_BUFFER's mount-point form: the NT path, then an empty print name.
  const std::wstring nt = L"\\??\\" + target;
  struct {
    DWORD tag;
    WORD data_length, reserved;
    WORD substitute_offset, substitute_length, print_offset, print_length;
    wchar_t names[MAX_PATH * 2];
  } buffer{};
  // The names need room for the substitute name, its zero and the empty print name's zero, which
  // is nt.size() + 2 characters.
  if (nt.size() + 2 > std::size(buffer.names)) return false;
  buffer.tag = IO_REPARSE_TAG_MOUNT_POINT;
  buffer.substitute_length = static_cast<WORD>(nt.size() * sizeof(wchar_t));
  buffer.print_offset = static_cast<WORD>(buffer.substitute_length + sizeof(wchar_t));
  std::copy(nt.begin(), nt.end(), buffer.names);
  // The length counts the four offset and length WORDs plus the name bytes through the print
  // name's zero; in the example above that is 8 + 18 + 2 = 28.
  buffer.data_length = static_cast<WORD>(4 * sizeof(WORD) + buffer.print_offset + sizeof(wchar_t));
  DWORD returned = 0;
  const BOOL made = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, &buffer,
                                    buffer.data_length + 8u, nullptr, 0, &returned, nullptr);
  CloseHandle(folder);
  return made;
}

// Under wine: starts the host's `tool` with `option` and the host's names for
// `paths`, through wine's own conversions. False anywhere else. Wine cannot
// wait for a host program: callers wait for its effect.
bool RunOnHost(const char* tool, const std::wstring& option,
               const std::vector<std::wstring>& paths) {
  // The two converters are exported only under wine. Elsewhere GetProcAddress finds neither, and
  // the function returns false.
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  using ToUnix = char*(CDECL*)(const wchar_t*);
  using ToDos = wchar_t*(CDECL*)(const char*);
  const auto to_unix = reinterpret_cast<ToUnix>(
      reinterpret_cast<void (*)()>(GetProcAddress(kernel, "wine_get_unix_file_name")));
  const auto to_dos = reinterpret_cast<ToDos>(
      reinterpret_cast<void (*)()>(GetProcAddress(kernel, "wine_get_dos_file_name")));
  if (!to_unix || !to_dos) return false;
  // "tool" becomes the program's first argument. The option follows, then each path as a quoted
  // Unix name.
  std::wstring command = L"tool " + option;
  for (const std::wstring& path : paths) {
    char* unix_path = to_unix(path.c_str());
    if (!unix_path) return false;
    const int n = MultiByteToWideChar(CP_UTF8, 0, unix_path, -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, unix_path, -1, wide.data(), n);
    // The size n includes the terminating zero, so the string is cut to n - 1 characters.
    wide.resize(static_cast<size_t>(n - 1));
    HeapFree(GetProcessHeap(), 0, unix_path);
    command += L" \"" + wide + L"\"";
  }
  // The host program's Unix path is turned into a DOS path so that CreateProcessW can start it.
  wchar_t* program = to_dos(tool);
  if (!program) return false;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                      nullptr, &startup, &process);
  HeapFree(GetProcessHeap(), 0, program);
  if (!started) return false;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

// Whether `path` names something (a link: what it leads to) within 10 s.
bool Becomes(const std::wstring& path, bool present) {
  // Checks every 10 ms, for at most 10,000 ms.
  for (int waited = 0; waited < 10'000; waited += 10) {
    if ((GetFileAttributesW(Long(path).c_str()) != INVALID_FILE_ATTRIBUTES) == present) return true;
    Sleep(10);
  }
  return false;
}

}  // namespace

std::wstring Long(const std::wstring& path) {
  // The prefix is added only if missing, so a path can pass through Long more than once. "C:\t"
  // becomes "\\?\C:\t".
  return path.rfind(L"\\\\?\\", 0) == 0 ? path : L"\\\\?\\" + path;
}

WinSandbox::WinSandbox() {
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  // The numbering starts from the tick count and counts up past any name that is already taken;
  // any other failure throws.
  for (unsigned n = GetTickCount();; ++n) {
    root_ = std::wstring(temp) + L"tavrel-test-" + std::to_wstring(n);
    if (CreateDirectoryW(root_.c_str(), nullptr)) break;
    if (GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("no temporary folder");
  }
}

WinSandbox::~WinSandbox() {
  // Wine follows its links even to delete them.
  for (const std::wstring& link : unix_links_) {
    // RunOnHost does not wait for rm, so the name is polled until it is gone before the tree is
    // removed.
    if (RunOnHost("/bin/rm", L"-f", {link})) Becomes(link, false);
  }
  RemoveTree(root_);
}

std::wstring WinSandbox::Path(const std::wstring& rel) const {
  // An empty `rel` names the root itself.
  return rel.empty() ? root_ : root_ + L"\\" + rel;
}

std::wstring WinSandbox::Mkdir(const std::wstring& rel, DWORD attributes) const {
  std::wstring path = root_;
  size_t start = 0;
  // Every folder along `rel` is created in turn, and ones that exist are left as they are. For
  // "a\b" that is root\a, then root\a\b. Only the last folder gets `attributes`.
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
  // Creates the parent folders first, since CreateFileW does not.
  if (slash != std::wstring::npos) Mkdir(rel.substr(0, slash));
  const std::wstring path = Path(rel);
  HANDLE file = CreateFileW(Long(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create a test file");
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  // The attributes are set after writing, so a read-only file can still be written once.
  if (attributes != FILE_ATTRIBUTE_NORMAL) SetFileAttributesW(Long(path).c_str(), attributes);
  return path;
}

std::string WinSandbox::Read(const std::wstring& rel) const {
  HANDLE file = CreateFileW(Long(Path(rel)).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  // A marker string, not an empty result, so a test can tell a file that is missing or locked from
  // one that is empty.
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

WinSandbox::LinkKind WinSandbox::Link(const std::wstring& rel, const std::wstring& target,
                                      bool folder) {
  const std::wstring link = Path(rel);
  auto is_reparse_point = [&] {
    const DWORD a = GetFileAttributesW(Long(link).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
  };
  // A call can succeed without leaving a reparse point; the enum notes that wine makes neither
  // kind. So each attempt also checks that one appeared.
  if (folder && MakeJunction(link, target) && is_reparse_point()) return LinkKind::kReparsePoint;
  // Clears the empty folder a failed junction attempt left, so the symbolic link can take the
  // name; in the file case nothing is there and the call just fails.
  RemoveDirectoryW(Long(link).c_str());  // what a failed junction left
  const DWORD flags =
      SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE | (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
  if (CreateSymbolicLinkW(Long(link).c_str(), Long(target).c_str(), flags) && is_reparse_point()) {
    return LinkKind::kReparsePoint;
  }
  // The host's `ln -s` takes the target first, then the link. Becomes waits for the link because
  // RunOnHost returns without waiting.
  if (!RunOnHost("/bin/ln", L"-s", {target, link}) || !Becomes(link, true)) return LinkKind::kNone;
  unix_links_.push_back(link);
  return LinkKind::kUnixLink;
}

std::vector<std::wstring> WinSandbox::AllNames() const {
  std::vector<std::wstring> names;
  Names(root_, L"", names);
  return names;
}

namespace {
// Keeps the text of the report it is given; the starting marker shows that no report was taken.
class TextBox final : public ReportBox {
 public:
  void TakeReport(std::unique_ptr<RunReport> report) override { text = report->Text(); }
  std::wstring text = L"(never replaced)";
};
}  // namespace

// Returns what the box holds once HandleDrop returns: the report's text, or the marker.
std::wstring RunDrop(FileServices& fs, const std::vector<std::wstring>& paths) {
  DropRun run(fs);
  TextBox box;
  run.HandleDrop(PathDrop(paths), box);
  return box.text;
}

std::wstring RunDrop(const std::vector<std::wstring>& paths) {
  return RunDrop(*MakePlatformFileServices(), paths);
}

// Each expected line ends in CR LF. √ marks a stripped path and × a path left as it was; with a
// reason, the reason follows in full-width parentheses.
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
