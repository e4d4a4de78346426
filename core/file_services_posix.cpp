// File services on POSIX systems (Linux first). Below a dropped path every
// call is relative to an open folder descriptor and refuses links.
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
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

// A lease is broken by a signal to its holder, SIGIO unless told otherwise,
// and SIGIO's default action ends the process. Nothing here waits for it:
// the lease's state is asked for instead.
void IgnoreLeaseSignal() {
  struct sigaction action;
  if (sigaction(SIGIO, nullptr, &action) == 0 && action.sa_handler == SIG_DFL) {
    signal(SIGIO, SIG_IGN);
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
    IgnoreLeaseSignal();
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

  Status OpenToStrip(NativeHandle folder, NativeView name, OldFile& old, FileInfo& info) override {
    old.guarded = false;
    old.aside.clear();
    const Status s = Open(folder, name, old.handle, info);
    if (!s.ok()) return s;
    // The kernel refuses a read lease while anyone has the file open for
    // writing or mapped writable, and breaks it when someone opens it so later.
    if (sys_.setlease(old.handle, F_RDLCK) == 0) {
      old.guarded = true;
      return {};
    }
    if (errno == EAGAIN && !LeaseMeansNothing(old.handle)) {
      sys_.close(old.handle);
      return {Reason::kBeingWritten, EAGAIN};
    }
    return {};  // another owner's file, or a file system without leases: unwatched
  }

  Status Watched(const OldFile& old) override {
    if (!old.guarded) return {};
    const int type = sys_.getlease(old.handle);
    if (type < 0) return LastError();
    // A lease being broken reads as unlocked already.
    return type == F_RDLCK ? Status{} : Status{Reason::kBeingWritten};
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
              const GoOn& go_on) override {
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
      // All data by the file system's word, yet much less allocated: it does
      // not report holes, so blocks of zeros are found by reading.
      const bool unreported = data == shift && hole == end && Unallocated(st) > kSparseSlack;
      const Status s = unreported ? CopySkippingZeros(from, data, to, data - shift, end, go_on)
                                  : CopyRange(from, data, to, data - shift, hole - data, go_on);
      if (!s.ok()) return s;
      at = hole;
    }
    // The size, a hole at the end included; a file system may refuse a call
    // that would change nothing.
    struct stat now;
    if (sys_.fstat(to, &now) != 0) return LastError();
    if (now.st_size == end - shift) return {};
    return Retry([&] { return sys_.ftruncate(to, end - shift); }) == 0 ? Status{}
                                                                       : OnNewFile(errno);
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

  Status Replace(NativeHandle folder, NewFile& fresh, NativeView to, OldFile& old) override {
    Status s = Watched(old);
    if (s.ok())
      s = old.guarded ? ReplaceWatched(folder, fresh, to, old) : Rename(folder, fresh, to);
    // Lets go of the lease too: a program waiting to open the file goes on.
    sys_.close(old.handle);
    return s;
  }

  Status SyncFolder(NativeHandle folder) override {
    return Retry([&] { return sys_.fsync(folder); }) == 0 ? Status{} : LastError();
  }

  Status Discard(NativeHandle folder, NewFile& fresh) override {
    // An unnamed file goes with its last handle.
    if (fresh.name.empty()) return {};
    return sys_.unlinkat(folder, Z(fresh.name).c_str(), 0) == 0 ? Status{} : LastError();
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

  // An SMB client refuses a lease whenever the server has granted it no
  // oplock, writer or not: there a refusal says nothing.
  bool LeaseMeansNothing(int fd) {
    constexpr long kCifs = 0xFF534D42;
    constexpr long kSmb2 = 0xFE534D42;
    struct statfs st;
    return sys_.fstatfs(fd, &st) == 0 &&
           (static_cast<long>(st.f_type) == kCifs || static_cast<long>(st.f_type) == kSmb2);
  }

  // A file holding less than this unallocated is not worth reading for holes.
  static constexpr off_t kSparseSlack = off_t{64} << 10;
  static constexpr off_t kBlock = 4096;

  static off_t Unallocated(const struct stat& st) {
    const off_t allocated = static_cast<off_t>(st.st_blocks) * 512;
    return st.st_size > allocated ? st.st_size - allocated : 0;
  }

  Status Rename(int folder, NewFile& fresh, NativeView to) {
    if (sys_.renameat(folder, fresh.name.c_str(), folder, Z(to).c_str()) != 0) return LastError();
    fresh.name.clear();
    return {};
  }

  // The new file takes the name while the old one stays reachable under the
  // new file's, until a last look at the lease: a program that came to write
  // the old file in the meantime finds it back under its own name.
  Status ReplaceWatched(int folder, NewFile& fresh, NativeView to, OldFile& old) {
    const std::string name = Z(to);
    if (sys_.renameat2(folder, fresh.name.c_str(), folder, name.c_str(), RENAME_EXCHANGE) != 0) {
      if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return LastError();
      return ReplaceThroughLink(folder, fresh, name, old);
    }
    // From here `fresh.name` holds the old file.
    const Status look = Watched(old);
    if (!look.ok()) {
      if (sys_.renameat2(folder, fresh.name.c_str(), folder, name.c_str(), RENAME_EXCHANGE) != 0) {
        old.aside = std::move(fresh.name);
        fresh.name.clear();
      }
      return look;
    }
    if (sys_.unlinkat(folder, fresh.name.c_str(), 0) != 0) old.aside = fresh.name;
    fresh.name.clear();
    return {};
  }

  // Without an exchange of names: the old file is given a second name first,
  // to come back by if a program came to write it.
  Status ReplaceThroughLink(int folder, NewFile& fresh, const std::string& to, OldFile& old) {
    NativeString second;
    if (proc_fds_ >= 0) {
      const FdName self(old.handle);
      for (int attempt = 0; attempt < 100 && second.empty(); ++attempt) {
        NativeString candidate = TempNameFor(to, Nonce());
        if (sys_.linkat(proc_fds_, self.c_str(), folder, candidate.c_str(), AT_SYMLINK_FOLLOW) ==
            0) {
          second = std::move(candidate);
        } else if (errno != EEXIST) {
          break;
        }
      }
    }
    if (second.empty()) return Rename(folder, fresh, to);  // no second name: as unwatched
    Status s = Rename(folder, fresh, to);
    if (s.ok()) s = Watched(old);
    if (s.reason == Reason::kBeingWritten &&
        sys_.renameat(folder, second.c_str(), folder, to.c_str()) == 0) {
      return s;  // the old file is back; the new one is gone with the rename
    }
    if (s.reason != Reason::kBeingWritten && sys_.unlinkat(folder, second.c_str(), 0) == 0) {
      return s;
    }
    old.aside = std::move(second);
    return s;
  }

  // A name below a dropped folder that is no longer what the listing said.
  static Status Swapped(int e) {
    return e == ELOOP || e == ENOTDIR ? Status{Reason::kChanged, e} : FromErrno(e);
  }

  // A regular file that would not open without waiting: another program
  // (a file server) holds a lease on it and has been asked to let go.
  static Status Reopened(int e) { return e == EAGAIN ? Status{Reason::kInUse, e} : FromErrno(e); }

  // Opens for reading the very file `path_fd` holds.
  Status Reopen(int folder, NativeView name, int path_fd, int& file) {
    constexpr int kRead = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (proc_fds_ >= 0) {
      const FdName self(path_fd);
      file = Retry([&] { return sys_.openat(proc_fds_, self.c_str(), kRead, 0); });
      return file < 0 ? Reopened(errno) : Status{};
    }
    // Without /proc: open the name again and make sure it is the same file.
    file = Retry([&] { return sys_.openat(folder, Z(name).c_str(), kRead | O_NOFOLLOW, 0); });
    if (file < 0) return errno == EAGAIN ? Reopened(errno) : Swapped(errno);
    struct stat before;
    struct stat now;
    if (sys_.fstat(path_fd, &before) == 0 && sys_.fstat(file, &now) == 0 &&
        before.st_dev == now.st_dev && before.st_ino == now.st_ino) {
      return {};
    }
    sys_.close(file);
    return {Reason::kChanged};
  }

  Status CopyRange(int from, off_t in, int to, off_t out, off_t length, const GoOn& go_on) {
    const off_t end = in + length;
    while (in < end) {
      if (const Status s = go_on(); !s.ok()) return s;
      const auto want = static_cast<std::size_t>(std::min(kChunk, end - in));
      const ssize_t n = Retry([&] { return sys_.copy_file_range(from, &in, to, &out, want, 0); });
      if (n > 0) continue;
      if (n == 0) return {};  // the file shrank: the size check will tell
      if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
          errno == EBADF) {
        return CopyByBuffer(from, in, to, out, end, go_on);
      }
      return LastError();
    }
    return {};
  }

  Status CopyByBuffer(int from, off_t in, int to, off_t out, off_t end, const GoOn& go_on) {
    return CopyBuffered(from, in, to, out, end, go_on, false);
  }

  Status CopySkippingZeros(int from, off_t in, int to, off_t out, off_t end, const GoOn& go_on) {
    return CopyBuffered(from, in, to, out, end, go_on, true);
  }

  // Through a buffer of bounded size; where `skip_zeros`, a block of zeros
  // is passed over by seeking, not written, and stays a hole.
  Status CopyBuffered(int from, off_t in, int to, off_t out, off_t end, const GoOn& go_on,
                      bool skip_zeros) {
    const auto buffer = std::make_unique<std::byte[]>(kBuffer);
    while (in < end) {
      if (const Status s = go_on(); !s.ok()) return s;
      const auto want = static_cast<std::size_t>(std::min<off_t>(kBuffer, end - in));
      std::size_t got = 0;
      const Status s = Read(from, static_cast<std::uint64_t>(in), {buffer.get(), want}, got);
      if (!s.ok()) return s;
      if (got == 0) return {};
      for (std::size_t at = 0; at < got;) {
        // Blocks are counted from the start of the new file, as it allocates them.
        const auto block =
            static_cast<std::size_t>(kBlock - (out + static_cast<off_t>(at)) % kBlock);
        const std::size_t length = skip_zeros ? std::min(block, got - at) : got - at;
        const std::span<const std::byte> part{buffer.get() + at, length};
        if (!skip_zeros || !AllZero(part)) {
          const Status w = WriteAll(to, part, out + static_cast<off_t>(at));
          if (!w.ok()) return w;
        }
        at += length;
      }
      in += static_cast<off_t>(got);
      out += static_cast<off_t>(got);
    }
    return {};
  }

  static bool AllZero(std::span<const std::byte> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::byte b) { return b == std::byte{0}; });
  }

  Status WriteAll(int to, std::span<const std::byte> bytes, off_t at) {
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t w = Retry([&] {
        return sys_.pwrite(to, bytes.data() + done, bytes.size() - done,
                           at + static_cast<off_t>(done));
      });
      if (w < 0) return LastError();
      done += static_cast<std::size_t>(w);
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
      [](int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
        return ::renameat2(from_dir, from, to_dir, to, flags);
      },
      ::unlinkat,
      ::linkat,
      [](int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); },
      [](int fd, int type) { return ::fcntl(fd, F_SETLEASE, type); },
      [](int fd) { return ::fcntl(fd, F_GETLEASE); },
      ::fstatfs,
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
