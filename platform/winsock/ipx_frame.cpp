/*
 * Turns IPX packets into bytes and back, and node numbers into text and back. EncodeFrame appends
 * the fields in wire order through the Put helpers and DecodeFrame reads them at fixed offsets
 * through the Get helpers, so the two must change together. Nothing here keeps state, and a
 * decoded frame borrows its payload from the caller's bytes, which must outlive it.
 */
#include "platform/winsock/ipx_frame.h"

#include <cstdio>

namespace platform::ipx {
namespace {

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

void PutAddress(std::vector<std::uint8_t>& out, const Address& address) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(address.network >> shift));
  out.insert(out.end(), address.node.begin(), address.node.end());
  PutU16(out, address.socket);
}

// Reads two bytes unchecked, so the caller must know they exist; 0x12 0x34 gives 0x1234.
std::uint16_t GetU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

Address GetAddress(const std::uint8_t* p) {
  Address address;
  // Widened before the shift, because a byte promotes to signed int and a first byte of 0x80 or
  // more would reach its sign bit.
  address.network = static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
                    static_cast<std::uint32_t>(p[2]) << 8 | p[3];
  for (std::size_t i = 0; i < 6; ++i) address.node[i] = p[4 + i];
  address.socket = GetU16(p + 10);
  return address;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::vector<std::uint8_t> EncodeFrame(std::uint8_t packet_type, const Address& destination, const Address& source,
                                      std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> out;
  out.reserve(kHeaderSize + payload.size());
  PutU16(out, 0xFFFF);
  // Header and payload together: 4 payload bytes give 34. The cast keeps 16 bits, so a payload
  // above 65505 bytes would yield a length that DecodeFrame refuses.
  PutU16(out, static_cast<std::uint16_t>(kHeaderSize + payload.size()));
  out.push_back(0);  // transport control: routers count hops in it
  out.push_back(packet_type);
  PutAddress(out, destination);
  PutAddress(out, source);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

std::optional<Frame> DecodeFrame(std::span<const std::uint8_t> bytes) {
  // Must come first: the header reads below reach up to byte 29.
  if (bytes.size() < kHeaderSize) return std::nullopt;
  if (GetU16(bytes.data()) != 0xFFFF) return std::nullopt;
  if (GetU16(bytes.data() + 2) != bytes.size()) return std::nullopt;
  Frame frame;
  frame.transport_control = bytes[4];
  frame.packet_type = bytes[5];
  // An address takes 12 bytes (network 4, node 6, socket 2), so the destination covers bytes 6 to
  // 17 and the source 18 to 29.
  frame.destination = GetAddress(bytes.data() + 6);
  frame.source = GetAddress(bytes.data() + 18);
  frame.payload = bytes.subspan(kHeaderSize);
  return frame;
}

bool IsBroadcast(const Node& node) { return node == kBroadcastNode; }

std::optional<Node> ParseNode(const std::string& text) {
  if (text.size() != 12) return std::nullopt;
  Node node{};
  for (std::size_t i = 0; i < 6; ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    node[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return node;
}

std::string NodeText(const Node& node) {
  // Twelve digits and the terminating null.
  char text[13];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", node[0], node[1], node[2], node[3], node[4], node[5]);
  return text;
}

}  // namespace platform::ipx
