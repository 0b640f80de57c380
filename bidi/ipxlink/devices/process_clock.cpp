#include "devices/process_clock.h"

#include "platform/clock.h"

namespace ipxlink {
namespace {

// Read when the library is loaded: the provider's process starts then.
const std::uint64_t g_loaded_at = platform::ClockMilliseconds();

}  // namespace

std::int32_t ProcessClockMilliseconds() {
  // A virtual clock counts from its own start.
  const std::uint64_t now = platform::ClockMilliseconds();
  const std::uint64_t since = platform::VirtualClockActive() ? now : now - g_loaded_at;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(since));
}

}  // namespace ipxlink
