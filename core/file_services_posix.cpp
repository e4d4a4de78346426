// File services on POSIX systems (Linux first). Below a dropped path every
// call is relative to an open folder descriptor and refuses links.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "posix_attributes.h"
#include "posix_errors.h"
#include "posix_syscalls.h"
#include "temp_name.h"

namespace tavrel {
namespace {

FileInfo ToInfo(const struct stat& st) {
  FileInfo info;
  info.regular = S_ISREG(st.st_mode);
  info.folder = S_ISDIR(st.st_mode);
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.device = static_cast<std::uint64_t>(st.st_dev);
  info.index = static_cast<std::uint64_t>(st.st_ino);
  info.modified_ns =
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  info.links = static_cast<std::uint64_t>(st.st_nlink);
  return info;
}

// "N" in /proc/self/fd: the very file a descriptor holds, whatever its name now.
struct FdName {
  explicit FdName(int fd) { std::snprintf(text.data(), text.size(), "%d", fd); }
  const char* c_str() const { return text.data(); }
  std::array<char, 16> text{};
};

// A NUL-terminated copy of a name for the C calls.
std::string Z(NativeView name) {
  return std::string(name);
}

class DirCloser {
 public:
  explicit DirCloser(DIR* dir) : dir_(dir) {}
  DirCloser(const DirCloser&) = delete;
  DirCloser& operator=(const DirCloser&) = delete;
  ~DirCloser() { closedir(dir_); }

 private:
  DIR* dir_;
};

// A folder below a dropped one holds one descriptor per level while it is
// walked; the default soft limit of 1024 would cut a deep tree short.
void RaiseOpenFileLimit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

std::uint64_t Nonce() {
  thread_local std::mt19937_64 random{std::random_device{}()};
  return random();
}

class PosixFileServices final : public FileServices {
 public:
  explicit PosixFileServices(const PosixSyscalls& sys) : sys_(sys) {
    RaiseOpenFileLimit();
    // Without /proc an O_PATH descriptor cannot be reopened for reading, nor an
    // unnamed file given a name. Opened once: the threads share the process's
    // descriptors, and a lookup from here is cheaper than from "/".
    proc_fds_ = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  ~PosixFileServices() override {
    if (proc_fds_ >= 0) ::close(proc_fds_);
  }

  Status Kind(const NativeString& path, PathKind& kind) override {
    struct stat st;
    if (sys_.stat(path.c_str(), &st) != 0) return LastError();
    kind = S_ISDIR(st.st_mode)   ? PathKind::kFolder
           : S_ISREG(st.st_mode) ? PathKind::kFile
                                 : PathKind::kOther;
    return {};
  }

  Status OpenFolder(const NativeString& path, NativeHandle& folder, FileInfo& info) override {
    folder = Retry([&] { return sys_.open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); });
    if (folder < 0) return LastError();
    return Described(folder, info);
  }

  Status OpenParent(const NativeString& path, NativeHandle& folder, NativeString& name) override {
    NativeString target = path;
    struct stat st;
    if (sys_.lstat(path.c_str(), &st) != 0) return LastError();
    if (S_ISLNK(st.st_mode)) {  // a dropped link stays a link; its target is stripped
      std::unique_ptr<char, decltype(&std::free)> real(sys_.realpath(path.c_str(), nullptr),
                                                       &std::free);
      if (!real) return LastError();
      target = real.get();
    }
    const NativeView dir = FolderOf(target);
    name = target.substr(dir.size());
    const NativeString dir_path = dir.empty() ? NativeString(".") : NativeString(dir);
    folder =
        Retry([&] { return sys_.open(dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); });
    return folder < 0 ? LastError() : Status{};
  }

  Status OpenSubfolder(NativeHandle parent, NativeView name, NativeHandle& folder,
                       FileInfo& info) override {
    // O_DIRECTORY is checked before anything is opened: no FIFO or device
    // put in the folder's place is ever opened.
    folder = Retry([&] {
      return sys_.openat(parent, Z(name).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC,
                         0);
    });
    if (folder < 0) return Swapped(errno);
    return Described(folder, info);
  }

