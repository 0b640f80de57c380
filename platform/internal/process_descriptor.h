// A process held as one object while it is judged and signalled. Its id goes
// to another process once it has ended and been reaped; its descriptor (a
// pidfd) names it alone. Where the kernel gives no process descriptors (one
// older than Linux 5.3, or a filter that refuses the call), the start time
// read when it was opened stands in for it, checked right before each answer.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace platform::internal {

// A descriptor of the process with this id, or -1: no such process, or no
// process descriptors on this kernel.
int OpenProcessDescriptor(std::int64_t pid);

// A file of /proc/<pid> ("environ", "stat", ...): what could be read of it,
// empty when no process has the id (or it ended while it was read).
std::string ReadProcessFile(pid_t pid, const char* name);

// When the process with this id started (field 22 of its stat, in clock
// ticks since boot); nullopt when no process has the id.
std::optional<std::string> ProcessStartTime(pid_t pid);

class ProcessDescriptor {
 public:
  // Opened before anything of /proc/<pid> is read, so that Running can tell
  // afterwards whether what was read is this process's.
  explicit ProcessDescriptor(pid_t pid);
  ~ProcessDescriptor();
  ProcessDescriptor(const ProcessDescriptor&) = delete;
  ProcessDescriptor& operator=(const ProcessDescriptor&) = delete;

  pid_t pid() const { return pid_; }
  // When it started; empty when no process had the id as it was opened.
  const std::string& start_time() const { return start_time_; }
  // Whether it has not ended yet: all that was read of /proc/<pid> before a
  // true answer was read of this process.
  bool Running() const;
  // Sends it the signal; false when it has ended, and then no other process
  // that has its id since is hit.
  bool Signal(int signal) const;

 private:
  pid_t pid_;
  int fd_ = -1;
  std::string start_time_;
};

}  // namespace platform::internal
