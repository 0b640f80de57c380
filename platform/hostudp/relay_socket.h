// The host's plain UDP sockets, for the relay between machine roots and for
// benchmarks' bare baselines: sockets bound to an IPv4 address and port,
// datagrams with their sender's address, and a wait on several sockets.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace netrelay {

class RelaySocket {
 public:
  // Bound to address:port; valid() false with error() (errno) on failure.
  RelaySocket(const std::string& address, std::uint16_t port);
  ~RelaySocket();
  RelaySocket(RelaySocket&& other) noexcept;
  RelaySocket(const RelaySocket&) = delete;
  RelaySocket& operator=(const RelaySocket&) = delete;
  RelaySocket& operator=(RelaySocket&&) = delete;

  bool valid() const { return descriptor_ >= 0; }
  int error() const { return error_; }
  std::uint16_t port() const { return port_; }
  int descriptor() const { return descriptor_; }
  bool SendTo(const std::string& address, std::uint16_t port, std::span<const std::uint8_t> bytes) const;
  struct Received {
    std::string from;
    std::vector<std::uint8_t> bytes;
  };
  // One datagram without waiting, or nullopt.
  std::optional<Received> Receive() const;

 private:
  int descriptor_ = -1;
  int error_ = 0;
  std::uint16_t port_ = 0;
};

// The indexes of the sockets that can be read within timeout_ms.
std::vector<std::size_t> WaitReadable(const std::vector<RelaySocket>& sockets, int timeout_ms);
// Milliseconds of the host's monotonic clock.
std::uint64_t NowMilliseconds();
// Text of an errno value.
std::string ErrnoText(int error);

}  // namespace netrelay
