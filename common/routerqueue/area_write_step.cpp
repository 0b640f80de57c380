#include "common/routerqueue/area_write_step.h"

namespace wardex {

// Weak, so that a test program's own definition takes its place.
__attribute__((weak)) void AreaWriteStep() {}

}  // namespace wardex
