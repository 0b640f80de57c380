// One result of a discovery as the router reads it, or the end marker
// (result flag 0, nothing else set).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace ipxlink {

struct DiscoveryResult {
  std::array<std::uint8_t, 6> node{};
  std::array<std::uint8_t, 4> ip_address{};    // network order; zero when unknown
  std::array<std::uint8_t, 10> ipx_address{};  // network (4) and node (6)
  std::uint32_t device_type = 0;
  std::uint32_t port_or_zero = 0;
  std::int32_t port_or_minus_one = -1;
  std::string label;
  std::string second_text;
  std::uint32_t result_flag = 0;  // 1 found device, 0 end marker
};

}  // namespace ipxlink
