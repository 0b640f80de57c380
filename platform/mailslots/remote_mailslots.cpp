#include "platform/mailslots/remote_mailslots.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/host_table.h"
#include "platform/last_error.h"
#include "platform/mailslots/remote_header.h"
#include "platform/network_address.h"

namespace platform::mailslots {
namespace {

sockaddr_in udp_address(const std::string& dotted, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  inet_pton(AF_INET, dotted.c_str(), &address.sin_addr);
  return address;
}

HANDLE fail_remote_handle(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

}  // namespace

RemoteReceiver::RemoteReceiver(int udp_fd, std::string upper_name)
    : udp_fd_(udp_fd),
      stop_fd_(::eventfd(0, EFD_CLOEXEC)),
      local_fd_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)),
      name_(std::move(upper_name)) {
  thread_ = std::thread([this] { Run(); });
}

RemoteReceiver::~RemoteReceiver() {
  std::uint64_t one = 1;
  while (::write(stop_fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
  thread_.join();
  ::close(udp_fd_);
  ::close(stop_fd_);
  ::close(local_fd_);
}

void RemoteReceiver::Run() {
  LocalAddress local = LocalMailslotAddress(name_);
  std::vector<std::uint8_t> datagram(kLargestMessage + 4 + 2 + 65536);
  for (;;) {
    pollfd fds[2] = {{udp_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    ssize_t got = ::recv(udp_fd_, datagram.data(), datagram.size(), MSG_DONTWAIT);
    if (got < 0) continue;
    // A datagram for another name of this machine's port is dropped.
    auto payload = RemotePayloadFor(std::span<const std::uint8_t>(datagram.data(), static_cast<std::size_t>(got)), name_);
    if (!payload) continue;
    ::sendto(local_fd_, payload->data(), payload->size(), MSG_NOSIGNAL | MSG_DONTWAIT,
             reinterpret_cast<const sockaddr*>(&local.address), local.length);
  }
}

HANDLE OpenRemoteMailslotWriter(const MailslotPath& path) {
  auto address = FindHostAddress(path.computer);
  if (!address) return fail_remote_handle(ERROR_BAD_NETPATH);
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail_remote_handle(ErrorFromErrno(errno));
  // Datagrams leave from this machine's own address, when it has one.
  if (auto own = MachineAddress()) {
    sockaddr_in from = udp_address(*own, 0);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) {
      int error = errno;
      ::close(fd);
      return fail_remote_handle(ErrorFromErrno(error));
    }
  }
  sockaddr_in to = udp_address(*address, RemotePort(MailslotBasePort(), path.name));
  sockaddr_storage storage{};
  std::memcpy(&storage, &to, sizeof to);
  return RegisterHandle(std::make_shared<MailslotWriter>(fd, storage, static_cast<socklen_t>(sizeof to), 0,
                                                         RemoteHeader(path.name)));
}

bool StartRemoteMailslotReceiver(const MailslotPath& path, const std::shared_ptr<MailslotReader>& reader,
                                 DWORD& error) {
  auto own = MachineAddress();
  if (!own) return true;  // a machine without an address hears only itself
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = ErrorFromErrno(errno);
    return false;
  }
  sockaddr_in at = udp_address(*own, RemotePort(MailslotBasePort(), path.name));
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
    int bind_error = errno;
    ::close(fd);
    error = bind_error == EADDRINUSE ? ERROR_ALREADY_EXISTS : ErrorFromErrno(bind_error);
    return false;
  }
  int buffer = 1 << 20;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  reader->AttachRemote(std::make_unique<RemoteReceiver>(fd, path.name));
  return true;
}

}  // namespace platform::mailslots
