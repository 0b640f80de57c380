// Reading a file to its end within a bound that fits the file's kind: a file
// that never ends (a link to a device) or a huge one is refused once it
// passes the bound, so no reader swells with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_types.h"

namespace platform {

// Appends what the file holds from its position to its end to `bytes`. TRUE
// at the end; FALSE with the last error when a read fails, or with
// ERROR_FILE_TOO_LARGE as soon as the file holds more than `limit` bytes
// (then `bytes` holds part of it, never more than `limit` bytes of it).
BOOL ReadFileToEndWithin(HANDLE file, std::size_t limit, std::string& bytes);
BOOL ReadFileToEndWithin(HANDLE file, std::size_t limit, std::vector<std::uint8_t>& bytes);

}  // namespace platform
