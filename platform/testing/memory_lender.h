// A process that shares the memory of the process that starts it and nothing
// else, for tests of what a killed process leaves while another process
// still holds its memory (as any reader of /proc/<pid>/cmdline does for a
// moment): the killed process's memory, and what is mapped in it, lives on.
#pragma once

#include <sys/types.h>

namespace platform::testing {

// False under the thread sanitizer, whose runtime cannot run a process on
// another one's memory: tests that need a lender skip there.
bool MemoryLendingWorks();

// Starts the lender (it leaves the starter's process group, closes every
// descriptor and waits to be killed) and returns its pid once it runs; -1
// when it could not start.
pid_t StartMemoryLender();

// Kills a process at the end of the scope.
class KillAtEnd {
 public:
  explicit KillAtEnd(pid_t pid) : pid_(pid) {}
  ~KillAtEnd();
  KillAtEnd(const KillAtEnd&) = delete;
  KillAtEnd& operator=(const KillAtEnd&) = delete;

 private:
  pid_t pid_;
};

}  // namespace platform::testing
