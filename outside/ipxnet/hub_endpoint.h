// One (node, socket) attached to a hub from an ipxnet process: the probes,
// the router's sockets and the scripted devices each hold some.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "udp_socket.h"
#include "wire.h"

namespace ipxnet {

// The UDP port in a ready file ("port N"), or nullopt.
std::optional<std::uint16_t> ReadReadyPort(const std::filesystem::path& ready_file);
// Writes the ready file whole (a reader never sees half of it).
bool WriteReadyFile(const std::filesystem::path& ready_file, const std::string& text);

class HubEndpoint {
 public:
  explicit HubEndpoint(std::uint16_t hub_port) : hub_port_(hub_port) {}
  // Binds (node, socket) and waits up to timeout_ms for the hub's answer;
  // learns the segment's network. False when the hub does not answer.
  bool Bind(const Node& node, std::uint16_t socket, int timeout_ms = 2000);
  // Asks the hub to hand over the frames for another network (routers).
  bool Route(std::uint32_t network, std::uint16_t hops, int timeout_ms = 2000);
  void Unbind();
  bool SendBytes(std::span<const std::uint8_t> bytes) const { return socket_.SendTo(hub_port_, bytes); }
  bool Send(const IpxPacket& packet) const { return SendBytes(WritePacket(packet)); }
  // One waiting frame from the hub, or nullopt (control answers are skipped).
  std::optional<std::vector<std::uint8_t>> ReceiveFrame();

  const UdpSocket& socket() const { return socket_; }
  std::uint32_t network() const { return network_; }
  IpxAddress address() const { return {network_, node_, socket_number_}; }

 private:
  bool AwaitControl(std::uint8_t operation, int timeout_ms);
  std::uint16_t hub_port_;
  UdpSocket socket_;
  Node node_{};
  std::uint16_t socket_number_ = 0;
  std::uint32_t network_ = 0;
  bool bound_ = false;
};

}  // namespace ipxnet
