// A raw TCP printer on 127.0.0.1 for tests that need a job caught at a chosen
// moment of its sending: it takes one connection after the other, reads each
// up to a limit of bytes and then stops reading and holds the connection open,
// so the sender's further bytes stay unread in the socket buffers and its end
// unconfirmed, until Release() lets it read on to the connection's end.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::testing {

class HoldingPrinter {
 public:
  // Reads at most read_limit bytes of each connection before holding it; its
  // small receive buffer acknowledges only a few KiB beyond them.
  explicit HoldingPrinter(std::size_t read_limit);
  ~HoldingPrinter();
  HoldingPrinter(const HoldingPrinter&) = delete;
  HoldingPrinter& operator=(const HoldingPrinter&) = delete;

  std::uint16_t port() const { return port_; }
  std::size_t Accepted();
  // Bytes read so far on the connection taken last.
  std::size_t BytesRead();
  // Reads every connection on to its end from now on.
  void Release();

  struct Connection {
    std::size_t bytes = 0;
    bool ended = false;  // the sender is gone
    bool clean = false;  // it ended with an orderly close, not a reset
  };
  std::vector<Connection> Connections();

 private:
  void Serve();
  // Waits until fd can be read, or the printer stops; false then.
  bool WaitReadable(int fd);

  const std::size_t read_limit_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::condition_variable released_changed_;
  bool released_ = false;
  std::vector<Connection> connections_;
  std::thread thread_;
};

}  // namespace platform::testing
