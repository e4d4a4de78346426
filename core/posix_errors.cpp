/*
 * Maps an errno value to a Reason and keeps the raw code beside it, so the report can show both.
 * Any value not listed becomes kSystemError.
 */
#include "posix_errors.h"

namespace tavrel {

Status FromErrno(int e) {
  switch (e) {
    // Zero means no error, so the status is ok.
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
    case EBUSY:
      return {Reason::kInUse, e};
    case ENOSYS:
    case EOPNOTSUPP:
      return {Reason::kUnsupported, e};
    case EMFILE:
    case ENFILE:
      return {Reason::kTooManyOpen, e};
    case EIO:
      return {Reason::kIoError, e};
    // Every lost or unreachable network peer counts as kDisconnected.
    case ENOTCONN:
    case ETIMEDOUT:
    case ECONNABORTED:
    case ECONNRESET:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ENETDOWN:
      return {Reason::kDisconnected, e};
    case ESTALE:  // removed or replaced on the server meanwhile
      return {Reason::kChanged, e};
    case EFBIG:
    case EOVERFLOW:
      return {Reason::kTooLarge, e};
    case ENOMEM:
      return {Reason::kNoMemory, e};
    // Each of these ends as kNotRegularFile.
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
