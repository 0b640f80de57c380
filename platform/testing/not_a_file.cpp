/*
 * Puts a pipe or an endless link at a path, and bounds the time a test waits for a call that may
 * block on it.
 */
#include "platform/testing/not_a_file.h"

#include <sys/stat.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace platform::testing {

const char* Describe(NotAFile kind) {
  return kind == NotAFile::kPipe ? "a pipe nobody opens" : "a link to /dev/zero";
}

bool PutNotAFile(const std::filesystem::path& path, NotAFile kind) {
  std::error_code error;
  // This error is not checked: if something remains at the path, making the pipe or link fails
  // instead.
  std::filesystem::remove_all(path, error);
  if (kind == NotAFile::kPipe) return ::mkfifo(path.c_str(), 0600) == 0;
  std::filesystem::create_symlink("/dev/zero", path, error);
  return !error;
}

bool ReturnsWithin(std::chrono::milliseconds limit, const std::function<void()>& call) {
  struct Done {
    std::mutex lock;
    std::condition_variable changed;
    bool returned = false;
  };
  // Shared with the detached thread, which may outlive this function; whatever the call refers to
  // must last as long.
  auto done = std::make_shared<Done>();
  std::thread([done, call] {
    call();
    std::lock_guard guard(done->lock);
    done->returned = true;
    done->changed.notify_all();
  }).detach();
  std::unique_lock guard(done->lock);
  return done->changed.wait_for(guard, limit, [&] { return done->returned; });
}

}  // namespace platform::testing
