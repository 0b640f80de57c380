#include "internal/stop_point.h"

namespace linkinstall {

// Weak, so that a test program's own definition takes its place.
__attribute__((weak)) void StopPoint(const char*) {}

}  // namespace linkinstall
