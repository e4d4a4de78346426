// File services on Windows: UTF-16 paths end to end, long paths through the
// \\?\ prefix (added here only), replacement by ReplaceFileW.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <memory>
#include <random>

#include "file_services.h"
#include "temp_name.h"

namespace tavrel {
namespace {

Status FromError(DWORD e) {
  const int code = static_cast<int>(e);
  switch (e) {
    case ERROR_SUCCESS:
      return {};
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      return {Reason::kNotFound, code};
    case ERROR_ACCESS_DENIED:
      return {Reason::kAccessDenied, code};
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
      return {Reason::kInUse, code};
    case ERROR_WRITE_PROTECT:
      return {Reason::kReadOnlyVolume, code};
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return {Reason::kDiskFull, code};
    case ERROR_FILENAME_EXCED_RANGE:
      return {Reason::kNameTooLong, code};
    default:
      return {Reason::kSystemError, code};
  }
}

Status LastError() {
  return FromError(GetLastError());
}

// The form of a path the wide APIs take at any length: full, backslashes,
// with \\?\ or \\?\UNC\ in front. The report keeps the path as dropped.
std::wstring Long(const std::wstring& path) {
  if (path.rfind(L"\\\\?\\", 0) == 0) return path;
  DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  size = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  full.resize(size);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

FileInfo ToInfo(const BY_HANDLE_FILE_INFORMATION& fi, bool disk_file) {
  FileInfo info;
  info.regular = disk_file && (fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  info.size = (std::uint64_t{fi.nFileSizeHigh} << 32) | fi.nFileSizeLow;
  info.device = fi.dwVolumeSerialNumber;
  info.index = (std::uint64_t{fi.nFileIndexHigh} << 32) | fi.nFileIndexLow;
  info.modified_ns =
      static_cast<std::int64_t>(((std::uint64_t{fi.ftLastWriteTime.dwHighDateTime} << 32) |
                                 fi.ftLastWriteTime.dwLowDateTime) *
                                100);
  return info;
}

class FindCloser {
 public:
  explicit FindCloser(HANDLE find) : find_(find) {}
  FindCloser(const FindCloser&) = delete;
  FindCloser& operator=(const FindCloser&) = delete;
  ~FindCloser() { FindClose(find_); }

 private:
  HANDLE find_;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

class Win32FileServices final : public FileServices {
 public:
  Status Kind(const NativeString& path, PathKind& kind) override {
    const DWORD attributes = GetFileAttributesW(Long(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
    // A dropped junction or link to a folder is walked through.
    kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::kFolder : PathKind::kFile;
    return {};
  }

  Status List(const NativeString& folder, FolderSink& sink) override {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW((Long(folder) + L"*").c_str(), FindExInfoBasic, &data,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
      const DWORD e = GetLastError();
      return e == ERROR_FILE_NOT_FOUND ? Status{} : FromError(e);  // nothing in it
    }
    FindCloser closer(find);
    do {
      const wchar_t* name = data.cFileName;
      if (name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0))) continue;
      const DWORD a = data.dwFileAttributes;
      // Hidden and read-only entries are listed; system entries never, and
      // reparse points (junctions, links, mount points) are not followed.
      if (a & (FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
      if (a & FILE_ATTRIBUTE_DIRECTORY) {
        sink.Folder(name);
      } else {
        sink.File(name);
      }
    } while (FindNextFileW(find, &data));
    const DWORD e = GetLastError();
    return e == ERROR_NO_MORE_FILES ? Status{} : FromError(e);
  }

  Status Open(const NativeString& path, NativeHandle& file) override {
    // Shared for everything, so another program's open handle does not stop us.
    file = CreateFileW(Long(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return {};
    const DWORD e = GetLastError();
    // A folder cannot be opened as a file.
    if (e == ERROR_ACCESS_DENIED) {
      const DWORD attributes = GetFileAttributesW(Long(path).c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return {Reason::kNotRegularFile, static_cast<int>(e)};
      }
    }
    return FromError(e);
  }

  Status Info(NativeHandle file, FileInfo& info) override {
    BY_HANDLE_FILE_INFORMATION fi;
    if (!GetFileInformationByHandle(file, &fi)) return LastError();
    info = ToInfo(fi, GetFileType(file) == FILE_TYPE_DISK);
    return {};
  }

  Status Read(NativeHandle file, std::uint64_t offset, std::span<std::byte> into,
              std::size_t& got) override {
    got = 0;
    while (got < into.size()) {
      OVERLAPPED at{};
      const std::uint64_t position = offset + got;
      at.Offset = static_cast<DWORD>(position);
      at.OffsetHigh = static_cast<DWORD>(position >> 32);
      DWORD n = 0;
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(into.size() - got, 1u << 30));
      if (!ReadFile(file, into.data() + got, want, &n, &at)) {
        const DWORD e = GetLastError();
        if (e == ERROR_HANDLE_EOF) break;
        return FromError(e);
      }
      if (n == 0) break;
      got += n;
    }
    return {};
  }

  Status Close(NativeHandle file) override { return CloseHandle(file) ? Status{} : LastError(); }

  Status CheckWritable(const NativeString&, NativeHandle file) override {
    // Checked here: a privileged process could write it all the same.
    BY_HANDLE_FILE_INFORMATION fi;
    if (!GetFileInformationByHandle(file, &fi)) return LastError();
    return (fi.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? Status{Reason::kReadOnly} : Status{};
  }

  Status Resolve(const NativeString& path, NativeString& target) override {
    const DWORD attributes = GetFileAttributesW(Long(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      target = path;
      return {};
    }
    HANDLE file = CreateFileW(Long(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return LastError();
    std::wstring final(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()), 0);
    if (n >= final.size()) {
      final.resize(n + 1);
      n = GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()), 0);
    }
    const Status s = n == 0 ? LastError() : Status{};
    CloseHandle(file);
    if (!s.ok()) return s;
    final.resize(n);
    target = final;
    return {};
  }

  Status CreateBeside(const NativeString& target, NativeString& temp, NativeHandle& file) override {
    const NativeView folder = FolderOf(target);
    const NativeView name = NativeView(target).substr(folder.size());
    for (int attempt = 0; attempt < 100; ++attempt) {
      NativeString candidate(folder);
      candidate += TempNameFor(name, random_());
      file = CreateFileW(Long(candidate).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        temp = std::move(candidate);
        return {};
      }
      if (GetLastError() != ERROR_FILE_EXISTS) return LastError();
    }
    return FromError(ERROR_FILE_EXISTS);
  }

  Status Copy(NativeHandle from, std::uint64_t offset, NativeHandle to) override {
    if (!buffer_) buffer_ = std::make_unique<std::byte[]>(kBuffer);
    for (;;) {
      std::size_t got = 0;
      const Status s = Read(from, offset, {buffer_.get(), kBuffer}, got);
      if (!s.ok()) return s;
      if (got == 0) return {};
      offset += got;
      for (std::size_t done = 0; done < got;) {
        DWORD n = 0;
        if (!WriteFile(to, buffer_.get() + done, static_cast<DWORD>(got - done), &n, nullptr)) {
          return LastError();
        }
        done += n;
      }
    }
  }

  Status CopyAttributes(NativeHandle from, NativeHandle to) override {
    // ReplaceFileW gives the new file the old one's attributes and security;
    // this covers the plain move it falls back to.
    BY_HANDLE_FILE_INFORMATION fi;
    if (!GetFileInformationByHandle(from, &fi)) return LastError();
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = fi.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE |
                                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(to, FileBasicInfo, &basic, sizeof basic) ? Status{}
                                                                               : LastError();
  }

  Status Flush(NativeHandle file) override {
    return FlushFileBuffers(file) ? Status{} : LastError();
  }

  Status Identify(const NativeString& path, FileInfo& info) override {
    HANDLE file = CreateFileW(Long(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return LastError();
    const Status s = Info(file, info);
    CloseHandle(file);
    return s;
  }

  Status Replace(const NativeString& temp, const NativeString& target) override {
    const std::wstring from = Long(temp);
    const std::wstring to = Long(target);
    if (ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                     nullptr)) {
      return {};
    }
    const DWORD e = GetLastError();
    // The old file is gone and the new one still under its own name, or the
    // file system cannot replace: a plain move finishes the job.
    if (e == ERROR_UNABLE_TO_MOVE_REPLACEMENT || e == ERROR_NOT_SUPPORTED ||
        e == ERROR_INVALID_FUNCTION) {
      return MoveFileExW(from.c_str(), to.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                 ? Status{}
                 : LastError();
    }
    return FromError(e);
  }

  // NTFS journals the rename itself; there is no folder handle to flush.
  Status SyncFolder(const NativeString&) override { return {}; }

  Status Remove(const NativeString& path) override {
    return DeleteFileW(Long(path).c_str()) ? Status{} : LastError();
  }

 private:
  static constexpr std::size_t kBuffer = std::size_t{1} << 17;
  std::unique_ptr<std::byte[]> buffer_;
  std::mt19937_64 random_{std::random_device{}()};
};

}  // namespace

std::unique_ptr<FileServices> MakePlatformFileServices() {
  return std::make_unique<Win32FileServices>();
}

}  // namespace tavrel
