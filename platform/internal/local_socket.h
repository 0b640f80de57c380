// Unix stream sockets of the machine root's runtime folder: the transport of
// the service manager's controls and of local and remote procedure calls. A
// socket accepts and reaches peers of the same user only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace platform {

// <root>/runtime of a machine root (created on demand).
std::filesystem::path RuntimeFolderOf(const std::filesystem::path& root);

// An owned socket descriptor.
class LocalSocket {
 public:
  LocalSocket() = default;
  explicit LocalSocket(int fd) : fd_(fd) {}
  LocalSocket(LocalSocket&& other) noexcept : fd_(other.release()) {}
  LocalSocket& operator=(LocalSocket&& other) noexcept;
  LocalSocket(const LocalSocket&) = delete;
  LocalSocket& operator=(const LocalSocket&) = delete;
  ~LocalSocket();

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset();

  // Whole writes and reads; false on an error, an end of stream, or no
  // progress within the time-out (none: wait as long as it takes).
  bool SendAll(const void* data, std::size_t size);
  bool ReceiveAll(void* data, std::size_t size, std::optional<std::chrono::milliseconds> timeout = std::nullopt);
  // Half-closes both ways, waking a thread blocked in a read on it.
  void Shutdown();

 private:
  int fd_ = -1;
};

// A path of any length works; the socket file's own name must fit a Unix
// socket address beside a folder descriptor's name (80 characters always do).
// Listens at path (a stale socket file there is replaced). Empty on failure, errno kept.
LocalSocket ListenLocal(const std::filesystem::path& path);
// Connects to the socket at path and checks that its owner is this user. A
// listener that takes no connection (its backlog full) is waited for at most
// `wait` (then errno EAGAIN). Empty on failure.
inline constexpr std::chrono::milliseconds kLocalConnectWait{10000};
LocalSocket ConnectLocal(const std::filesystem::path& path, std::chrono::milliseconds wait = kLocalConnectWait);
// Waits up to timeout for a connection; a peer of another user is refused and
// not returned. Empty when none came (or the listener was shut down).
LocalSocket AcceptLocal(const LocalSocket& listener, std::chrono::milliseconds timeout);

}  // namespace platform
