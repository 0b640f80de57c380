/*
 * Runs a printer on one background thread that serves connections in turn, while the test's thread
 * looks at the counts and decides when reading goes on. The lock guards the connection records and
 * the release flag; the stop flag is atomic and is polled by each wait.
 */
#include "platform/testing/holding_printer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/testing/loopback_listener.h"

namespace platform::testing {

HoldingPrinter::HoldingPrinter(std::size_t read_limit) : read_limit_(read_limit) {
  // Taken over by the accepted connections: the little a held connection's
  // system takes in beyond what was read is acknowledged, the rest of the
  // sender's bytes stay in the sender's send queue.
  listener_ = platform::testing::ListenOnLoopback(port_, 4, 4096);
  if (listener_ < 0) return;
  thread_ = std::thread([this] { Serve(); });
}

HoldingPrinter::~HoldingPrinter() {
  stop_ = true;
  released_changed_.notify_all();
  // Joined before the listener is closed, since the thread still polls that descriptor. Without a
  // listener no thread was started.
  if (thread_.joinable()) thread_.join();
  close(listener_);
}

std::size_t HoldingPrinter::Accepted() {
  std::lock_guard guard(lock_);
  return connections_.size();
}

std::size_t HoldingPrinter::BytesRead() {
  std::lock_guard guard(lock_);
  return connections_.empty() ? 0 : connections_.back().bytes;
}

void HoldingPrinter::Release() {
  {
    std::lock_guard guard(lock_);
    released_ = true;
  }
  released_changed_.notify_all();
}

std::vector<HoldingPrinter::Connection> HoldingPrinter::Connections() {
  std::lock_guard guard(lock_);
  return connections_;
}

bool HoldingPrinter::WaitReadable(int fd) {
  pollfd p{fd, POLLIN, 0};
  while (!stop_) {
    // The 20 ms limit lets the loop notice a stop. A hangup or error also counts as readable, and
    // the read that follows reports it.
    if (poll(&p, 1, 20) > 0) return true;
  }
  return false;
}

void HoldingPrinter::Serve() {
  while (WaitReadable(listener_)) {
    int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::size_t index;
    {
      std::lock_guard guard(lock_);
      connections_.emplace_back();
      index = connections_.size() - 1;
    }
    char buffer[16384];
    std::size_t read_so_far = 0;
    bool ended = false;
    bool clean = false;
    while (!ended) {
      {
        // Held once the limit is reached, until released or stopped.
        std::unique_lock guard(lock_);
        if (read_so_far >= read_limit_ && !released_) {
          // The stop flag is set without the lock, so its notification can be missed; the timeout
          // bounds that delay.
          released_changed_.wait_for(guard, std::chrono::milliseconds(20));
          if (stop_) break;
          continue;
        }
      }
      if (!WaitReadable(client)) break;
      std::size_t want = sizeof buffer;
      {
        std::lock_guard guard(lock_);
        // The limit is exact: at 20000, a full first read of 16384 leaves 3616 to ask for. The
        // subtraction cannot wrap, because an unreleased connection at its limit never gets past
        // the hold above.
        if (!released_) want = std::min(want, read_limit_ - read_so_far);
      }
      ssize_t n = read(client, buffer, want);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ended = true;
        clean = n == 0;
        break;
      }
      read_so_far += static_cast<std::size_t>(n);
      std::lock_guard guard(lock_);
      connections_[index].bytes = read_so_far;
    }
    {
      std::lock_guard guard(lock_);
      // A connection cut short by stopping the printer keeps both flags false.
      connections_[index].ended = ended;
      connections_[index].clean = clean;
    }
    close(client);
    if (stop_) return;
  }
}

}  // namespace platform::testing
