/*
 * Passes one print job between processes over a local socket: a fixed 17-byte little-endian
 * message carries its numbers and flags, and its open descriptors travel beside it as SCM_RIGHTS
 * data. SendHandOver packs and sends, then waits for a one-byte answer. ReceiveHandOver unpacks on
 * the other side and leaves the answer to its caller, which sends 'y' once it has adopted the job.
 * Both must agree on the byte offsets and on the descriptor order: spool file, port, port lock.
 */
#include "platform/spooler/internal/job_handover.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/byte_order.h"

namespace platform::spool {
namespace {

constexpr int kHandOverReplyWaitMs = 5000;
// Job id, restarts, printed bytes and the flag byte, at offsets 0, 4, 8 and 16.
constexpr std::size_t kHandOverMessageSize = 4 + 4 + 8 + 1;
constexpr int kHandOverDescriptors = 3;
constexpr std::uint8_t kNetwork = 1, kEnded = 2, kConfirming = 4, kPortOpen = 8;

// True also when the peer hung up, since poll reports that as an event; the read that follows then
// finds no data and fails.
bool WaitForHandOverReply(int socket) {
  pollfd entry{socket, POLLIN, 0};
  for (;;) {
    int n = poll(&entry, 1, kHandOverReplyWaitMs);
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

}  // namespace

std::filesystem::path HandOverSocketPath(const std::filesystem::path& root) { return root / "state" / "sender.sock"; }

bool SendHandOver(int socket, const HandedOverJob& job) {
  std::array<BYTE, kHandOverMessageSize> message{};
  const auto printed = static_cast<std::uint64_t>(job.printed);
  store_le32(message.data(), job.id);
  store_le32(message.data() + 4, job.restarts);
  store_le32(message.data() + 8, static_cast<std::uint32_t>(printed));
  store_le32(message.data() + 12, static_cast<std::uint32_t>(printed >> 32));
  const bool port_open = job.port_fd >= 0;
  message[16] = static_cast<BYTE>((job.network ? kNetwork : 0) | (job.ended ? kEnded : 0) |
                                  (job.confirming ? kConfirming : 0) | (port_open ? kPortOpen : 0));
  int fds[kHandOverDescriptors] = {job.spool_fd, job.port_fd, job.port_lock_fd};
  // Only leading valid descriptors are sent, because sendmsg refuses the whole message over a -1.
  // With port 7 and no lock the count is 2; without an open port it is 1, whatever the lock holds.
  const int count = port_open ? (job.port_lock_fd >= 0 ? 3 : 2) : 1;
  iovec part{message.data(), message.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof fds)] = {};
  msghdr header{};
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  header.msg_control = control;
  header.msg_controllen = CMSG_SPACE(sizeof(int) * count);
  cmsghdr* rights = CMSG_FIRSTHDR(&header);
  rights->cmsg_level = SOL_SOCKET;
  rights->cmsg_type = SCM_RIGHTS;
  rights->cmsg_len = CMSG_LEN(sizeof(int) * count);
  std::memcpy(CMSG_DATA(rights), fds, sizeof(int) * count);
  ssize_t sent;
  // Without MSG_NOSIGNAL a peer that has closed its end would raise SIGPIPE here instead of
  // returning an error.
  do sent = sendmsg(socket, &header, MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR);
  if (sent != static_cast<ssize_t>(message.size())) return false;
  // The sender answers once it holds the job.
  char reply = 0;
  return WaitForHandOverReply(socket) && recv(socket, &reply, 1, 0) == 1 && reply == 'y';
}

std::optional<HandedOverJob> ReceiveHandOver(int socket) {
  if (!WaitForHandOverReply(socket)) return std::nullopt;
  std::array<BYTE, kHandOverMessageSize> message{};
  iovec part{message.data(), message.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kHandOverDescriptors)] = {};
  msghdr header{};
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  header.msg_control = control;
  header.msg_controllen = sizeof control;
  ssize_t got;
  // The message comes in one send, so it is read in one: a peer that sent
  // only part of it is refused rather than waited for.
  do got = recvmsg(socket, &header, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
  while (got < 0 && errno == EINTR);
  int fds[kHandOverDescriptors] = {-1, -1, -1};
  int count = 0;
  for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    const int n = static_cast<int>((c->cmsg_len - CMSG_LEN(0)) / sizeof(int));
    for (int i = 0; i < n; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
      // CMSG_SPACE rounds up, so the buffer can have room for a fourth descriptor on a 64-bit
      // host; a surplus one is closed, or it would stay open in this process.
      if (count < kHandOverDescriptors) fds[count++] = fd;
      else close(fd);
    }
  }
  const std::uint8_t flags = message[16];
  // The port lock is optional, so an open port asks for two descriptors, not three.
  const int wanted = (flags & kPortOpen) ? 2 : 1;
  // Descriptors that arrived already belong to this process, so a refused message must close them.
  if (got != static_cast<ssize_t>(message.size()) || (header.msg_flags & MSG_CTRUNC) || count < wanted) {
    for (int i = 0; i < count; ++i) close(fds[i]);
    return std::nullopt;
  }
  HandedOverJob job;
  job.id = load_le32(message.data());
  job.restarts = load_le32(message.data() + 4);
  job.printed = static_cast<std::int64_t>(load_le32(message.data() + 8) |
                                          (std::uint64_t{load_le32(message.data() + 12)} << 32));
  job.network = flags & kNetwork;
  job.ended = flags & kEnded;
  job.confirming = flags & kConfirming;
  // From here the caller owns the descriptors; those not sent stay -1.
  job.spool_fd = fds[0];
  job.port_fd = fds[1];
  job.port_lock_fd = fds[2];
  return job;
}

}  // namespace platform::spool