  Status List(NativeHandle folder, FolderSink& sink) override {
    // The stream owns a descriptor of its own; the folder's stays open.
    const int fd = sys_.dup(folder);
    if (fd < 0) return LastError();
    DIR* dir = sys_.fdopendir(fd);
    if (dir == nullptr) {
      const Status s = LastError();
      close(fd);
      return s;
    }
    DirCloser closer(dir);
    rewinddir(dir);  // a duplicate shares the position
    for (;;) {
      errno = 0;
      const dirent* entry = sys_.readdir(dir);
      if (entry == nullptr) return LastError();  // errno 0: the end of the listing
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      unsigned char type = entry->d_type;
      if (type == DT_UNKNOWN) {  // some file systems do not say; ask, links not followed
        struct stat st;
        if (sys_.fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          sink.Failed(name, LastError());
          continue;
        }
        type = S_ISREG(st.st_mode)   ? DT_REG
               : S_ISDIR(st.st_mode) ? DT_DIR
               : S_ISLNK(st.st_mode) ? DT_LNK
                                     : DT_FIFO;  // any special entry
      }
      if (type == DT_REG) {
        sink.File(name);
      } else if (type == DT_DIR) {
        sink.Folder(name);
      } else {
        sink.Skipped(name, type == DT_LNK ? Reason::kLink : Reason::kNotRegularFile);
      }
    }
  }

  Status Open(NativeHandle folder, NativeView name, NativeHandle& file, FileInfo& info) override {
    // A path-only descriptor opens nothing: its type is checked before the
    // file itself is opened, so a FIFO or device swapped in is never opened.
    const int path_fd = Retry(
        [&] { return sys_.openat(folder, Z(name).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0); });
    if (path_fd < 0) return LastError();
    struct stat st;
    Status s = sys_.fstat(path_fd, &st) == 0 ? Status{} : LastError();
    if (s.ok() && !S_ISREG(st.st_mode)) s = {Reason::kNotRegularFile};
    if (s.ok()) {
      info = ToInfo(st);
      s = Reopen(folder, name, path_fd, file);
    }
    sys_.close(path_fd);
    return s;
  }

  Status Info(NativeHandle file, FileInfo& info) override { return Described(file, info); }

