#include "platform/testing/memory_lender.h"

#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

namespace platform::testing {

namespace {

// Runs on the starter's memory, so nothing in it is instrumented and it
// calls the system only directly.
__attribute__((no_sanitize("address", "thread", "undefined"))) int lend_memory(void* started) {
  syscall(SYS_setpgid, 0, 0);
  syscall(SYS_close_range, 0u, ~0u, 0u);
  static_cast<std::atomic<int>*>(started)->store(1);
  for (;;) syscall(SYS_pause);
}

}  // namespace

bool MemoryLendingWorks() {
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
  return false;
#endif
#endif
#if defined(__SANITIZE_THREAD__)
  return false;
#else
  return true;
#endif
}

pid_t StartMemoryLender() {
  static std::atomic<int> started{0};
  started.store(0);
  constexpr std::size_t kStackBytes = 64 * 1024;
  // The stack stays mapped: the lender runs on it until it is killed.
  void* stack = mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return -1;
  const pid_t lender = clone(lend_memory, static_cast<char*>(stack) + kStackBytes, CLONE_VM | SIGCHLD, &started);
  if (lender < 0) return -1;
  for (int i = 0; i < 20000 && !started.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!started.load()) {
    kill(lender, SIGKILL);
    return -1;
  }
  return lender;
}

KillAtEnd::~KillAtEnd() {
  if (pid_ > 0) kill(pid_, SIGKILL);
}

}  // namespace platform::testing
