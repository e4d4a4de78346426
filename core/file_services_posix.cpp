// File services on POSIX systems (Linux first).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <random>

#include "posix_syscalls.h"
#include "temp_name.h"

namespace tavrel {
namespace {

Status FromErrno(int e) {
  switch (e) {
    case 0:
      return {};
    case ENOENT:
    case ENOTDIR:
      return {Reason::kNotFound, e};
    case EACCES:
    case EPERM:
      return {Reason::kAccessDenied, e};
    case EROFS:
      return {Reason::kReadOnlyVolume, e};
    case ENOSPC:
    case EDQUOT:
      return {Reason::kDiskFull, e};
    case ENAMETOOLONG:
      return {Reason::kNameTooLong, e};
    case ETXTBSY:
      return {Reason::kInUse, e};
    case ESPIPE:  // reading a FIFO or device at an offset
    case EAGAIN:
    case ENXIO:
    case ENODEV:
    case EISDIR:
      return {Reason::kNotRegularFile, e};
    default:
      return {Reason::kSystemError, e};
  }
}

Status LastError() {
  return FromErrno(errno);
}

// Retries a call interrupted by a signal.
template <typename Call>
auto Retry(Call call) {
  decltype(call()) r;
  do {
    r = call();
  } while (r < 0 && errno == EINTR);
  return r;
}

FileInfo ToInfo(const struct stat& st) {
  FileInfo info;
  info.regular = S_ISREG(st.st_mode);
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.device = static_cast<std::uint64_t>(st.st_dev);
  info.index = static_cast<std::uint64_t>(st.st_ino);
  info.modified_ns =
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return info;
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

class PosixFileServices final : public FileServices {
 public:
  explicit PosixFileServices(const PosixSyscalls& sys) : sys_(sys) {}

  Status Kind(const NativeString& path, PathKind& kind) override {
    struct stat st;
    if (sys_.stat(path.c_str(), &st) != 0) return LastError();
    kind = S_ISDIR(st.st_mode)   ? PathKind::kFolder
           : S_ISREG(st.st_mode) ? PathKind::kFile
                                 : PathKind::kOther;
    return {};
  }

  Status List(const NativeString& folder, FolderSink& sink) override {
    DIR* dir = sys_.opendir(folder.c_str());
    if (dir == nullptr) return LastError();
    DirCloser closer(dir);
    for (;;) {
      errno = 0;
      const dirent* entry = sys_.readdir(dir);
      if (entry == nullptr) return LastError();  // errno 0: the end of the listing
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      unsigned char type = entry->d_type;
      if (type == DT_UNKNOWN) {  // some file systems do not say; ask, links not followed
        struct stat st;
        if (sys_.fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          sink.Failed(name, LastError());
          continue;
        }
        type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_LNK;
      }
      if (type == DT_REG) {
        sink.File(name);
      } else if (type == DT_DIR) {
        sink.Folder(name);
      }
    }
  }

  Status Open(const NativeString& path, NativeHandle& file) override {
    // Non-blocking, so a FIFO put in a file's place cannot hang the run.
    file = Retry(
        [&] { return sys_.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0); });
    return file < 0 ? LastError() : Status{};
  }

  Status Info(NativeHandle file, FileInfo& info) override {
    struct stat st;
    if (sys_.fstat(file, &st) != 0) return LastError();
    info = ToInfo(st);
    return {};
  }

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

  Status Close(NativeHandle file) override {
    // Not retried: on Linux the descriptor is gone even when close reports EINTR.
    return sys_.close(file) == 0 || errno == EINTR ? Status{} : LastError();
  }

  Status CheckWritable(const NativeString& path, NativeHandle file) override {
    struct stat st;
    if (sys_.fstat(file, &st) != 0) return LastError();
    // No write bit at all binds everyone, root included.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return {Reason::kReadOnly};
    if (sys_.faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
      return errno == EACCES || errno == EPERM ? Status{Reason::kReadOnly, errno} : LastError();
    }
    return {};
  }

  Status Resolve(const NativeString& path, NativeString& target) override {
    struct stat st;
    if (sys_.lstat(path.c_str(), &st) != 0) return LastError();
    if (!S_ISLNK(st.st_mode)) {
      target = path;
      return {};
    }
    std::unique_ptr<char, decltype(&std::free)> real(sys_.realpath(path.c_str(), nullptr),
                                                     &std::free);
    if (!real) return LastError();
    target = real.get();
    return {};
  }

  Status CreateBeside(const NativeString& target, NativeString& temp, NativeHandle& file) override {
    const NativeView folder = FolderOf(target);
    const NativeView name = NativeView(target).substr(folder.size());
    for (int attempt = 0; attempt < 100; ++attempt) {
      NativeString candidate(folder);
      candidate += TempNameFor(name, random_());
      // Private until it replaces the old file, which then lends it its mode.
      file = Retry([&] {
        return sys_.open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         0600);
      });
      if (file >= 0) {
        temp = std::move(candidate);
        return {};
      }
      if (errno != EEXIST) return LastError();
    }
    return FromErrno(EEXIST);
  }

