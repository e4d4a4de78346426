// The short Chinese phrase a report line gives for a failure.
#pragma once

#include "native.h"
#include "status.h"

namespace tavrel {

NativeString ReasonText(const Status& status);

}  // namespace tavrel
