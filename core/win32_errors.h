// Win32 errors and NT statuses in terms the report can explain.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <winternl.h>

#include "status.h"

namespace tavrel {

// ntstatus.h does not mix with windows.h; these are the few the services tell apart.
constexpr NTSTATUS kStatusAccessDenied = static_cast<NTSTATUS>(0xC0000022);
constexpr NTSTATUS kStatusObjectNameCollision = static_cast<NTSTATUS>(0xC0000035);
constexpr NTSTATUS kStatusSharingViolation = static_cast<NTSTATUS>(0xC0000043);
constexpr NTSTATUS kStatusDeletePending = static_cast<NTSTATUS>(0xC0000056);
constexpr NTSTATUS kStatusFileIsADirectory = static_cast<NTSTATUS>(0xC00000BA);
constexpr NTSTATUS kStatusNotADirectory = static_cast<NTSTATUS>(0xC0000103);
constexpr NTSTATUS kStatusObjectNameInvalid = static_cast<NTSTATUS>(0xC0000033);

Status FromError(DWORD e);

inline Status LastError() {
  return FromError(GetLastError());
}

// The Win32 error an NT status stands for.
DWORD NtError(NTSTATUS status);

Status FromNt(NTSTATUS status);

}  // namespace tavrel
