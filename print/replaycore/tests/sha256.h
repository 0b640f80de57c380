// SHA-256 of a byte string as 64 lower-case hex digits, for golden digests
// of printed streams.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace replaycore::testing {

std::string Sha256Hex(const std::vector<std::uint8_t>& bytes);

}  // namespace replaycore::testing
