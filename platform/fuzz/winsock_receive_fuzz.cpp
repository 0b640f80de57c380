// The station's receive path: whatever arrives from a segment, only a whole
// packet for this node (or broadcast), socket and network passes, and its
// payload lies inside the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/winsock/station.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const platform::ipx::Node node = {2, 0, 0, 0, 0, 2};
  const std::span<const std::uint8_t> bytes(data, size);
  auto frame = platform::ipx::AcceptFrame(bytes, node, 0x2102, 0xC0DE);
  if (frame) {
    if (size < platform::ipx::kHeaderSize) std::abort();
    if (frame->payload.data() != data + platform::ipx::kHeaderSize) std::abort();
    if (frame->payload.size() != size - platform::ipx::kHeaderSize) std::abort();
    if (frame->destination.socket != 0x2102) std::abort();
    if (frame->destination.node != node && !platform::ipx::IsBroadcast(frame->destination.node)) std::abort();
  }
  return 0;
}
