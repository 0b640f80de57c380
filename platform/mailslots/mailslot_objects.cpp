#include "platform/mailslots/mailslot_objects.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/mailslots/mailslot_names.h"
#include "platform/mailslots/mailslots.h"

namespace platform::mailslots {

MailslotReader::~MailslotReader() {
  if (udp_fd_ >= 0) ::close(udp_fd_);
  ::close(fd_);
}

void MailslotReader::AttachRemote(int udp_fd, std::vector<std::uint8_t> header) {
  udp_fd_ = udp_fd;
  remote_header_ = std::move(header);
}

bool MailslotReader::TakeLocal(void* buffer, DWORD size, DWORD* done, DWORD& error) {
  ssize_t length = ::recv(fd_, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
  if (length < 0) return false;
  if (static_cast<std::size_t>(length) > size) {
    error = ERROR_INSUFFICIENT_BUFFER;
    return true;
  }
  ssize_t got = ::recv(fd_, buffer, size, MSG_DONTWAIT);
  if (got < 0) return false;
  *done = static_cast<DWORD>(got);
  error = ERROR_SUCCESS;
  return true;
}

// A datagram of another machine: its header must name this mailslot (others
// sharing the port are dropped), and the message behind it is what is read.
bool MailslotReader::TakeRemote(void* buffer, DWORD size, DWORD* done, DWORD& error) {
  for (;;) {
    std::vector<std::uint8_t> header(remote_header_.size());
    ssize_t length = ::recv(udp_fd_, header.data(), header.size(), MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    if (length < 0) return false;
    if (static_cast<std::size_t>(length) < header.size() || header != remote_header_) {
      char drop;
      ::recv(udp_fd_, &drop, 1, MSG_DONTWAIT);
      continue;
    }
    std::size_t message = static_cast<std::size_t>(length) - header.size();
    if (message > size) {
      error = ERROR_INSUFFICIENT_BUFFER;
      return true;
    }
    iovec parts[2] = {{header.data(), header.size()}, {buffer, size}};
    msghdr read{};
    read.msg_iov = parts;
    read.msg_iovlen = 2;
    ssize_t got = ::recvmsg(udp_fd_, &read, MSG_DONTWAIT);
    if (got < 0) return false;
    *done = static_cast<DWORD>(static_cast<std::size_t>(got) - header.size());
    error = ERROR_SUCCESS;
    return true;
  }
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
  *done = 0;
  WaitDeadline deadline = WaitDeadline::After(read_timeout());
  for (;;) {
    DWORD error = ERROR_SUCCESS;
    if (TakeLocal(buffer, size, done, error) || (udp_fd_ >= 0 && TakeRemote(buffer, size, done, error)))
      return error == ERROR_SUCCESS ? TRUE : Fail(error);
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return FailWithErrno(errno);
    if (deadline.passed()) return Fail(ERROR_SEM_TIMEOUT);
    pollfd ready[2] = {{fd_, POLLIN, 0}, {udp_fd_, POLLIN, 0}};
    deadline.Poll(ready, udp_fd_ >= 0 ? 2 : 1);
  }
}

BOOL MailslotReader::Write(const void*, DWORD, DWORD* done, OVERLAPPED*) {
  *done = 0;
  return Fail(ERROR_ACCESS_DENIED);
}

void MailslotReader::Peek(DWORD& next_size, DWORD& count) const {
  ssize_t length = ::recv(fd_, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
  if (length < 0 && udp_fd_ >= 0) {
    length = ::recv(udp_fd_, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    if (length >= 0) length = length >= static_cast<ssize_t>(remote_header_.size())
                                  ? length - static_cast<ssize_t>(remote_header_.size()) : -1;
  }
  next_size = length >= 0 ? static_cast<DWORD>(length) : MAILSLOT_NO_MESSAGE;
  // The host does not count queued datagrams; one or none is what a caller can rely on.
  count = length >= 0 ? 1 : 0;
}

MailslotWriter::~MailslotWriter() { ::close(fd_); }

BOOL MailslotWriter::Read(void*, DWORD, DWORD* done, OVERLAPPED*) {
  *done = 0;
  return Fail(ERROR_ACCESS_DENIED);
}

BOOL MailslotWriter::Write(const void* buffer, DWORD size, DWORD* done, OVERLAPPED*) {
  *done = 0;
  if (size > kLargestMessage) return Fail(ERROR_INVALID_PARAMETER);
  std::vector<std::uint8_t> datagram;
  const void* bytes = buffer;
  std::size_t length = size;
  if (!header_.empty()) {
    datagram = header_;
    datagram.insert(datagram.end(), static_cast<const std::uint8_t*>(buffer), static_cast<const std::uint8_t*>(buffer) + size);
    bytes = datagram.data();
    length = datagram.size();
  }
  ssize_t sent;
  do {
    sent = ::sendto(fd_, bytes, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address_), length_);
  } while (sent < 0 && errno == EINTR);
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
