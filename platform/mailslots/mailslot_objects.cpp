#include "platform/mailslots/mailslot_objects.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/mailslots/mailslot_names.h"
#include "platform/mailslots/mailslots.h"

namespace platform::mailslots {
namespace {

// Room for the credentials the kernel attaches to a local datagram.
struct CredentialsRoom {
  alignas(cmsghdr) char bytes[CMSG_SPACE(sizeof(ucred))];
};

msghdr MessageWithCredentials(iovec* part, CredentialsRoom& room) {
  msghdr message{};
  message.msg_iov = part;
  message.msg_iovlen = part ? 1 : 0;
  message.msg_control = room.bytes;
  message.msg_controllen = sizeof room.bytes;
  return message;
}

// Whether a local datagram was sent by a process of this process's user, as
// the window system's endpoints check their peers; one without credentials
// was not.
bool SentByOwnUser(msghdr& message) {
  for (cmsghdr* part = CMSG_FIRSTHDR(&message); part; part = CMSG_NXTHDR(&message, part)) {
    if (part->cmsg_level != SOL_SOCKET || part->cmsg_type != SCM_CREDENTIALS || part->cmsg_len < CMSG_LEN(sizeof(ucred)))
      continue;
    ucred credentials{};
    std::memcpy(&credentials, CMSG_DATA(part), sizeof credentials);
    return credentials.uid == geteuid();
  }
  return false;
}

}  // namespace

MailslotReader::MailslotReader(int fd, DWORD max_message_size, DWORD read_timeout)
    : fd_(fd), max_message_size_(max_message_size), read_timeout_(read_timeout), received_(kLargestMessage) {}

MailslotReader::~MailslotReader() {
  if (udp_fd_ >= 0) ::close(udp_fd_);
  ::close(fd_);
}

void MailslotReader::AttachRemote(int udp_fd, std::vector<std::uint8_t> header) {
  std::lock_guard guard(take_lock_);
  udp_fd_ = udp_fd;
  remote_header_ = std::move(header);
  received_.resize(kLargestMessage + remote_header_.size());
}

bool MailslotReader::ReceiveLocal() {
  for (;;) {
    iovec part{received_.data(), received_.size()};
    CredentialsRoom room;
    msghdr message = MessageWithCredentials(&part, room);
    ssize_t length = ::recvmsg(fd_, &message, MSG_DONTWAIT | MSG_TRUNC);
    if (length < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Writers send no more than the largest message; anything larger was not one of theirs.
    if (static_cast<std::size_t>(length) > received_.size() || !SentByOwnUser(message)) continue;
    held_offset_ = 0;
    held_size_ = static_cast<std::size_t>(length);
    held_sender_.clear();
    holding_ = true;
    return true;
  }
}

// A datagram of another machine: its header must name this mailslot (others
// sharing the port are dropped, as is one larger than any message), and the
// message behind it is what is read, with the address it came from.
bool MailslotReader::ReceiveRemote() {
  for (;;) {
    sockaddr_in from{};
    socklen_t from_length = sizeof from;
    ssize_t length = ::recvfrom(udp_fd_, received_.data(), received_.size(), MSG_DONTWAIT | MSG_TRUNC,
                                reinterpret_cast<sockaddr*>(&from), &from_length);
    if (length < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    auto whole = static_cast<std::size_t>(length);
    const std::size_t header = remote_header_.size();
    if (whole < header || whole > received_.size() ||
        std::memcmp(received_.data(), remote_header_.data(), header) != 0)
      continue;
    char sender[INET_ADDRSTRLEN] = {};
    if (from.sin_family != AF_INET || !::inet_ntop(AF_INET, &from.sin_addr, sender, sizeof sender)) continue;
    held_offset_ = header;
    held_size_ = whole - header;
    held_sender_ = sender;
    holding_ = true;
    return true;
  }
}

bool MailslotReader::TakeNext(void* buffer, DWORD size, DWORD* done, std::string* sender, DWORD& error) {
  if (!holding_) {
    bool remote = udp_fd_ >= 0;
    bool got = remote && remote_first_.load(std::memory_order_relaxed) ? ReceiveRemote() || ReceiveLocal()
                                                                        : ReceiveLocal() || (remote && ReceiveRemote());
    if (!got) return false;
    remote_first_.store(remote && held_offset_ != 0, std::memory_order_relaxed);
  }
  if (held_size_ > size) {
    error = ERROR_INSUFFICIENT_BUFFER;
    return true;
  }
  if (held_size_) std::memcpy(buffer, received_.data() + held_offset_, held_size_);
  *done = static_cast<DWORD>(held_size_);
  if (sender) *sender = held_sender_;
  holding_ = false;
  error = ERROR_SUCCESS;
  return true;
}

DWORD MailslotReader::read_timeout() const {
  std::lock_guard guard(lock_);
  return read_timeout_;
}

void MailslotReader::set_read_timeout(DWORD timeout) {
  std::lock_guard guard(lock_);
  read_timeout_ = timeout;
}

BOOL MailslotReader::Read(void* buffer, DWORD size, DWORD* done, OVERLAPPED*) {
  return ReadMessage(buffer, size, done, nullptr);
}

BOOL MailslotReader::ReadMessage(void* buffer, DWORD size, DWORD* done, std::string* sender) {
  *done = 0;
  WaitDeadline deadline = WaitDeadline::After(read_timeout());
  // A reader that found its last message waiting looks again at once; one that
  // had to wait (a reply to its own message, say) waits first, so it does not
  // pay for a look that finds nothing.
  bool look_first = message_was_waiting_.load(std::memory_order_relaxed);
  for (bool first = true;; first = false) {
    if (!look_first || !first) {
      pollfd ready[2] = {{fd_, POLLIN, 0}, {udp_fd_, POLLIN, 0}};
      deadline.Poll(ready, udp_fd_ >= 0 ? 2 : 1);
      if (ready[1].revents & POLLIN) remote_first_.store(true, std::memory_order_relaxed);
      else if (ready[0].revents & POLLIN) remote_first_.store(false, std::memory_order_relaxed);
    }
    DWORD error = ERROR_SUCCESS;
    bool taken;
    int receive_error;
    {
      std::lock_guard guard(take_lock_);
      taken = TakeNext(buffer, size, done, sender, error);
      receive_error = errno;
    }
    if (taken) {
      message_was_waiting_.store(first, std::memory_order_relaxed);
      return error == ERROR_SUCCESS ? TRUE : Fail(error);
    }
    if (receive_error != EAGAIN && receive_error != EWOULDBLOCK) return FailWithErrno(receive_error);
    if (deadline.passed()) {
      message_was_waiting_.store(false, std::memory_order_relaxed);
      return Fail(ERROR_SEM_TIMEOUT);
    }
  }
}

BOOL MailslotReader::Write(const void*, DWORD, DWORD* done, OVERLAPPED*) {
  *done = 0;
  return Fail(ERROR_ACCESS_DENIED);
}

void MailslotReader::Peek(DWORD& next_size, DWORD& count) const {
  std::lock_guard guard(take_lock_);
  if (holding_) {
    next_size = static_cast<DWORD>(held_size_);
    count = 1;
    return;
  }
  ssize_t length;
  for (;;) {
    CredentialsRoom room;
    msghdr message = MessageWithCredentials(nullptr, room);
    length = ::recvmsg(fd_, &message, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    if (length < 0 || SentByOwnUser(message)) break;
    // Another user's datagram goes here as a read would drop it, so it is never counted.
    ::recv(fd_, nullptr, 0, MSG_DONTWAIT);
  }
  if (length < 0 && udp_fd_ >= 0) {
    length = ::recv(udp_fd_, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    if (length >= 0) length = length >= static_cast<ssize_t>(remote_header_.size())
                                  ? length - static_cast<ssize_t>(remote_header_.size()) : -1;
  }
  next_size = length >= 0 ? static_cast<DWORD>(length) : MAILSLOT_NO_MESSAGE;
  // The host does not count queued datagrams; one or none is what a caller can rely on.
  count = length >= 0 ? 1 : 0;
}

MailslotWriter::~MailslotWriter() {
  if (!kept_) ::close(fd_);
}

BOOL MailslotWriter::Read(void*, DWORD, DWORD* done, OVERLAPPED*) {
  *done = 0;
  return Fail(ERROR_ACCESS_DENIED);
}

BOOL MailslotWriter::Write(const void* buffer, DWORD size, DWORD* done, OVERLAPPED*) {
  *done = 0;
  if (size > kLargestMessage) return Fail(ERROR_INVALID_PARAMETER);
  // The header (remote writers) and the message leave as one datagram, gathered without a copy.
  iovec parts[2] = {{header_.data(), header_.size()}, {const_cast<void*>(buffer), size}};
  msghdr message{};
  if (length_) {
    message.msg_name = &address_;
    message.msg_namelen = length_;
  }
  message.msg_iov = header_.empty() ? parts + 1 : parts;
  message.msg_iovlen = header_.empty() ? 1 : 2;
  ssize_t sent;
  bool refused_before = false;
  for (;;) {
    sent = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
    if (sent >= 0 || errno == EINTR) {
      if (sent >= 0) break;
      continue;
    }
    // A connected socket reports a datagram that earlier found nobody on the
    // next send, which it does not make: that one is sent again.
    if (errno == ECONNREFUSED && !length_ && !refused_before) {
      refused_before = true;
      continue;
    }
    break;
  }
  if (sent < 0) {
    if (errno == ECONNREFUSED || errno == ENOENT) {
      if (unreachable_error_) return Fail(unreachable_error_);
      *done = size;  // nobody reads there: the datagram is lost, as a mailslot's would be
      return TRUE;
    }
    return FailWithErrno(errno);
  }
  *done = size;
  return TRUE;
}

}  // namespace platform::mailslots
