// errno in terms the report can explain, and the retry of interrupted calls.
#pragma once

#include <cerrno>

#include "status.h"

namespace tavrel {

Status FromErrno(int e);

inline Status LastError() {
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

}  // namespace tavrel
