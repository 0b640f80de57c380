/*
 * Builds and checks the header that precedes a mailslot message between machines, and derives a
 * UDP port from the mailslot's name. Both sides have to pass the name in upper case, because its
 * bytes are compared and hashed as they are.
 */
#include "platform/mailslots/remote_header.h"

#include <cstring>

#include "platform/byte_order.h"

namespace platform::mailslots {
namespace {

constexpr std::uint8_t kMagic[4] = {'I', 'M', 'S', '1'};

}  // namespace

std::vector<std::uint8_t> RemoteHeader(std::string_view upper_name) {
  ByteWriter out;
  out.bytes(kMagic, sizeof kMagic);
  out.u16(static_cast<std::uint16_t>(upper_name.size()));
  out.bytes(upper_name.data(), upper_name.size());
  return out.take();
}

std::optional<std::span<const std::uint8_t>> RemotePayloadFor(std::span<const std::uint8_t> datagram,
                                                              std::string_view upper_name) {
  ByteReader in(datagram);
  for (std::uint8_t b : kMagic)
    if (in.u8() != b) return std::nullopt;
  std::size_t length = in.u16();
  // Equal lengths within the remaining bytes keep the comparison below inside both buffers.
  if (!in.ok() || length != upper_name.size() || length > in.remaining()) return std::nullopt;
  if (std::memcmp(datagram.data() + in.position(), upper_name.data(), length) != 0) return std::nullopt;
  return datagram.subspan(in.position() + length);
}

std::uint16_t RemotePort(std::uint16_t base_port, std::string_view upper_name) {
  std::uint32_t hash = 2166136261u;
  // Unsigned bytes keep the hash the same where plain char is signed.
  for (unsigned char c : upper_name) hash = (hash ^ c) * 16777619u;
  return static_cast<std::uint16_t>(base_port + hash % 1024);
}

}  // namespace platform::mailslots
