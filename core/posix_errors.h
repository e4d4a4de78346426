// errno in terms the report can explain, and the retry of interrupted calls.
#pragma once

#include <cerrno>

#include "status.h"

namespace tavrel {

Status FromErrno(int e);

inline Status LastError() {
  return FromErrno(errno);
}

// A call on a file Tavrel made itself is refused only where the file system
// lacks it: the user may do anything to that file.
inline Status OnNewFile(int e) {
  return e == EPERM || e == ENOSYS || e == EOPNOTSUPP ? Status{Reason::kUnsupported, e}
                                                      : FromErrno(e);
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

}  // namespace tavrel
