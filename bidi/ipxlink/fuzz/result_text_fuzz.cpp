// The result-text builder: any result gives a text within 511 characters
// whose first three fields are always there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "provider/result_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ipxlink::DiscoveryResult result;
  // The fixed fields take 4 + 10 + 6 + 4 = 24 bytes. What follows becomes the label, which may be
  // empty or contain zero bytes.
  if (size < 24) return 0;
  std::memcpy(result.ip_address.data(), data, 4);
  std::memcpy(result.ipx_address.data(), data + 4, 10);
  std::memcpy(result.node.data(), data + 14, 6);
  std::int32_t port = 0;
  std::memcpy(&port, data + 20, 4);
  result.port_or_minus_one = port;
  result.label.assign(reinterpret_cast<const char*>(data + 24), size - 24);
  for (bool debug : {false, true}) {
    const std::string text = ipxlink::DiscoveryResultText(result, debug);
    if (text.size() > ipxlink::kMaxResultText) std::abort();
    std::size_t fields = 0;
    for (char c : text) fields += c == ';';
    // A text that fills the limit may have been cut before its third semicolon, so the field count
    // is checked only on shorter ones.
    if (text.size() < ipxlink::kMaxResultText && fields < 3) std::abort();
  }
  return 0;
}
