#include "platform/mailslots/mailslot_objects.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/mailslots/mailslot_names.h"
#include "platform/mailslots/mailslots.h"
#include "platform/mailslots/remote_mailslots.h"

namespace platform::mailslots {

MailslotReader::~MailslotReader() {
  remote_.reset();
  ::close(fd_);
}

void MailslotReader::AttachRemote(std::unique_ptr<RemoteReceiver> receiver) { remote_ = std::move(receiver); }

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
    // The next message's length, without taking it.
    ssize_t length = ::recv(fd_, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    if (length >= 0) {
      if (static_cast<std::size_t>(length) > size) return Fail(ERROR_INSUFFICIENT_BUFFER);
      ssize_t got = ::recv(fd_, buffer, size, MSG_DONTWAIT);
      if (got >= 0) {
        *done = static_cast<DWORD>(got);
        return TRUE;
      }
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return FailWithErrno(errno);
    if (deadline.passed()) return Fail(ERROR_SEM_TIMEOUT);
    pollfd ready{fd_, POLLIN, 0};
    deadline.Poll(&ready, 1);
  }
}

BOOL MailslotReader::Write(const void*, DWORD, DWORD* done, OVERLAPPED*) {
  *done = 0;
  return Fail(ERROR_ACCESS_DENIED);
}

void MailslotReader::Peek(DWORD& next_size, DWORD& count) const {
  ssize_t length = ::recv(fd_, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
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
