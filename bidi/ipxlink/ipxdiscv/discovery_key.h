// The key of an IPX discovery: items cut at ';' (spaces ignored anywhere),
// each a network (8 hexadecimal digits, or "Local" for the own network
// 00000000), an interface (20 digits, optionally ":port"), or a setting
// "name=value" that changes this discovery's copy of the settings; "Hops=n"
// stands for the known networks at most n hops away.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "provider/provider_settings.h"

namespace ipxlink {

struct DiscoveryKey {
  // 0 a network (node FF FF FF FF FF FF), 1 an interface, 2 an interface
  // with a negative port, 3 an interface with a port of 0 or more.
  int kind = 0;
  std::array<std::uint8_t, 10> address{};
  int port = 0;
};

// The networks at most the given number of hops away, as 4 bytes each.
using NetworksWithin = std::function<std::vector<std::array<std::uint8_t, 4>>(int max_hops)>;

// False when any item is rejected; the keys and settings then hold what the
// items before it gave.
bool ParseDiscoveryKey(std::string_view key, ProviderSettings& settings, const NetworksWithin& networks_within,
                       std::vector<DiscoveryKey>& keys);

}  // namespace ipxlink
