#pragma once
// Waits on the state a test needs, never on a fixed time.
#include <chrono>

#include "platform/clock.h"

namespace jobkeep::testing {

// Waits until `done` holds, looking every 10 ms; false when it did not hold
// within the time.
template <typename Condition>
bool WaitUntil(Condition done, DWORD timeout_ms = 30000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    Sleep(10);
  }
  return true;
}

}  // namespace jobkeep::testing
