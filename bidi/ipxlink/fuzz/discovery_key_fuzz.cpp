// Discovery keys from the router: any text must parse or be refused, and
// give only addresses of known kinds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ipxdiscv/discovery_key.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ipxlink::ProviderSettings settings;
  std::vector<ipxlink::DiscoveryKey> keys;
  auto networks = [](int hops) {
    return std::vector<std::array<std::uint8_t, 4>>(hops > 0 ? 2 : 0, std::array<std::uint8_t, 4>{0, 0, 0xBE, 0xEF});
  };
  ipxlink::ParseDiscoveryKey(std::string_view(reinterpret_cast<const char*>(data), size), settings, networks, keys);
  for (const auto& key : keys) {
    if (key.kind < 0 || key.kind > 3) std::abort();
  }
  return 0;
}
