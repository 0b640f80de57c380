/*
 * Both overloads hand over to one template, which reads chunks of 16,384 bytes and appends them to
 * the caller's container until a read returns nothing.
 */
#include "platform/bounded_read.h"

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/last_error.h"

namespace platform {
namespace {

template <typename Bytes>
BOOL read_to_end_within(HANDLE file, std::size_t limit, Bytes& bytes) {
  const std::size_t start = bytes.size();
  char chunk[16384];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, chunk, sizeof chunk, &got, nullptr)) return FALSE;
    if (got == 0) return TRUE;
    // Bytes present before the call don't count. What was added never passes limit, so the
    // subtraction can't wrap: with limit 10 and 8 added, 2 more fit and 3 are refused before
    // anything is appended.
    if (got > limit - (bytes.size() - start)) {
      SetLastError(ERROR_FILE_TOO_LARGE);
      return FALSE;
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
}

}  // namespace

BOOL ReadFileToEndWithin(HANDLE file, std::size_t limit, std::string& bytes) {
  return read_to_end_within(file, limit, bytes);
}

BOOL ReadFileToEndWithin(HANDLE file, std::size_t limit, std::vector<std::uint8_t>& bytes) {
  return read_to_end_within(file, limit, bytes);
}

}  // namespace platform
