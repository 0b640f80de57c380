/*
 * Packs the target, and for one command the client's data, into the bytes a queue entry carries.
 */
#include "core/router_data.h"

#include "platform/byte_order.h"

namespace wardex {

std::optional<std::vector<std::uint8_t>> BuildRouterData(DWORD command, const std::string& target,
                                                         std::span<const std::uint8_t> client_data) {
  if (target.size() > 255 || client_data.size() > 0xFFFF) return std::nullopt;
  platform::ByteWriter out;
  out.u8(static_cast<std::uint8_t>(target.size()));
  out.bytes(target.data(), target.size());
  // For "LPT1:" and two data bytes this gives 1 + 5 + 2 + 2 = 10 bytes; other commands stop at 6.
  if (command == kCommandWithData) {
    out.u16(static_cast<std::uint16_t>(client_data.size()));
    out.bytes(client_data.data(), client_data.size());
  }
  return out.take();
}

}  // namespace wardex
