// A named pipe that stands in for a document file, for tests that need a
// program caught while it is still reading its input: the program reads what
// Feed() gave and then waits, until Feed() gives more or Close() ends it.
#pragma once

#include <cstddef>
#include <filesystem>

namespace platform::testing {

class FeedingPipe {
 public:
  // Makes the pipe at path (which must not exist).
  explicit FeedingPipe(std::filesystem::path path);
  ~FeedingPipe();
  FeedingPipe(const FeedingPipe&) = delete;
  FeedingPipe& operator=(const FeedingPipe&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Waits up to timeout_ms for a reader to open the pipe; false when none did.
  bool WaitForReader(int timeout_ms);
  // Writes size bytes of 'x', waiting up to timeout_ms in all for the reader
  // to make room; false when they did not all go in.
  bool Feed(std::size_t size, int timeout_ms);
  // The reader sees the end of its input.
  void Close();

 private:
  std::filesystem::path path_;
  bool made_ = false;
  int fd_ = -1;
};

}  // namespace platform::testing
