// The segment hub's decisions, apart from its sockets: which peer (a UDP
// port on 127.0.0.1) holds which (node, socket), which peer routes which
// network, whether a frame may pass, where it goes, and the scripted faults.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "wire.h"

namespace ipxnet {

struct HubOptions {
  std::uint32_t network = 0;
  double loss = 0;
  double duplicate = 0;
  std::uint32_t delay_min_ms = 0;
  std::uint32_t delay_max_ms = 0;
  std::uint64_t seed = 1;
  bool allow_raw = false;  // frames from any peer with any source pass
};

struct HubCounts {
  std::uint64_t forwarded = 0;   // frames accepted and handed on
  std::uint64_t short_frames = 0;
  std::uint64_t bad_length = 0;
  std::uint64_t bad_checksum = 0;
  std::uint64_t bad_source = 0;
  std::uint64_t unroutable = 0;
  std::uint64_t bad_control = 0;
  std::uint64_t lost = 0;
  std::uint64_t duplicated = 0;
  std::string Text() const;
};

struct HubSend {
  std::uint16_t port;  // the peer's UDP port
  std::vector<std::uint8_t> bytes;
  std::uint32_t delay_ms = 0;
};

class HubCore {
 public:
  static constexpr std::size_t kMaxBindings = 4096;
  static constexpr std::size_t kMaxRoutes = 256;

  explicit HubCore(const HubOptions& options);
  // What to send for a datagram from a peer; accepted frames go to `captured`.
  std::vector<HubSend> Handle(std::uint16_t from_port, std::span<const std::uint8_t> bytes,
                              std::vector<std::uint8_t>* captured = nullptr);
  const HubCounts& counts() const { return counts_; }
  std::size_t bindings() const { return bindings_.size(); }

 private:
  struct Binding {
    Node node;
    std::uint16_t socket;
  };
  std::vector<HubSend> Control(std::uint16_t from_port, std::span<const std::uint8_t> bytes);
  std::vector<HubSend> Frame(std::uint16_t from_port, std::span<const std::uint8_t> bytes,
                             std::vector<std::uint8_t>* captured);
  void AddWithFaults(std::vector<HubSend>& out, std::uint16_t port, std::span<const std::uint8_t> bytes);

  HubOptions options_;
  HubCounts counts_;
  std::mt19937_64 random_;
  std::map<std::uint16_t, Binding> bindings_;       // peer port -> its (node, socket)
  std::map<std::uint32_t, std::uint16_t> routes_;   // network -> router peer port
};

}  // namespace ipxnet