  Status Read(NativeHandle file, std::uint64_t offset, std::span<std::byte> into,
              std::size_t& got) override {
    got = 0;
    while (got < into.size()) {
      const ssize_t n = Retry([&] {
        return sys_.pread(file, into.data() + got, into.size() - got,
                          static_cast<off_t>(offset + got));
      });
      if (n < 0) return LastError();
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    return {};
  }

  Status Close(NativeHandle handle) override {
    // Not retried: on Linux the descriptor is gone even when close reports EINTR.
    return sys_.close(handle) == 0 || errno == EINTR ? Status{} : LastError();
  }

  Status CheckReplaceable(NativeHandle folder, NativeView name, NativeHandle file) override {
    struct stat st;
    if (sys_.fstat(file, &st) != 0) return LastError();
    // No write bit at all binds everyone, root included.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return {Reason::kReadOnly};
    // Flags that forbid the rename, found before any new file is made.
    constexpr int kLocked = FS_IMMUTABLE_FL | FS_APPEND_FL;
    int flags = 0;
    if (sys_.getflags(file, &flags) == 0 && (flags & kLocked)) return {Reason::kFileLocked};
    if (sys_.getflags(folder, &flags) == 0 && (flags & kLocked)) return {Reason::kFolderLocked};
    if (sys_.faccessat(folder, Z(name).c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
      return errno == EACCES || errno == EPERM ? Status{Reason::kReadOnly, errno} : LastError();
    }
    return {};
  }

  Status Create(NativeHandle folder, NativeView name, NewFile& fresh) override {
    fresh.name.clear();
    // Private until it replaces the old file, which then lends it its mode.
    if (proc_fds_ >= 0) {
      fresh.handle =
          Retry([&] { return sys_.openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600); });
      if (fresh.handle >= 0) return {};
      // File systems without unnamed files refuse in one of these ways.
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
        return LastError();
      }
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
      NativeString candidate = TempNameFor(name, Nonce());
      fresh.handle = Retry([&] {
        return sys_.openat(folder, candidate.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      });
      if (fresh.handle >= 0) {
        fresh.name = std::move(candidate);
        return {};
      }
      if (errno != EEXIST) return LastError();
    }
    return FromErrno(EEXIST);
  }

  Status Copy(NativeHandle from, std::uint64_t offset, NativeHandle to,
              std::stop_token stop) override {
    struct stat st;
    if (sys_.fstat(from, &st) != 0) return LastError();
    const auto end = static_cast<off_t>(st.st_size);
    const auto shift = static_cast<off_t>(offset);
    // Only the data ranges are copied, so a hole stays a hole.
    for (off_t at = shift; at < end;) {
      off_t data = sys_.lseek(from, at, SEEK_DATA);
      off_t hole = data < 0 ? -1 : sys_.lseek(from, data, SEEK_HOLE);
      if (data < 0 && errno == ENXIO) break;  // nothing but a hole up to the end
      if (data < 0 || hole < 0) {
        if (errno != EINVAL && errno != ENOTSUP) return LastError();
        data = at;  // a file system that cannot tell: all data
        hole = end;
      }
      data = std::max(data, at);
      hole = std::min(hole, end);
      const Status s = CopyRange(from, data, to, data - shift, hole - data, stop);
      if (!s.ok()) return s;
      at = hole;
    }
    // The size, a hole at the end included.
    return Retry([&] { return sys_.ftruncate(to, end - shift); }) == 0 ? Status{} : LastError();
  }

  Status CopyAttributes(NativeHandle from, NativeHandle to) override {
    return CopyPosixAttributes(sys_, from, to);
  }

  Status Flush(NativeHandle file) override {
    return Retry([&] { return sys_.fsync(file); }) == 0 ? Status{} : LastError();
  }

  Status Name(NativeHandle folder, NativeView name, NewFile& fresh) override {
    if (!fresh.name.empty()) return {};
    const FdName self(fresh.handle);
    for (int attempt = 0; attempt < 100; ++attempt) {
      NativeString candidate = TempNameFor(name, Nonce());
      if (sys_.linkat(proc_fds_, self.c_str(), folder, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        fresh.name = std::move(candidate);
        return {};
      }
      if (errno != EEXIST) return LastError();
    }
    return FromErrno(EEXIST);
  }

  Status Identify(NativeHandle folder, NativeView name, FileInfo& info) override {
    struct stat st;
    if (sys_.fstatat(folder, Z(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return LastError();
    info = ToInfo(st);
    return {};
  }

  Status Replace(NativeHandle folder, NativeView from, NativeView to) override {
    return sys_.renameat(folder, Z(from).c_str(), folder, Z(to).c_str()) == 0 ? Status{}
                                                                              : LastError();
  }

  Status SyncFolder(NativeHandle folder) override {
    return Retry([&] { return sys_.fsync(folder); }) == 0 ? Status{} : LastError();
  }

  Status Remove(NativeHandle folder, NativeView name) override {
    return sys_.unlinkat(folder, Z(name).c_str(), 0) == 0 ? Status{} : LastError();
  }

 private:
  // In the kernel where it can; in chunks, so a stop is never far off.
  static constexpr off_t kChunk = off_t{8} << 20;
  static constexpr std::size_t kBuffer = std::size_t{1} << 17;

  Status Described(int fd, FileInfo& info) {
    struct stat st;
    if (sys_.fstat(fd, &st) != 0) return LastError();
    info = ToInfo(st);
    return {};
  }

  // A name below a dropped folder that is no longer what the listing said.
  static Status Swapped(int e) {
    return e == ELOOP || e == ENOTDIR ? Status{Reason::kChanged, e} : FromErrno(e);
  }

  // Opens for reading the very file `path_fd` holds.
  Status Reopen(int folder, NativeView name, int path_fd, int& file) {
    constexpr int kRead = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (proc_fds_ >= 0) {
      const FdName self(path_fd);
      file = Retry([&] { return sys_.openat(proc_fds_, self.c_str(), kRead, 0); });
      return file < 0 ? LastError() : Status{};
    }
    // Without /proc: open the name again and make sure it is the same file.
    file = Retry([&] { return sys_.openat(folder, Z(name).c_str(), kRead | O_NOFOLLOW, 0); });
    if (file < 0) return Swapped(errno);
    struct stat before;
    struct stat now;
    if (sys_.fstat(path_fd, &before) == 0 && sys_.fstat(file, &now) == 0 &&
        before.st_dev == now.st_dev && before.st_ino == now.st_ino) {
      return {};
    }
    sys_.close(file);
    return {Reason::kChanged};
  }

  Status CopyRange(int from, off_t in, int to, off_t out, off_t length,
                   const std::stop_token& stop) {
    const off_t end = in + length;
    while (in < end) {
      if (stop.stop_requested()) return {Reason::kCancelled};
      const auto want = static_cast<std::size_t>(std::min(kChunk, end - in));
      const ssize_t n = Retry([&] { return sys_.copy_file_range(from, &in, to, &out, want, 0); });
      if (n > 0) continue;
      if (n == 0) return {};  // the file shrank: the size check will tell
      if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
          errno == EBADF) {
        return CopyByBuffer(from, in, to, out, end, stop);
      }
      return LastError();
    }
    return {};
  }

  Status CopyByBuffer(int from, off_t in, int to, off_t out, off_t end,
                      const std::stop_token& stop) {
    const auto buffer = std::make_unique<std::byte[]>(kBuffer);
    while (in < end) {
      if (stop.stop_requested()) return {Reason::kCancelled};
      const auto want = static_cast<std::size_t>(std::min<off_t>(kBuffer, end - in));
      const ssize_t n = Retry([&] { return sys_.pread(from, buffer.get(), want, in); });
      if (n < 0) return LastError();
      if (n == 0) return {};
      in += n;
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = Retry([&] {
          return sys_.pwrite(to, buffer.get() + done, static_cast<std::size_t>(n - done),
                             out + done);
        });
        if (w < 0) return LastError();
        done += w;
      }
      out += n;
    }
    return {};
  }

  const PosixSyscalls& sys_;
  int proc_fds_ = -1;
};

}  // namespace

const PosixSyscalls& RealSyscalls() {
  static const PosixSyscalls calls = {
      [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
      [](int dir, const char* name, int flags, mode_t mode) {
        return ::openat(dir, name, flags, mode);
      },
      ::close,
      ::pread,
      ::pwrite,
      ::copy_file_range,
      ::lseek,
      ::ftruncate,
      ::fstat,
      ::stat,
      ::lstat,
      ::fstatat,
      ::faccessat,
      ::fchown,
      ::fchmod,
      ::fsync,
      ::renameat,
      ::unlinkat,
      ::linkat,
      [](int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); },
      ::fdopendir,
      ::readdir,
      ::realpath,
      [](int fd, int* flags) { return ::ioctl(fd, FS_IOC_GETFLAGS, flags); },
      [](int fd, int flags) { return ::ioctl(fd, FS_IOC_SETFLAGS, &flags); },
      ::flistxattr,
      ::fgetxattr,
      ::fsetxattr,
      ::fremovexattr,
  };
  return calls;
}

std::unique_ptr<FileServices> MakePosixFileServices(const PosixSyscalls& calls) {
  return std::make_unique<PosixFileServices>(calls);
}

std::unique_ptr<FileServices> MakePlatformFileServices() {
  return MakePosixFileServices(RealSyscalls());
}

}  // namespace tavrel
