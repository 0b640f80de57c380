/*
 * Opens IPv4 UDP sockets, each owned by one object that closes it at its end. A failure to open is
 * kept as an errno value rather than thrown, so callers check valid() before use. WaitReadable
 * does the waiting for a list of sockets and gives back indexes into it; Receive then takes one
 * datagram from a socket without blocking.
 */
#include "platform/internal/ipv4_socket_address.h"
#include "platform/hostudp/relay_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

namespace netrelay {

RelaySocket::RelaySocket(const std::string& address, std::uint16_t port) : port_(port) {
  descriptor_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (descriptor_ < 0) {
    error_ = errno;
    return;
  }
  sockaddr_in at = platform::internal::Ipv4SocketAddress(address, port);
  if (::bind(descriptor_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
    // Saved before close, which may change errno.
    error_ = errno;
    ::close(descriptor_);
    // Makes valid() false and keeps the destructor from closing the same number again.
    descriptor_ = -1;
    return;
  }
  int buffer = 1 << 20;
  // Asks for 1 MiB (1 << 20) to queue bursts. The result is ignored because the socket works with
  // a smaller buffer too.
  setsockopt(descriptor_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
}

RelaySocket::~RelaySocket() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

// Leaves -1 behind so only the new object closes the descriptor; this is what lets a vector hold
// sockets.
RelaySocket::RelaySocket(RelaySocket&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), error_(other.error_), port_(other.port_) {}

bool RelaySocket::SendTo(const std::string& address, std::uint16_t port, std::span<const std::uint8_t> bytes) const {
  sockaddr_in to = platform::internal::Ipv4SocketAddress(address, port);
  return ::sendto(descriptor_, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to),
                  sizeof to) == static_cast<ssize_t>(bytes.size());
}

std::optional<RelaySocket::Received> RelaySocket::Receive() const {
  // 66560 bytes, more than the largest IPv4 UDP payload of 65507, so no datagram is cut short.
  std::vector<std::uint8_t> buffer(65536 + 1024);
  sockaddr_in from{};
  socklen_t length = sizeof from;
  const ssize_t size = ::recvfrom(descriptor_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                  reinterpret_cast<sockaddr*>(&from), &length);
  // A size of 0 is an empty datagram, not a failure, and is returned with no bytes.
  if (size < 0 || from.sin_family != AF_INET) return std::nullopt;
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
  buffer.resize(static_cast<std::size_t>(size));
  return Received{text, std::move(buffer)};
}

std::vector<std::size_t> WaitReadable(const std::vector<RelaySocket>& sockets, int timeout_ms) {
  std::vector<pollfd> descriptors;
  for (const auto& socket : sockets) descriptors.push_back(pollfd{socket.descriptor(), POLLIN, 0});
  std::vector<std::size_t> ready;
  // A timeout and a poll error, such as an interrupting signal, both give an empty list. A
  // negative timeout waits without limit.
  if (::poll(descriptors.data(), descriptors.size(), timeout_ms) <= 0) return ready;
  for (std::size_t i = 0; i < descriptors.size(); ++i) {
    if (descriptors[i].revents & POLLIN) ready.push_back(i);
  }
  return ready;
}

std::uint64_t NowMilliseconds() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

std::string ErrnoText(int error) { return std::strerror(error); }

}  // namespace netrelay