  Status Copy(NativeHandle from, std::uint64_t offset, NativeHandle to) override {
    auto in = static_cast<off_t>(offset);
    // In the kernel where it can, in chunks, so memory never grows with size.
    for (;;) {
      const ssize_t n =
          Retry([&] { return sys_.copy_file_range(from, &in, to, nullptr, kChunk, 0); });
      if (n == 0) return {};
      if (n > 0) continue;
      if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
          errno == EBADF) {
        break;
      }
      return LastError();
    }
    if (!buffer_) buffer_ = std::make_unique<std::byte[]>(kBuffer);
    for (;;) {
      const ssize_t n = Retry([&] { return sys_.pread(from, buffer_.get(), kBuffer, in); });
      if (n < 0) return LastError();
      if (n == 0) return {};
      in += n;
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = Retry([&] {
          return sys_.write(to, buffer_.get() + done, static_cast<std::size_t>(n - done));
        });
        if (w < 0) return LastError();
        done += w;
      }
    }
  }

  Status CopyAttributes(NativeHandle from, NativeHandle to) override {
    struct stat st;
    if (sys_.fstat(from, &st) != 0) return LastError();
    // Owner first: changing it afterwards would clear set-user-ID bits.
    if (st.st_uid != geteuid() || st.st_gid != getegid()) {
      if (sys_.fchown(to, st.st_uid, st.st_gid) != 0)
        (void)sys_.fchown(to, static_cast<uid_t>(-1), st.st_gid);
    }
    return sys_.fchmod(to, st.st_mode & 07777) == 0 ? Status{} : LastError();
  }

  Status Flush(NativeHandle file) override {
    return Retry([&] { return sys_.fsync(file); }) == 0 ? Status{} : LastError();
  }

  Status Identify(const NativeString& path, FileInfo& info) override {
    struct stat st;
    if (sys_.stat(path.c_str(), &st) != 0) return LastError();
    info = ToInfo(st);
    return {};
  }

  Status Replace(const NativeString& temp, const NativeString& target) override {
    return sys_.rename(temp.c_str(), target.c_str()) == 0 ? Status{} : LastError();
  }

  Status SyncFolder(const NativeString& folder) override {
    const char* name = folder.empty() ? "." : folder.c_str();
    const int dir = Retry([&] { return sys_.open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); });
    if (dir < 0) return LastError();
    const int synced = Retry([&] { return sys_.fsync(dir); });
    const Status s = synced == 0 ? Status{} : LastError();
    sys_.close(dir);
    return s;
  }

  Status Remove(const NativeString& path) override {
    return sys_.unlink(path.c_str()) == 0 ? Status{} : LastError();
  }

 private:
  static constexpr std::size_t kChunk = std::size_t{1} << 30;
  static constexpr std::size_t kBuffer = std::size_t{1} << 17;
  std::unique_ptr<std::byte[]> buffer_;
  std::mt19937_64 random_{std::random_device{}()};
  const PosixSyscalls& sys_;
};

}  // namespace

const PosixSyscalls& RealSyscalls() {
  static const PosixSyscalls calls = {
      [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
      ::close,
      ::pread,
      ::write,
      ::copy_file_range,
      ::fstat,
      ::stat,
      ::lstat,
      ::fstatat,
      ::faccessat,
      ::fchown,
      ::fchmod,
      ::fsync,
      ::rename,
      ::unlink,
      ::opendir,
      ::readdir,
      ::realpath,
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
