/*
 * Tracks one process by more than its id, which the system may reuse. The constructor opens a
 * kernel process descriptor where it can and records the start time from /proc. Running and Signal
 * use the descriptor, or without one compare start times first; an empty start time makes both
 * answer false.
 */
#include "platform/internal/process_descriptor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace platform::internal {

int OpenProcessDescriptor(std::int64_t pid) {
#ifdef SYS_pidfd_open
  if (pid <= 0) return -1;
  long fd = syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0u);
  return fd >= 0 ? static_cast<int>(fd) : -1;
#else
  (void)pid;
  // Keeps the constructor from taking a leftover ESRCH for a missing process, so it goes on to the
  // start time.
  errno = ENOSYS;
  return -1;
#endif
}

std::string ReadProcessFile(pid_t pid, const char* name) {
  std::string text;
  const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  ssize_t got;
  // A read interrupted by a signal is retried; any other error ends the loop and leaves the text
  // read so far.
  while ((got = read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
    if (got > 0) text.append(buffer, static_cast<std::size_t>(got));
  close(fd);
  return text;
}

std::optional<std::string> ProcessStartTime(pid_t pid) {
  const std::string stat = ReadProcessFile(pid, "stat");
  // The name in parentheses may hold blanks: fields are counted after its end.
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  // Skips ") " to field 3; 19 steps then reach field 22, the start time.
  std::size_t at = close + 2;
  for (int field = 3; field < 22 && at != std::string::npos; ++field) {
    at = stat.find(' ', at);
    if (at != std::string::npos) ++at;
  }
  if (at == std::string::npos) return std::nullopt;
  return stat.substr(at, stat.find(' ', at) - at);
}

ProcessDescriptor::ProcessDescriptor(pid_t pid) : pid_(pid) {
  fd_ = OpenProcessDescriptor(pid);
  // No such process: nothing is held, and nothing is ever answered for the id.
  if (fd_ < 0 && errno == ESRCH) return;
  start_time_ = ProcessStartTime(pid).value_or("");
}

ProcessDescriptor::~ProcessDescriptor() {
  if (fd_ >= 0) close(fd_);
}

bool ProcessDescriptor::Running() const {
  if (start_time_.empty()) return false;
  if (fd_ >= 0) {
    // A process descriptor becomes readable when its process ends.
    pollfd ended{fd_, POLLIN, 0};
    // With a zero timeout, poll returns 0 at once while the process runs and 1 after it ends.
    return poll(&ended, 1, 0) == 0;
  }
  // A vanished process yields nullopt, which equals no stored string.
  return ProcessStartTime(pid_) == start_time_;
}

bool ProcessDescriptor::Signal(int signal) const {
  if (start_time_.empty()) return false;
#ifdef SYS_pidfd_send_signal
  if (fd_ >= 0) return syscall(SYS_pidfd_send_signal, fd_, signal, nullptr, 0u) == 0;
#endif
  return Running() && kill(pid_, signal) == 0;
}

}  // namespace platform::internal
