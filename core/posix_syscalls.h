// The system calls the POSIX file services make, gathered in a table so that
// tests can make any one of them fail, be interrupted, or come back short.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <memory>

#include "file_services.h"

namespace tavrel {

struct PosixSyscalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*pread)(int fd, void* buf, size_t count, off_t offset);
  ssize_t (*write)(int fd, const void* buf, size_t count);
  ssize_t (*copy_file_range)(int in, off_t* in_offset, int out, off_t* out_offset, size_t count,
                             unsigned flags);
  int (*fstat)(int fd, struct stat* st);
  int (*stat)(const char* path, struct stat* st);
  int (*lstat)(const char* path, struct stat* st);
  int (*fstatat)(int dir, const char* path, struct stat* st, int flags);
  int (*faccessat)(int dir, const char* path, int mode, int flags);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  int (*fchmod)(int fd, mode_t mode);
  int (*fsync)(int fd);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  DIR* (*opendir)(const char* path);
  dirent* (*readdir)(DIR* dir);
  char* (*realpath)(const char* path, char* resolved);
};

// The calls as the C library makes them.
const PosixSyscalls& RealSyscalls();

std::unique_ptr<FileServices> MakePosixFileServices(const PosixSyscalls& calls);

}  // namespace tavrel
