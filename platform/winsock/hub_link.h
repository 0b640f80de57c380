// The link to a segment hub: each bound socket has a UDP socket of its own on
// 127.0.0.1, connected to the hub, through which it registers its (node,
// socket) and sends and receives whole IPX packets. One thread of the
// process reads every such socket and hands what arrives to the receivers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/winsock/segment_link.h"

namespace platform::ipx {

// Control messages to and from a hub begin with these bytes, which no IPX
// packet does (a packet begins with its checksum FFFF).
inline constexpr std::uint8_t kHubControlMagic[4] = {'I', 'P', 'X', 'H'};
inline constexpr std::uint8_t kHubBind = 'B';      // node(6) socket(2)
inline constexpr std::uint8_t kHubUnbind = 'U';    // node(6) socket(2)
inline constexpr std::uint8_t kHubBound = 'A';     // network(4) node(6) socket(2)
inline constexpr std::uint8_t kHubRefused = 'R';   // node(6) socket(2)

// The hub's UDP port from its ready file ("port N" on a line of its own).
std::optional<std::uint16_t> ReadHubPort(const std::filesystem::path& ready_file);

class HubLink : public SegmentLink {
 public:
  explicit HubLink(std::uint16_t hub_port) : hub_port_(hub_port) {}
  // Fails only when no UDP socket can be made; a hub that does not answer
  // leaves the port unregistered, and its sends fail.
  std::unique_ptr<SegmentPort> Attach(const Node& node, std::uint16_t socket, FrameReceiver receiver,
                                      DWORD& error) override;

 private:
  std::uint16_t hub_port_;
};

}  // namespace platform::ipx
