// File services on Windows. A dropped path is opened once through the Win32
// path calls (long paths through the \\?\ prefix, added by Long only); below it,
// everything is opened with NtCreateFile relative to an open folder handle,
// one name at a time, and never through a reparse point (symbolic link,
// junction, mount point): what was opened is checked on its handle.
#include <memory>
#include <utility>

#include "file_services.h"
#include "temp_name.h"
#include "win32_attributes.h"
#include "win32_calls.h"
#include "win32_copy.h"
#include "win32_errors.h"
#include "win32_handles.h"
#include "win32_rename.h"

namespace tavrel {
namespace {

class Win32FileServices final : public FileServices {
 public:
  explicit Win32FileServices(const Win32Calls& sys)
      : sys_(sys), sacl_(SecurityPrivilegeEnabled()) {}

  Status Kind(const NativeString& path, PathKind& kind) override {
    const DWORD attributes = sys_.get_file_attributes(Long(sys_, path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
    // A dropped junction or link to a folder is walked through.
    kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::kFolder : PathKind::kFile;
    return {};
  }

  Status OpenFolder(const NativeString& path, NativeHandle& folder, FileInfo& info) override {
    folder = sys_.create_file(Long(sys_, path).c_str(), kFolderAccess, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return LastError();
    return Checked(sys_, folder, info, &FileInfo::folder, {Reason::kChanged});
  }

  Status OpenParent(const NativeString& path, NativeHandle& folder, NativeString& name) override {
    std::wstring full = Long(sys_, path);
    const DWORD attributes = sys_.get_file_attributes(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      const Status s = FinalPath(full);  // a dropped link stays a link: its target is stripped
      if (!s.ok()) return s;
    }
    const std::size_t slash = full.rfind(L'\\');
    if (slash == std::wstring::npos || slash + 1 == full.size()) return {Reason::kNotFound};
    name = full.substr(slash + 1);
    full.resize(slash + 1);  // the separator stays: "\\?\C:\" is a root, "\\?\C:" a volume
    folder =
        sys_.create_file(full.c_str(), FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                         kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    return folder == INVALID_HANDLE_VALUE ? LastError() : Status{};
  }

  Status OpenSubfolder(NativeHandle parent, NativeView name, NativeHandle& folder,
                       FileInfo& info) override {
    const NTSTATUS status = OpenEntry(sys_, parent, name, kFolderAccess, kShareAll, FILE_OPEN,
                                      FILE_DIRECTORY_FILE, folder);
    // A file, link or junction where the folder was: not the folder that was seen.
    if (status == kStatusNotADirectory) return {Reason::kChanged};
    if (status != 0) return FromNt(status);
    return Checked(sys_, folder, info, &FileInfo::folder, {Reason::kChanged});
  }

  Status List(NativeHandle folder, FolderSink& sink) override {
    // A listing's position belongs to the handle, and the folder's handle may
    // be shared: this listing reads through a handle of its own to the same folder.
    HANDLE own = nullptr;
    const NTSTATUS status = OpenAt(sys_, folder, {}, FILE_LIST_DIRECTORY, kShareAll, FILE_OPEN,
                                   FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, own);
    if (status != 0) return FromNt(status);
    constexpr std::size_t kBuffer = 64 * 1024;
    const auto buffer = std::make_unique<std::byte[]>(kBuffer);
    Status result;
    for (auto kind = FileFullDirectoryRestartInfo;; kind = FileFullDirectoryInfo) {
      if (!sys_.get_file_information_ex(own, kind, buffer.get(), kBuffer)) {
        const DWORD e = GetLastError();
        // Nothing (more) in it.
        if (e != ERROR_NO_MORE_FILES && e != ERROR_FILE_NOT_FOUND) result = FromError(e);
        break;
      }
      for (const std::byte* at = buffer.get();;) {
        const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(at);
        const NativeView name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
        const DWORD a = entry->FileAttributes;
        // Hidden and read-only entries are listed; system entries never, and
        // reparse points (junctions, links, mount points) are not followed.
        if (name != L"." && name != L".." && (a & FILE_ATTRIBUTE_SYSTEM) == 0) {
          if (a & FILE_ATTRIBUTE_REPARSE_POINT) {
            sink.Skipped(name, Reason::kLink);
          } else if (a & FILE_ATTRIBUTE_DIRECTORY) {
            sink.Folder(name);
          } else {
            sink.File(name);
          }
        }
        if (entry->NextEntryOffset == 0) break;
        at += entry->NextEntryOffset;
      }
    }
    sys_.close_handle(own);
    return result;
  }

  Status Open(NativeHandle folder, NativeView name, NativeHandle& file, FileInfo& info) override {
    // Shared for everything, so another program's open handle does not stop us.
    const ACCESS_MASK access = FILE_GENERIC_READ | (sacl_ ? ACCESS_SYSTEM_SECURITY : 0);
    const NTSTATUS status =
        OpenEntry(sys_, folder, name, access, kShareAll, FILE_OPEN, FILE_NON_DIRECTORY_FILE, file);
    if (status == kStatusFileIsADirectory) return {Reason::kNotRegularFile};
    if (status != 0) return FromNt(status);
    return Checked(sys_, file, info, &FileInfo::regular, {Reason::kNotRegularFile});
  }

  Status OpenToStrip(NativeHandle folder, NativeView name, OldFile& old, FileInfo& info) override {
    old.aside.clear();
    // Not shared for writing: a program that has it open for writing makes
    // this a sharing violation, and none can open it so while it is held.
    // The system keeps that promise itself; nothing is left to watch.
    old.guarded = false;
    const ACCESS_MASK access = FILE_GENERIC_READ | (sacl_ ? ACCESS_SYSTEM_SECURITY : 0);
    const NTSTATUS status =
        OpenEntry(sys_, folder, name, access, FILE_SHARE_READ | FILE_SHARE_DELETE, FILE_OPEN,
                  FILE_NON_DIRECTORY_FILE, old.handle);
    if (status == kStatusFileIsADirectory) return {Reason::kNotRegularFile};
    if (status == kStatusSharingViolation) {
      return {Reason::kBeingWritten, static_cast<int>(ERROR_SHARING_VIOLATION)};
    }
    if (status != 0) return FromNt(status);
    return Checked(sys_, old.handle, info, &FileInfo::regular, {Reason::kNotRegularFile});
  }

  Status Watched(const OldFile&) override { return {}; }

  Status Info(NativeHandle file, FileInfo& info) override { return HandleInfo(sys_, file, info); }

  Status Read(NativeHandle file, std::uint64_t offset, std::span<std::byte> into,
              std::size_t& got) override {
    return ReadAt(sys_, file, offset, into, got);
  }

  Status Close(NativeHandle handle) override {
    return sys_.close_handle(handle) ? Status{} : LastError();
  }

  Status CheckReplaceable(NativeHandle, NativeView, NativeHandle file) override {
    // Checked here: a privileged process could write it all the same.
    FILE_BASIC_INFO basic;
    if (!BasicInfo(sys_, file, basic)) return LastError();
    return (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) ? Status{Reason::kReadOnly} : Status{};
  }

  Status Create(NativeHandle folder, NativeView name, NewFile& fresh) override {
    // Rights to give it the old file's owner, security and audit list.
    const ACCESS_MASK access = FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE | WRITE_DAC |
                               WRITE_OWNER | (sacl_ ? ACCESS_SYSTEM_SECURITY : 0);
    for (int attempt = 0; attempt < 100; ++attempt) {
      NativeString temp = TempNameFor(name, Nonce());
      HANDLE file = nullptr;
      // Readable by others: once renamed, it is the user's file while these
      // handles last. Nobody else may write, rename or delete it meanwhile.
      const NTSTATUS status = OpenEntry(sys_, folder, temp, access, FILE_SHARE_READ, FILE_CREATE,
                                        FILE_NON_DIRECTORY_FILE, file);
      if (status == kStatusObjectNameCollision) continue;
      if (status != 0) return FromNt(status);
      // Deleted when its last handle closes, however the run ends, until
      // Replace puts it in place. A file system that cannot do that leaves a
      // named file, which the core removes on failure.
      const bool doomed = SetDeleted(sys_, file, true).ok();
      // Replace and Discard act on this very file through a handle of their
      // own, whatever has been put under its name meanwhile: the caller
      // closes `handle` before either.
      HANDLE own = nullptr;
      if (!sys_.duplicate_handle(GetCurrentProcess(), file, GetCurrentProcess(), &own, 0, FALSE,
                                 DUPLICATE_SAME_ACCESS)) {
        const Status s = LastError();
        Delete(sys_, file);
        sys_.close_handle(file);
        return s;
      }
      fresh.handle = file;
      fresh.name = std::move(temp);
      fresh.own = own;
      fresh.doomed = doomed;
      return {};
    }
    return FromError(ERROR_FILE_EXISTS);
  }

  Status Copy(NativeHandle from, std::uint64_t offset, NativeHandle to,
              const GoOn& go_on) override {
    FILE_BASIC_INFO basic;
    LARGE_INTEGER end;
    if (!BasicInfo(sys_, from, basic) || !sys_.get_file_size(to, &end)) return LastError();
    const auto at = static_cast<std::uint64_t>(end.QuadPart);
    if (basic.FileAttributes & FILE_ATTRIBUTE_SPARSE_FILE) {
      return CopySparse(sys_, from, offset, to, at, go_on);
    }
    return CopyRange(sys_, from, offset, UINT64_MAX, to, at, go_on);
  }

  Status CopyAttributes(NativeHandle from, NativeHandle to) override {
    return CopyWin32Attributes(sys_, from, to, sacl_);
  }

  Status Flush(NativeHandle file) override {
    return sys_.flush_file_buffers(file) ? Status{} : LastError();
  }

  // It has had its name from the start; Replace keeps it, as late as can be.
  Status Name(NativeHandle, NativeView, NewFile&) override { return {}; }

  Status Identify(NativeHandle folder, NativeView name, FileInfo& info) override {
    HANDLE handle = nullptr;
    const NTSTATUS status =
        OpenEntry(sys_, folder, name, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, 0, handle);
    if (status != 0) return FromNt(status);
    const Status s = HandleInfo(sys_, handle, info);
    sys_.close_handle(handle);
    return s;
  }

  Status Replace(NativeHandle folder, NewFile& fresh, NativeView to, OldFile& old) override {
    // An open file cannot be replaced in one step where renames are not
    // POSIX's: the old file is let go first.
    sys_.close_handle(old.handle);
    const bool ours = fresh.own != nullptr;
    HANDLE file = fresh.own;
    if (!ours) {
      const NTSTATUS status = OpenEntry(sys_, folder, fresh.name, DELETE | FILE_READ_ATTRIBUTES,
                                        kShareAll, FILE_OPEN, FILE_NON_DIRECTORY_FILE, file);
      if (status != 0) return FromNt(status);
      FileInfo info;
      const Status s = Checked(sys_, file, info, &FileInfo::regular, {Reason::kNotRegularFile});
      if (!s.ok()) return s;
    }
    // Kept from here on, if it takes the old file's place.
    Status s = fresh.doomed ? SetDeleted(sys_, file, false) : Status{};
    if (s.ok()) {
      NTSTATUS status = RenameAt(sys_, file, folder, to, true);
      if (status == kStatusAccessDenied) status = ReplaceAside(sys_, file, folder, to, old.aside);
      if (status != 0) s = FromNt(status);
      if (!s.ok() && fresh.doomed) SetDeleted(sys_, file, true);
    }
    // A failed one stays in `fresh`, for the Discard that follows.
    if (s.ok() || !ours) sys_.close_handle(file);
    if (s.ok()) {
      fresh.own = nullptr;
      fresh.name.clear();
    }
    return s;
  }

  // NTFS journals the rename itself; a folder handle cannot be flushed
  // without write access to the folder.
  Status SyncFolder(NativeHandle) override { return {}; }

  Status Discard(NativeHandle folder, NewFile& fresh) override {
    HANDLE file = std::exchange(fresh.own, nullptr);
    if (fresh.name.empty()) {
      if (file) sys_.close_handle(file);
      return {};
    }
    if (!file) {
      const NTSTATUS status = OpenEntry(sys_, folder, fresh.name, DELETE, kShareAll, FILE_OPEN,
                                        FILE_NON_DIRECTORY_FILE, file);
      if (status == kStatusDeletePending) return {};
      if (status != 0) return FromNt(status);
    }
    const Status s = Delete(sys_, file);
    sys_.close_handle(file);
    return s;
  }

 private:
  // The path a dropped link finally names.
  Status FinalPath(std::wstring& path) const {
    const HANDLE handle = sys_.create_file(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    std::wstring final(MAX_PATH, L'\0');
    DWORD n = sys_.get_final_path_name(handle, final.data(), static_cast<DWORD>(final.size()), 0);
    if (n >= final.size()) {
      final.resize(n + 1);
      n = sys_.get_final_path_name(handle, final.data(), static_cast<DWORD>(final.size()), 0);
    }
    const Status s = n == 0 ? LastError() : Status{};
    sys_.close_handle(handle);
    if (!s.ok()) return s;
    final.resize(n);
    path = std::move(final);
    return {};
  }

  const Win32Calls& sys_;
  const bool sacl_;
};

}  // namespace

std::unique_ptr<FileServices> MakeWin32FileServices(const Win32Calls& calls) {
  return std::make_unique<Win32FileServices>(calls);
}

std::unique_ptr<FileServices> MakePlatformFileServices() {
  return MakeWin32FileServices(RealWin32Calls());
}

}  // namespace tavrel
