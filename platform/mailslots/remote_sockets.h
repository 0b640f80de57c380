// Internal to the mailslots: the UDP sockets of remote writers, kept per
// process by the address they send from and the address they send to. A
// writer is opened for each message (as the callers write mailslots), so
// without them every message would make, bind and connect a socket of its
// own. A connected socket is reused while a writer to the same place is
// opened again; the least recently used of more than a few goes (closed once
// its last writer has closed).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform::mailslots {

// Owns one socket descriptor.
class KeptSocket {
 public:
  explicit KeptSocket(int fd) : fd_(fd) {}
  ~KeptSocket();
  KeptSocket(const KeptSocket&) = delete;
  KeptSocket& operator=(const KeptSocket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

inline constexpr std::size_t kMaxKeptRemoteSockets = 16;

// A UDP socket bound to `from` (any address when empty) and connected to
// `to`:`port`, made once and then kept; null with errno set when it cannot
// be made (or connected: a destination without a route is not kept).
std::shared_ptr<KeptSocket> KeptRemoteSocket(const std::string& from, const std::string& to, std::uint16_t port);

// How many sockets the process has made for remote writers so far.
std::uint64_t RemoteSocketsMade();

}  // namespace platform::mailslots
