#include "devices/process_clock.h"

#include "platform/clock.h"

namespace ipxlink {
namespace {

// Read when the library is loaded: the provider's process starts then.
const std::uint64_t g_loaded_at = platform::CoarseClockMilliseconds();

}  // namespace

std::int32_t ProcessClockMilliseconds() {
  // Read coarsely: every receive stamps what it updates, and device and cache
  // times are kept to the ms but compared only over hundreds of ms. A virtual
  // clock counts from its own start.
  const std::uint64_t now = platform::CoarseClockMilliseconds();
  const std::uint64_t since = platform::VirtualClockActive() ? now : now - g_loaded_at;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(since));
}

}  // namespace ipxlink
