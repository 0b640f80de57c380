#include "platform/testing/feeding_pipe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

namespace platform::testing {

FeedingPipe::FeedingPipe(std::filesystem::path path) : path_(std::move(path)) {
  made_ = mkfifo(path_.c_str(), 0600) == 0;
  // A reader that went away makes a write fail rather than end the test program.
  std::signal(SIGPIPE, SIG_IGN);
}

FeedingPipe::~FeedingPipe() {
  Close();
  if (made_) unlink(path_.c_str());
}

bool FeedingPipe::WaitForReader(int timeout_ms) {
  if (!made_) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (fd_ < 0) {
    // Opening for writing without waiting fails with ENXIO until a reader has it open.
    fd_ = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ >= 0) break;
    if (errno != ENXIO && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool FeedingPipe::Feed(std::size_t size, int timeout_ms) {
  if (fd_ < 0) return false;
  const std::string bytes(size, 'x');
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd_, bytes.data() + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EINTR && errno != EAGAIN) return false;
    if (std::chrono::steady_clock::now() > deadline) return false;
    // The pipe is full: the reader has not read the earlier bytes yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void FeedingPipe::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

}  // namespace platform::testing
