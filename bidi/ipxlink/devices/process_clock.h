// The process clock of device times: milliseconds since the provider was
// loaded, on the platform clock (a VirtualClock in tests), as a 32-bit number
// that wraps. It counts wall time, so an idle provider still ages and
// refreshes its devices.
#pragma once

#include <cstdint>

namespace ipxlink {

std::int32_t ProcessClockMilliseconds();

}  // namespace ipxlink
