// Event-log records as any process may have left them: every record read
// back encodes to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/event_log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t length = 0;
    auto record = platform::ReadEventRecord(bytes.subspan(at), length);
    if (!record) break;
    auto again = platform::EncodeEventRecord(*record);
    if (again.size() != length || !std::equal(again.begin(), again.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at)))
      std::abort();
    at += length;
  }
  return 0;
}
