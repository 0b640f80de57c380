/*
 * Opens IPv4 UDP sockets on the loopback address, sends and takes single datagrams, and waits on
 * several sockets at once. A caller passes its sockets to WaitReadable, then calls Receive on
 * those whose indexes come back. Each object owns its descriptor, and -1 marks an object that owns
 * none, after a failed open or a move.
 */
#include "udp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <utility>

namespace ipxnet {

UdpSocket::UdpSocket(std::uint16_t port) {
  descriptor_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (descriptor_ < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  socklen_t length = sizeof address;
  // With port 0 the kernel picks the port during bind, so getsockname must come afterwards to read
  // the real one back into address.
  if (::bind(descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(descriptor_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(descriptor_);
    // The descriptor is already closed here; -1 keeps the destructor from closing that number
    // again.
    descriptor_ = -1;
    return;
  }
  port_ = ntohs(address.sin_port);
}

UdpSocket::~UdpSocket() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

// The source gives up its descriptor but keeps its port number, so port() alone does not tell
// whether a socket is open.
UdpSocket::UdpSocket(UdpSocket&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), port_(other.port_) {}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
  // Without this test, a self-move would close the descriptor and then keep its number.
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
    port_ = other.port_;
  }
  return *this;
}

bool UdpSocket::SendTo(std::uint16_t port, std::span<const std::uint8_t> bytes) const {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const ssize_t sent = ::sendto(descriptor_, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                                reinterpret_cast<sockaddr*>(&address), sizeof address);
  // An error gives -1, which matches no size, so it reads as false. An empty datagram sends 0
  // bytes and counts as sent.
  return sent == static_cast<ssize_t>(bytes.size());
}

std::optional<UdpSocket::Received> UdpSocket::Receive(std::size_t limit) const {
  std::vector<std::uint8_t> buffer(limit + 1);
  sockaddr_in from{};
  socklen_t length = sizeof from;
  // MSG_TRUNC makes the call return the datagram's full length even when the buffer is smaller.
  // With a limit of 100, a datagram of 300 bytes returns 300 and is caught by the test below.
  const ssize_t size = ::recvfrom(descriptor_, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC,
                                  reinterpret_cast<sockaddr*>(&from), &length);
  if (size < 0) return std::nullopt;
  Received received;
  // The datagram has already left the queue, so a refused one is dropped for good. Returning an
  // empty Received instead of nullopt tells the caller that something was taken and more may wait.
  if (static_cast<std::size_t>(size) > limit || from.sin_family != AF_INET ||
      from.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) {
    return received;
  }
  buffer.resize(static_cast<std::size_t>(size));
  received.from_port = ntohs(from.sin_port);
  received.bytes = std::move(buffer);
  return received;
}

std::vector<std::size_t> WaitReadable(const std::vector<const UdpSocket*>& sockets, int timeout_ms) {
  std::vector<pollfd> descriptors;
  for (const auto* socket : sockets) descriptors.push_back(pollfd{socket->descriptor(), POLLIN, 0});
  std::vector<std::size_t> ready;
  // A timeout and a failed poll, such as one interrupted by a signal, both give an empty list.
  if (::poll(descriptors.data(), descriptors.size(), timeout_ms) <= 0) return ready;
  for (std::size_t i = 0; i < descriptors.size(); ++i) {
    // A pending socket error also counts as readable, so the caller's next Receive can collect it.
    if (descriptors[i].revents & (POLLIN | POLLERR)) ready.push_back(i);
  }
  return ready;
}

std::uint64_t NowMilliseconds() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

}  // namespace ipxnet
