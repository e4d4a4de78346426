#include "posix_errors.h"

namespace tavrel {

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

}  // namespace tavrel
