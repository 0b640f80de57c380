// The IPX packet as it travels to the segment: a 30-byte header (checksum
// FFFF, length, transport control, packet type, destination and source
// network, node and socket, all big-endian) followed by the payload.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::ipx {

using Node = std::array<std::uint8_t, 6>;

inline constexpr std::size_t kHeaderSize = 30;
inline constexpr std::size_t kMaxPayload = 1470;
inline constexpr Node kBroadcastNode = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Numbers in host order; the frame codec puts them in network order.
struct Address {
  std::uint32_t network = 0;
  Node node{};
  std::uint16_t socket = 0;
  bool operator==(const Address&) const = default;
};

struct Frame {
  std::uint8_t transport_control = 0;
  std::uint8_t packet_type = 0;
  Address destination;
  Address source;
  std::span<const std::uint8_t> payload;  // inside the decoded bytes
};

std::vector<std::uint8_t> EncodeFrame(std::uint8_t packet_type, const Address& destination, const Address& source,
                                      std::span<const std::uint8_t> payload);

// The frame, when the bytes are a whole IPX packet: at least a header, a
// length field equal to the byte count, and checksum FFFF.
std::optional<Frame> DecodeFrame(std::span<const std::uint8_t> bytes);

bool IsBroadcast(const Node& node);
// "020000000001" form; nullopt unless exactly 12 hexadecimal digits.
std::optional<Node> ParseNode(const std::string& text);
std::string NodeText(const Node& node);

}  // namespace platform::ipx
