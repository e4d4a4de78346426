#include "posix_attributes.h"

#include <linux/fs.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "posix_errors.h"

namespace tavrel {
namespace {

// Flags that describe how a file is kept, not what may be done to it, and that
// a new file can take after its data is written. (No-copy-on-write only
// takes on an empty file; immutable and append-only forbid the replace.)
constexpr int kKeptFlags = FS_NOATIME_FL | FS_NODUMP_FL | FS_COMPR_FL | FS_NOCOMP_FL | FS_SYNC_FL |
                           FS_NOTAIL_FL | FS_DIRSYNC_FL;

bool NoAttributes(int e) {
  return e == ENOTSUP || e == ENOTTY || e == EINVAL || e == ENOSYS;
}

// The names in an attribute list, or why it could not be read.
Status Names(const PosixSyscalls& sys, int fd, std::vector<std::string>& names) {
  names.clear();
  std::vector<char> list(256);
  for (;;) {
    const ssize_t n = sys.flistxattr(fd, list.data(), list.size());
    if (n >= 0) {
      for (ssize_t at = 0; at < n;) {
        names.emplace_back(list.data() + at);
        at += static_cast<ssize_t>(names.back().size()) + 1;
      }
      return {};
    }
    if (NoAttributes(errno)) return {};
    if (errno != ERANGE) return LastError();
    const ssize_t size = sys.flistxattr(fd, nullptr, 0);
    if (size < 0) return LastError();
    list.resize(static_cast<size_t>(size) + 256);
  }
}

// One attribute's value; `present` is false where the file has none of it.
Status Value(const PosixSyscalls& sys, int fd, const std::string& name, std::vector<char>& value,
             bool& present) {
  present = false;
  value.resize(std::max<size_t>(value.capacity(), 256));
  for (;;) {
    const ssize_t n = sys.fgetxattr(fd, name.c_str(), value.data(), value.size());
    if (n >= 0) {
      value.resize(static_cast<size_t>(n));
      present = true;
      return {};
    }
    if (errno == ENODATA || NoAttributes(errno)) return {};
    if (errno != ERANGE) return LastError();
    const ssize_t size = sys.fgetxattr(fd, name.c_str(), nullptr, 0);
    if (size < 0) return LastError();
    value.resize(static_cast<size_t>(size) + 256);
  }
}

Status NotKept(Status s) {
  return {Reason::kAttributesNotKept, s.code};
}

Status CopyExtendedAttributes(const PosixSyscalls& sys, int from, int to) {
  std::vector<std::string> old_names;
  std::vector<std::string> new_names;
  Status s = Names(sys, from, old_names);
  if (!s.ok()) return NotKept(s);
  s = Names(sys, to, new_names);
  if (!s.ok()) return NotKept(s);

  std::vector<char> value;
  std::vector<char> current;
  for (const std::string& name : old_names) {
    bool present = false;
    s = Value(sys, from, name, value, present);
    if (!s.ok()) return NotKept(s);
    if (!present) continue;  // gone since it was listed
    // One the new file already holds with the same value needs nothing: a
    // security label the system gave it, an ACL the folder's default gave it.
    bool has = false;
    s = Value(sys, to, name, current, has);
    if (s.ok() && has && current == value) continue;
    if (sys.fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) {
      return NotKept(LastError());
    }
  }
  // What the new file was given (a folder's default ACL) that the old one lacked.
  for (const std::string& name : new_names) {
    if (std::find(old_names.begin(), old_names.end(), name) != old_names.end()) continue;
    if (sys.fremovexattr(to, name.c_str()) != 0 && errno != ENODATA) return NotKept(LastError());
  }
  return {};
}

void CopyFlags(const PosixSyscalls& sys, int from, int to) {
  int old_flags = 0;
  int new_flags = 0;
  if (sys.getflags(from, &old_flags) != 0 || sys.getflags(to, &new_flags) != 0) return;
  const int wanted = (new_flags & ~kKeptFlags) | (old_flags & kKeptFlags);
  // Kept where the file system allows: a flag it does not know is no loss of data.
  if (wanted != new_flags) (void)sys.setflags(to, wanted);
}

}  // namespace

Status CopyPosixAttributes(const PosixSyscalls& sys, int from, int to) {
  struct stat old_st;
  struct stat new_st;
  if (sys.fstat(from, &old_st) != 0 || sys.fstat(to, &new_st) != 0) return LastError();
  // Owner first: changing it afterwards would clear set-user-ID bits and
  // file capabilities. A file that cannot keep them stays as it was rather
  // than passing to whoever dropped it.
  if (old_st.st_uid != new_st.st_uid || old_st.st_gid != new_st.st_gid) {
    if (sys.fchown(to, old_st.st_uid, old_st.st_gid) != 0) {
      const int e = errno;
      if (e != EPERM && e != EACCES && e != EINVAL) return FromErrno(e);
      return {old_st.st_uid != new_st.st_uid ? Reason::kOwnerNotKept : Reason::kGroupNotKept, e};
    }
  }
  const Status s = CopyExtendedAttributes(sys, from, to);
  if (!s.ok()) return s;
  CopyFlags(sys, from, to);
  // Last: an ACL written above sets the group bits too; these are the old
  // file's. Not asked where nothing would change: some file systems refuse it.
  struct stat now;
  if (sys.fstat(to, &now) != 0) return LastError();
  if ((now.st_mode & 07777) == (old_st.st_mode & 07777)) return {};
  return sys.fchmod(to, old_st.st_mode & 07777) == 0 ? Status{} : OnNewFile(errno);
}

}  // namespace tavrel
