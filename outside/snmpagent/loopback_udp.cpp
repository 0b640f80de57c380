#include "loopback_udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace snmpagent {
namespace {

// Closes the descriptor when it goes out of scope.
class Socket {
 public:
  Socket() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Monotonic, so a change of the system clock cannot stretch or cut a time-out.
std::int64_t NowMilliseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

}  // namespace

// Binding to port 0 makes the kernel choose, and getsockname reads the choice back. The socket
// closes on return, so another program can take the port before the caller uses it.
std::uint16_t FreeLoopbackPort() {
  Socket socket;
  if (socket.fd() < 0) return 0;
  sockaddr_in address = Loopback(0);
  if (::bind(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 0;
  socklen_t length = sizeof address;
  if (::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

std::optional<std::vector<std::uint8_t>> ExchangeDatagram(std::uint16_t port, const std::vector<std::uint8_t>& request,
                                                          int timeout_ms) {
  Socket socket;
  if (socket.fd() < 0) return std::nullopt;
  sockaddr_in to = Loopback(port);
  if (::sendto(socket.fd(), request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) !=
      static_cast<ssize_t>(request.size()))
    return std::nullopt;
  const std::int64_t deadline = NowMilliseconds() + timeout_ms;
  std::vector<std::uint8_t> answer(65535);
  for (;;) {
    const std::int64_t left = deadline - NowMilliseconds();
    if (left <= 0) return std::nullopt;
    pollfd fds{socket.fd(), POLLIN, 0};
    // A time-out and an interrupted poll both go back to the deadline check, which decides whether
    // to wait again.
    if (::poll(&fds, 1, static_cast<int>(left)) <= 0) continue;
    sockaddr_in from{};
    socklen_t from_length = sizeof from;
    ssize_t got = ::recvfrom(socket.fd(), answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                             &from_length);
    if (got < 0) continue;
    // Only the agent's own answer counts.
    if (from.sin_port != to.sin_port || from.sin_addr.s_addr != to.sin_addr.s_addr) continue;
    answer.resize(static_cast<std::size_t>(got));
    return answer;
  }
}

}  // namespace snmpagent
