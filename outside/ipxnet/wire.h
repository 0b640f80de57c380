// ipxnet's own reading and writing of IPX packets and of the hub's control
// messages. It shares no code with the platform's sockets, so a misreading
// in one shows against the other.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ipxnet {

using Node = std::array<std::uint8_t, 6>;
constexpr Node kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr std::size_t kIpxHeader = 30;
constexpr std::size_t kLargestPacket = kIpxHeader + 1470;

struct IpxAddress {
  std::uint32_t network = 0;
  Node node{};
  std::uint16_t socket = 0;
  bool operator==(const IpxAddress&) const = default;
};

struct IpxPacket {
  std::uint8_t transport_control = 0;
  std::uint8_t type = 0;
  IpxAddress destination;
  IpxAddress source;
  std::vector<std::uint8_t> payload;
};

// Why the hub refuses a frame; kNone when its shape is sound.
enum class FrameFault { kNone, kShort, kLength, kChecksum };
FrameFault CheckFrame(std::span<const std::uint8_t> bytes);

// Checksum FFFF and the length filled in.
std::vector<std::uint8_t> WritePacket(const IpxPacket& packet);
// Nullopt unless CheckFrame finds no fault.
std::optional<IpxPacket> ReadPacket(std::span<const std::uint8_t> bytes);

// Hub control messages: "IPXH", an operation byte, then its fields.
constexpr std::uint8_t kControlBind = 'B';    // node(6) socket(2)
constexpr std::uint8_t kControlUnbind = 'U';  // node(6) socket(2)
constexpr std::uint8_t kControlBound = 'A';   // network(4) node(6) socket(2)
constexpr std::uint8_t kControlRefused = 'R'; // node(6) socket(2)
constexpr std::uint8_t kControlRoute = 'N';   // network(4) hops(2): "hand me frames for this network"
constexpr std::uint8_t kControlRouted = 'K';  // network(4)

struct ControlMessage {
  std::uint8_t operation = 0;
  std::uint32_t network = 0;
  Node node{};
  std::uint16_t socket = 0;
  std::uint16_t hops = 0;
};
bool IsControl(std::span<const std::uint8_t> bytes);
// Nullopt for an unknown operation or a size other than the operation's.
std::optional<ControlMessage> ReadControl(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> WriteControl(const ControlMessage& message);

// "0000C0DE:020000000001:2102": 8, 12 and 4 hexadecimal digits.
std::optional<IpxAddress> ParseAddress(const std::string& text);
std::string AddressText(const IpxAddress& address);
std::optional<Node> ParseNodeText(const std::string& text);
std::optional<std::uint32_t> ParseHex(const std::string& text, std::size_t digits);
std::string HexBytes(std::span<const std::uint8_t> bytes);

}  // namespace ipxnet

namespace ipxnet {
inline bool IsBroadcastNode(const Node& node) { return node == kBroadcast; }
}  // namespace ipxnet
