// Reading, writing and copying bytes through handles.
#include "win32_copy.h"

// After windows.h, which it needs.
#include <winioctl.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "win32_errors.h"

namespace tavrel {

Status ReadAt(const Win32Calls& sys, HANDLE file, std::uint64_t offset, std::span<std::byte> into,
              std::size_t& got) {
  // The loop reads until the span is full, until the file ends, or until a read returns nothing.
  // An ok status with `got` below the span's size means the end of the file was reached.
  got = 0;
  while (got < into.size()) {
    OVERLAPPED at{};
    const std::uint64_t position = offset + got;
    // Each read passes its own offset, split into 32-bit halves, instead of using the handle's
    // current position.
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD n = 0;
    // Each request is capped at 1 GiB so its size fits a DWORD. For example, a 3 GiB span takes
    // three reads.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(into.size() - got, 1u << 30));
    if (!sys.read_file(file, into.data() + got, want, &n, &at)) {
      const DWORD e = GetLastError();
      // Reading at or past the end counts as the end of the data, not as an error.
      if (e == ERROR_HANDLE_EOF) break;
      return FromError(e);
    }
    if (n == 0) break;
    got += n;
  }
  return {};
}

Status WriteAt(const Win32Calls& sys, HANDLE file, std::uint64_t offset,
               std::span<const std::byte> bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    OVERLAPPED at{};
    const std::uint64_t position = offset + done;
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD n = 0;
    // Partial writes are resumed from where they stopped until every byte is written.
    if (!sys.write_file(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n,
                        &at)) {
      return LastError();
    }
    done += n;
  }
  return {};
}

// Copies [begin, end) of `from` (or to its end, whichever comes first) to
// `at` in `to`, in bounded memory. The buffer is the thread's own: several
// files are copied at once.
Status CopyRange(const Win32Calls& sys, HANDLE from, std::uint64_t begin, std::uint64_t end,
                 HANDLE to, std::uint64_t at, const GoOn& go_on) {
  constexpr std::size_t kBuffer = std::size_t{1} << 17;
  // Each thread allocates one 128 KiB buffer on its first copy and keeps it for the thread's life.
  thread_local const std::unique_ptr<std::byte[]> buffer = std::make_unique<std::byte[]>(kBuffer);
  for (std::uint64_t position = begin; position < end;) {
    // The stop check runs before each chunk, so a long copy ends between chunks with the status
    // from `go_on`.
    if (const Status s = go_on(); !s.ok()) return s;
    std::size_t got = 0;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kBuffer, end - position));
    Status s = ReadAt(sys, from, position, {buffer.get(), want}, got);
    if (!s.ok()) return s;
    // The source ended before `end`. This is how a copy to UINT64_MAX finishes.
    if (got == 0) break;
    // With begin 100 and at 0, the chunk read at 131172 is written at 131072.
    s = WriteAt(sys, to, at + (position - begin), {buffer.get(), got});
    if (!s.ok()) return s;
    position += got;
  }
  return {};
}

// Copies only the ranges of a sparse file that hold data, so its holes stay
// holes, and gives the copy the same length.
Status CopySparse(const Win32Calls& sys, HANDLE from, std::uint64_t offset, HANDLE to,
                  std::uint64_t at, const GoOn& go_on) {
  DWORD bytes = 0;
  // The destination is marked sparse first, so the ranges never written to it stay unallocated
  // holes.
  if (!sys.device_io_control(to, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &bytes, nullptr)) {
    return LastError();
  }
  FILE_ALLOCATED_RANGE_BUFFER query{};
  query.FileOffset.QuadPart = static_cast<LONGLONG>(offset);
  query.Length.QuadPart = LLONG_MAX - query.FileOffset.QuadPart;
  FILE_ALLOCATED_RANGE_BUFFER ranges[64];
  for (;;) {
    const BOOL all = sys.device_io_control(from, FSCTL_QUERY_ALLOCATED_RANGES, &query, sizeof query,
                                           ranges, sizeof ranges, &bytes, nullptr);
    // ERROR_MORE_DATA means all 64 entries were filled and more ranges remain. The query then
    // resumes right after the last range returned.
    if (!all && GetLastError() != ERROR_MORE_DATA) return LastError();
    const std::size_t n = bytes / sizeof ranges[0];
    for (std::size_t i = 0; i < n; ++i) {
      // A range that starts before `offset` is clipped, so only bytes from `offset` onward are
      // copied.
      const auto start =
          std::max(static_cast<std::uint64_t>(ranges[i].FileOffset.QuadPart), offset);
      const auto end = static_cast<std::uint64_t>(ranges[i].FileOffset.QuadPart) +
                       static_cast<std::uint64_t>(ranges[i].Length.QuadPart);
      const Status s = CopyRange(sys, from, start, end, to, at + (start - offset), go_on);
      if (!s.ok()) return s;
    }
    if (all || n == 0) break;
    const FILE_ALLOCATED_RANGE_BUFFER& last = ranges[n - 1];
    query.FileOffset.QuadPart = last.FileOffset.QuadPart + last.Length.QuadPart;
    query.Length.QuadPart = LLONG_MAX - query.FileOffset.QuadPart;
  }
  LARGE_INTEGER size;
  if (!sys.get_file_size(from, &size)) return LastError();
  FILE_END_OF_FILE_INFO end{};
  // The length is set last, so a trailing hole is still covered. For example, size 1000, offset
  // 200 and at 0 give a length of 800.
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(
      at + std::max(static_cast<std::uint64_t>(size.QuadPart), offset) - offset);
  return sys.set_file_information(to, FileEndOfFileInfo, &end, sizeof end) ? Status{} : LastError();
}

}  // namespace tavrel
