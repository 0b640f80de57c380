/*
 * Turns a SubPacket into one flat message and back, with both functions going through the fields
 * in the same order, so a change to one needs the same change in the other.
 */
#include "mailslot/sub_packet.h"

#include "platform/byte_order.h"

namespace wardex {

std::optional<std::vector<std::uint8_t>> EncodeSubPacket(const SubPacket& packet) {
  // These limits keep both lengths within their one-byte and two-byte fields, so the casts below
  // lose nothing.
  if (packet.computer.size() > kLargestSubPacketName || packet.data.size() > kLargestSubPacketData) return std::nullopt;
  platform::ByteWriter out;
  out.u16(packet.kind);
  out.u32(packet.packet_id);
  out.u32(packet.index);
  out.u32(packet.count);
  out.u8(static_cast<std::uint8_t>(packet.computer.size()));
  out.bytes(packet.computer.data(), packet.computer.size());
  out.u16(static_cast<std::uint16_t>(packet.data.size()));
  out.bytes(packet.data.data(), packet.data.size());
  return out.take();
}

std::optional<SubPacket> DecodeSubPacket(std::span<const std::uint8_t> message) {
  platform::ByteReader in(message);
  SubPacket packet;
  packet.kind = in.u16();
  packet.packet_id = in.u32();
  packet.index = in.u32();
  packet.count = in.u32();
  std::size_t name_length = in.u8();
  auto name = in.view(name_length);
  std::size_t data_length = in.u16();
  auto data = in.view(data_length);
  // Checked once, after all reads and before either view is used. A 4-byte name and 10 data bytes
  // need exactly 31 bytes.
  if (!in.ok() || in.remaining() != 0) return std::nullopt;
  packet.computer.assign(reinterpret_cast<const char*>(name.data()), name.size());
  packet.data.assign(data.begin(), data.end());
  return packet;
}

}  // namespace wardex
