// A readable text form of element payloads for golden comparisons: every
// field, the DRAWMODE fields an element fills, and a checksum of each block
// its pointers address.
#pragma once

#include <string>

namespace replaycore::testing {

// One line per payload; an unknown kind prints as such.
std::string DumpPayload(int kind, const void* payload);

}  // namespace replaycore::testing
