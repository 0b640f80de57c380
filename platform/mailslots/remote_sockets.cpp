/*
 * Hands out connected UDP sockets from one process-wide list keyed by source address, destination
 * address and port. A hit moves its entry to the front and shares the socket; a miss makes a
 * socket, puts it in front and drops entries from the back past the limit. List and callers share
 * ownership, so a dropped entry's descriptor stays open until its last holder lets go.
 */
#include "platform/internal/ipv4_socket_address.h"
#include "platform/mailslots/remote_sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <list>
#include <mutex>
#include <tuple>

namespace platform::mailslots {
namespace {

struct KeptRemote {
  std::string from;
  std::string to;
  std::uint16_t port;
  std::shared_ptr<KeptSocket> socket;
};

std::mutex g_kept_sockets_lock;
std::list<KeptRemote>* g_kept_sockets = new std::list<KeptRemote>;  // most recently used first; never freed (writers may close at exit)
std::atomic<std::uint64_t> g_kept_sockets_made{0};

std::shared_ptr<KeptSocket> MakeKeptSocket(const std::string& from, const std::string& to, std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  ++g_kept_sockets_made;
  // Owns the descriptor from here, so the early returns below close it.
  auto socket = std::make_shared<KeptSocket>(fd);
  if (!from.empty()) {
    sockaddr_in bound = platform::internal::Ipv4SocketAddress(from, 0);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0) return nullptr;
  }
  sockaddr_in target = platform::internal::Ipv4SocketAddress(to, port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) return nullptr;
  return socket;
}

}  // namespace

KeptSocket::~KeptSocket() {
  // close may overwrite errno, which must still tell why bind or connect failed in MakeKeptSocket.
  const int error = errno;
  ::close(fd_);
  errno = error;
}

std::shared_ptr<KeptSocket> KeptRemoteSocket(const std::string& from, const std::string& to, std::uint16_t port) {
  {
    std::lock_guard held(g_kept_sockets_lock);
    for (auto it = g_kept_sockets->begin(); it != g_kept_sockets->end(); ++it) {
      if (std::tie(it->from, it->to, it->port) != std::tie(from, to, port)) continue;
      g_kept_sockets->splice(g_kept_sockets->begin(), *g_kept_sockets, it);
      return g_kept_sockets->front().socket;
    }
  }
  auto socket = MakeKeptSocket(from, to, port);
  if (!socket) return nullptr;
  // The lock was free while the socket was made, so two threads missing on one key can each add an
  // entry; lookups then take the front one.
  std::lock_guard held(g_kept_sockets_lock);
  g_kept_sockets->push_front(KeptRemote{from, to, port, socket});
  while (g_kept_sockets->size() > kMaxKeptRemoteSockets) g_kept_sockets->pop_back();
  return socket;
}

std::uint64_t RemoteSocketsMade() { return g_kept_sockets_made.load(); }

}  // namespace platform::mailslots
