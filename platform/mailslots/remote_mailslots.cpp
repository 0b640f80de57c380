#include "platform/internal/ipv4_socket_address.h"
#include "platform/mailslots/remote_mailslots.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/host_table.h"
#include "platform/last_error.h"
#include "platform/mailslots/remote_header.h"
#include "platform/mailslots/remote_sockets.h"
#include "platform/network_address.h"

namespace platform::mailslots {
namespace {

HANDLE fail_remote_handle(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

}  // namespace

HANDLE OpenRemoteMailslotWriter(const MailslotPath& path) {
  auto address = FindHostAddress(path.computer);
  if (!address) return fail_remote_handle(ERROR_BAD_NETPATH);
  // A socket kept from an earlier writer to the same place, when there is one.
  if (auto kept = KeptRemoteSocket(MachineAddress().value_or(""), *address, RemotePort(MailslotBasePort(), path.name)))
    return RegisterHandle(std::make_shared<MailslotWriter>(std::move(kept), RemoteHeader(path.name)));
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail_remote_handle(ErrorFromErrno(errno));
  // Datagrams leave from this machine's own address, when it has one.
  if (auto own = MachineAddress()) {
    sockaddr_in from = platform::internal::Ipv4SocketAddress(*own, 0);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) {
      int error = errno;
      ::close(fd);
      return fail_remote_handle(ErrorFromErrno(error));
    }
  }
  sockaddr_in to = platform::internal::Ipv4SocketAddress(*address, RemotePort(MailslotBasePort(), path.name));
  // Connected, so each message reuses the route found once; without a route
  // now, each write looks for one as it is sent.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0)
    return RegisterHandle(std::make_shared<MailslotWriter>(fd, sockaddr_storage{}, 0, 0, RemoteHeader(path.name)));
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
  sockaddr_in at = platform::internal::Ipv4SocketAddress(*own, RemotePort(MailslotBasePort(), path.name));
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
    int bind_error = errno;
    ::close(fd);
    error = bind_error == EADDRINUSE ? ERROR_ALREADY_EXISTS : ErrorFromErrno(bind_error);
    return false;
  }
  int buffer = 1 << 20;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  reader->AttachRemote(fd, RemoteHeader(path.name));
  return true;
}

}  // namespace platform::mailslots
