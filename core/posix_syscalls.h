// The system calls the POSIX file services make, gathered in a table so that
// tests can make any one of them fail, be interrupted, or come back short.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

#include <memory>

#include "file_services.h"

namespace tavrel {

struct PosixSyscalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*openat)(int dir, const char* name, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*pread)(int fd, void* buf, size_t count, off_t offset);
  ssize_t (*pwrite)(int fd, const void* buf, size_t count, off_t offset);
  ssize_t (*copy_file_range)(int in, off_t* in_offset, int out, off_t* out_offset, size_t count,
                             unsigned flags);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*ftruncate)(int fd, off_t length);
  int (*fstat)(int fd, struct stat* st);
  int (*stat)(const char* path, struct stat* st);
  int (*lstat)(const char* path, struct stat* st);
  int (*fstatat)(int dir, const char* name, struct stat* st, int flags);
  int (*faccessat)(int dir, const char* name, int mode, int flags);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  int (*fchmod)(int fd, mode_t mode);
  int (*fsync)(int fd);
  int (*renameat)(int from_dir, const char* from, int to_dir, const char* to);
  int (*renameat2)(int from_dir, const char* from, int to_dir, const char* to, unsigned flags);
  int (*unlinkat)(int dir, const char* name, int flags);
  int (*linkat)(int from_dir, const char* from, int to_dir, const char* to, int flags);
  int (*dup)(int fd);
  // Leases: F_SETLEASE with F_RDLCK or F_UNLCK, and F_GETLEASE (`type` unused).
  int (*setlease)(int fd, int type);
  int (*getlease)(int fd);
  int (*fstatfs)(int fd, struct statfs* st);
  DIR* (*fdopendir)(int fd);
  dirent* (*readdir)(DIR* dir);
  char* (*realpath)(const char* path, char* resolved);
  // The file's flags (chattr): FS_IOC_GETFLAGS and FS_IOC_SETFLAGS.
  int (*getflags)(int fd, int* flags);
  int (*setflags)(int fd, int flags);
  ssize_t (*flistxattr)(int fd, char* list, size_t size);
  ssize_t (*fgetxattr)(int fd, const char* name, void* value, size_t size);
  int (*fsetxattr)(int fd, const char* name, const void* value, size_t size, int flags);
  int (*fremovexattr)(int fd, const char* name);
};

// The calls as the C library makes them.
const PosixSyscalls& RealSyscalls();

std::unique_ptr<FileServices> MakePosixFileServices(const PosixSyscalls& calls);

}  // namespace tavrel
