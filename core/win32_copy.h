// Reading, writing and copying bytes through handles, holes of sparse files
// kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "win32_calls.h"

namespace tavrel {

Status ReadAt(const Win32Calls& sys, HANDLE file, std::uint64_t offset, std::span<std::byte> into,
              std::size_t& got);

Status WriteAt(const Win32Calls& sys, HANDLE file, std::uint64_t offset,
               std::span<const std::byte> bytes);

// Copies [begin, end) of `from` (or to its end, whichever comes first) to
// `at` in `to`, in bounded memory.
Status CopyRange(const Win32Calls& sys, HANDLE from, std::uint64_t begin, std::uint64_t end,
                 HANDLE to, std::uint64_t at, const GoOn& go_on);

// Copies only the ranges of a sparse file that hold data, so its holes stay
// holes, and gives the copy the same length.
Status CopySparse(const Win32Calls& sys, HANDLE from, std::uint64_t offset, HANDLE to,
                  std::uint64_t at, const GoOn& go_on);

}  // namespace tavrel
