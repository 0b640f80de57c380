// Faults a test provokes in its own process (usually a child process).
#pragma once

#include <cstdint>

namespace platform::testing {

// Files this process writes cannot grow past `bytes`: a write reaching the
// limit is cut short and the next one fails, instead of stopping the process.
void LimitFileSizeOfThisProcess(std::uint64_t bytes);

}  // namespace platform::testing
