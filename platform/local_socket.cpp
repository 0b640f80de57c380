/*
 * Carries byte streams between processes of one user on this machine, over Unix-domain stream
 * sockets named by a file path. ListenLocal binds a path, ConnectLocal reaches it and AcceptLocal
 * takes the next connection; the last two compare the peer's user id with this process's before
 * handing the socket over. LocalSocket owns the descriptor, and SendAll and ReceiveAll loop over
 * partial transfers until the whole size has moved. Failures come back as false or an empty
 * LocalSocket.
 */
#include "platform/internal/local_socket.h"
#include "platform/machine_root.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace platform {
namespace {

// The address of a socket file. A path longer than an address holds is
// reached through a descriptor of its folder, /proc/self/fd/N/name, kept open
// until the bind or connect is done: the same file, at any depth, without
// changing this process's folder under its other threads.
class SocketFileAddress {
 public:
  // Callers must test valid() before using the address; when it is false, errno holds the reason.
  // The short form is tried first, so a descriptor is opened just for paths that do not fit.
  explicit SocketFileAddress(const std::filesystem::path& path) {
    if (Fill(path.native())) {
      valid_ = true;
      return;
    }
    const std::string name = path.filename().native();
    const std::filesystem::path folder = path.parent_path();
    if (name.empty() || folder.empty()) {
      errno = ENAMETOOLONG;
      return;
    }
    folder_ = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) return;
    name_ = name;
    if (!Fill("/proc/self/fd/" + std::to_string(folder_) + "/" + name)) {
      errno = ENAMETOOLONG;
      return;
    }
    valid_ = true;
  }
  ~SocketFileAddress() {
    const int kept = errno;  // the caller reports the bind's or connect's
    if (folder_ >= 0) close(folder_);
    errno = kept;
  }
  SocketFileAddress(const SocketFileAddress&) = delete;
  SocketFileAddress& operator=(const SocketFileAddress&) = delete;

  bool valid() const { return valid_; }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address_); }
  socklen_t size() const { return sizeof address_; }
  // Removes a file left at the address (a stale socket of an ended listener).
  void RemoveStaleFile() const {
    // The result is ignored, since finding no file there is the ordinary case.
    if (folder_ >= 0) unlinkat(folder_, name_.c_str(), 0);
    else unlink(address_.sun_path);
  }

 private:
  bool Fill(const std::string& text) {
    // The terminating null needs a place too: with Linux's 108-byte sun_path, 107 characters fit
    // and 108 do not.
    if (text.size() >= sizeof address_.sun_path) return false;
    std::memset(&address_, 0, sizeof address_);
    address_.sun_family = AF_UNIX;
    std::memcpy(address_.sun_path, text.c_str(), text.size() + 1);
    return true;
  }

  sockaddr_un address_{};
  bool valid_ = false;
  int folder_ = -1;  // the socket file's folder, when the path is too long
  std::string name_;
};

bool PeerIsThisUser(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  return credentials.uid == getuid();
}

// Zero: no time-out.
bool SetSendTimeout(int fd, std::chrono::milliseconds wait) {
  // A negative wait becomes zero and so means no time-out. 1500 ms splits into 1 s and 500000 us,
  // keeping tv_usec below a million.
  const auto count = std::max<std::chrono::milliseconds::rep>(wait.count(), 0);
  timeval value{};
  value.tv_sec = static_cast<time_t>(count / 1000);
  value.tv_usec = static_cast<suseconds_t>((count % 1000) * 1000);
  return setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value) == 0;
}

// True means that poll reported something, which may be a hang-up or an error rather than data;
// the call that follows finds out which. Without a timeout, -1 makes poll wait indefinitely.
bool WaitFor(int fd, short events, std::optional<std::chrono::milliseconds> timeout) {
  pollfd entry{fd, events, 0};
  int wait = timeout ? static_cast<int>(timeout->count()) : -1;
  for (;;) {
    int n = poll(&entry, 1, wait);
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

// The path is returned even when the folder could not be made, so a failure shows up when the
// caller uses it.
std::filesystem::path RuntimeFolderOf(const std::filesystem::path& root) {
  auto folder = root / "runtime";
  std::error_code ignored;
  MakeMachineFolder(folder, ignored);
  return folder;
}

LocalSocket& LocalSocket::operator=(LocalSocket&& other) noexcept {
  // Without this test, a move onto itself would close the descriptor it is meant to keep.
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

LocalSocket::~LocalSocket() { reset(); }

void LocalSocket::reset() {
  if (fd_ >= 0) close(fd_);
  // Forgetting the number keeps a second reset, or the destructor, from closing an unrelated file
  // that has since been given it.
  fd_ = -1;
}

// Ends both directions but keeps the descriptor open, so a thread blocked on it wakes up and the
// number cannot be reused under it.
void LocalSocket::Shutdown() {
  if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
}

bool LocalSocket::SendAll(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    // MSG_NOSIGNAL turns a vanished peer into an EPIPE failure instead of a SIGPIPE that would end
    // the process by default.
    ssize_t n = send(fd_, bytes, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The timeout bounds each wait for more bytes, not the whole transfer: at 100 ms, a peer sending a
// byte every 50 ms never runs into it. After false, part of the buffer may already be filled and
// those bytes are gone from the stream.
bool LocalSocket::ReceiveAll(void* data, std::size_t size, std::optional<std::chrono::milliseconds> timeout) {
  auto* bytes = static_cast<std::uint8_t*>(data);
  while (size > 0) {
    if (timeout && !WaitFor(fd_, POLLIN, timeout)) return false;
    ssize_t n = recv(fd_, bytes, size, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // The peer closed before the full size arrived; size is above zero here, so zero cannot mean
    // an empty request.
    if (n == 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

LocalSocket ListenLocal(const std::filesystem::path& path) {
  const SocketFileAddress address(path);
  if (!address.valid()) return {};
  LocalSocket socket_fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket_fd.valid()) return {};
  // Must come before bind, which fails with EADDRINUSE while a file exists at the path.
  address.RemoveStaleFile();
  if (bind(socket_fd.fd(), address.get(), address.size()) != 0) return {};
  if (listen(socket_fd.fd(), 64) != 0) return {};
  return socket_fd;
}

LocalSocket ConnectLocal(const std::filesystem::path& path, std::chrono::milliseconds wait) {
  const SocketFileAddress address(path);
  if (!address.valid()) return {};
  LocalSocket socket_fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket_fd.valid()) return {};
  // A connect waits while the listener's backlog is full; the send time-out
  // bounds that wait (EAGAIN), and is lifted again once connected.
  if (!SetSendTimeout(socket_fd.fd(), wait)) return {};
  int result;
  while ((result = connect(socket_fd.fd(), address.get(), address.size())) != 0 && errno == EINTR) {
  }
  if (result != 0) return {};
  if (!SetSendTimeout(socket_fd.fd(), std::chrono::milliseconds(0))) return {};
  if (!PeerIsThisUser(socket_fd.fd())) {
    errno = EACCES;
    return {};
  }
  return socket_fd;
}

// One deadline covers all rounds, so refused peers do not extend it: with 200 ms, a stranger
// turned away after 150 ms leaves about 50 ms.
LocalSocket AcceptLocal(const LocalSocket& listener, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) return {};
    if (!WaitFor(listener.fd(), POLLIN, left)) return {};
    int fd = accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return {};
    }
    LocalSocket peer(fd);
    // Another user's connection is closed as `peer` goes out of scope, and the loop waits for the
    // next one.
    if (PeerIsThisUser(fd)) return peer;
  }
}

}  // namespace platform
