// The one place ipxnet meets the host's sockets: a UDP socket on 127.0.0.1
// (ports are the kernel's choice) and a wait on several of them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ipxnet {

class UdpSocket {
 public:
  // Bound to 127.0.0.1 and the port (0: the kernel's choice); invalid() on failure.
  explicit UdpSocket(std::uint16_t port = 0);
  ~UdpSocket();
  UdpSocket(UdpSocket&& other) noexcept;
  UdpSocket& operator=(UdpSocket&& other) noexcept;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  bool valid() const { return descriptor_ >= 0; }
  int descriptor() const { return descriptor_; }
  std::uint16_t port() const { return port_; }
  bool SendTo(std::uint16_t port, std::span<const std::uint8_t> bytes) const;
  // One datagram without waiting; nullopt when none waits. A datagram longer
  // than the limit, or from another address than 127.0.0.1, comes back empty
  // with from_port 0.
  struct Received {
    std::uint16_t from_port = 0;
    std::vector<std::uint8_t> bytes;
  };
  std::optional<Received> Receive(std::size_t limit = 65536) const;

 private:
  int descriptor_ = -1;
  std::uint16_t port_ = 0;
};

// Waits until one of the sockets can be read or timeout_ms passes (-1: no
// limit); the indexes of the readable ones.
std::vector<std::size_t> WaitReadable(const std::vector<const UdpSocket*>& sockets, int timeout_ms);

// Milliseconds of the host's monotonic clock.
std::uint64_t NowMilliseconds();

}  // namespace ipxnet
