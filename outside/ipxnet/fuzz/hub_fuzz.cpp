// The hub's frame checks and control messages: datagrams from a handful of
// peers, each either a frame or a control message as the input gives it.
// Nothing may read outside a datagram, and every frame handed on must be one
// the hub's own checks accept.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "hub_core.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ipxnet::HubOptions options{0xC0DE};
  if (size > 0) {
    options.allow_raw = data[0] & 1;
    options.loss = (data[0] & 2) ? 0.3 : 0;
    options.duplicate = (data[0] & 4) ? 0.3 : 0;
    ++data;
    --size;
  }
  ipxnet::HubCore hub(options);
  // Each datagram: a peer byte, a length byte, then that many bytes.
  while (size >= 2) {
    const std::uint16_t peer = static_cast<std::uint16_t>(1000 + (data[0] & 7));
    const std::size_t length = data[1] < size - 2 ? data[1] : size - 2;
    std::vector<std::uint8_t> datagram(data + 2, data + 2 + length);
    for (const auto& send : hub.Handle(peer, datagram)) {
      if (!ipxnet::IsControl(send.bytes) && ipxnet::CheckFrame(send.bytes) != ipxnet::FrameFault::kNone) std::abort();
    }
    data += 2 + length;
    size -= 2 + length;
  }
  if (hub.bindings() > ipxnet::HubCore::kMaxBindings) std::abort();
  return 0;
}
