// The text of a discovery result as the router reads it: IP address (empty
// when 0.0.0.0), network and node, node, port ("%02X", empty without), and
// with DebugMode the label; at most 511 characters.
#pragma once

#include <string>

#include "discovery/discovery_result.h"

namespace ipxlink {

constexpr std::size_t kMaxResultText = 511;

std::string DiscoveryResultText(const DiscoveryResult& result, bool debug_mode);

}  // namespace ipxlink
