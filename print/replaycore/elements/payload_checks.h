// The one failure of a payload that does not hold what its record says.
#pragma once

#include "status/replay_exception.h"

namespace replaycore {

[[noreturn]] inline void RejectPayload() { throw ReplayException::OutOfRange(); }

}  // namespace replaycore
