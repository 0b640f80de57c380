#include "platform/internal/shared_memory_start.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <memory>

namespace platform::internal {
namespace {

struct ChildArguments {
  const SharedMemoryStart* start;
  int report_fd;  // the child writes errno here when it cannot execute the program
};

// The signal action record of the rt_sigaction system call.
struct KernelSignalAction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  unsigned long mask;
};
constexpr unsigned long kKernelSignalSetSize = sizeof(unsigned long);
constexpr int kHighestSignal = 64;
constexpr std::size_t kChildStackSize = 64 * 1024;

// Runs in the caller's memory on a stack of its own while the caller waits:
// raw system calls only and no instrumentation, so that neither the C
// library's nor a sanitizer's bookkeeping takes it for a thread of the caller.
__attribute__((no_sanitize("address", "thread", "undefined"))) int child_main(void* argument) {
  const auto* child = static_cast<const ChildArguments*>(argument);
  const SharedMemoryStart& start = *child->start;
  // A handler of the caller would run here on the caller's data: every
  // handled signal goes back to its default before any is let through.
  for (int signal = 1; signal <= kHighestSignal; ++signal) {
    KernelSignalAction current{};
    if (syscall(SYS_rt_sigaction, signal, nullptr, &current, kKernelSignalSetSize) != 0) continue;
    if (current.handler == SIG_IGN || current.handler == SIG_DFL) continue;
    KernelSignalAction fallback{};
    fallback.handler = SIG_DFL;
    syscall(SYS_rt_sigaction, signal, &fallback, nullptr, kKernelSignalSetSize);
  }
  unsigned long none = 0;
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, kKernelSignalSetSize);
  if (start.command_line_variable) {
    long pid = syscall(SYS_getpid);
    char* field = start.command_line_variable + start.command_line_name_length;
    for (std::size_t i = start.process_id_digits; i-- > 0;) {
      field[i] = static_cast<char>('0' + pid % 10);
      pid /= 10;
    }
  }
  if (start.nice > 0) syscall(SYS_setpriority, PRIO_PROCESS, 0, start.nice);
  int error = 0;
  // The child has a descriptor table of its own: the caller's copy stays close-on-exec.
  if (start.keep_open_fd >= 0 && syscall(SYS_fcntl, start.keep_open_fd, F_SETFD, 0) != 0) error = errno;
  if (!error && start.directory && syscall(SYS_chdir, start.directory) != 0) error = errno;
  if (!error) {
    syscall(SYS_execve, start.program, start.argv, start.envp);
    error = errno;
  }
  while (syscall(SYS_write, child->report_fd, &error, sizeof error) < 0 && errno == EINTR) {
  }
  syscall(SYS_exit, 127);
  return 127;
}

}  // namespace

pid_t StartSharingMemory(const SharedMemoryStart& start) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  auto stack = std::make_unique_for_overwrite<std::byte[]>(kChildStackSize);  // aligned for any type, as a stack needs
  ChildArguments arguments{&start, report[1]};
  // No signal reaches the child before it has reset the handlers.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = clone(child_main, stack.get() + kChildStackSize, CLONE_VM | CLONE_VFORK | SIGCHLD, &arguments);
  const int clone_error = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    errno = clone_error;
    return -1;
  }
  // The child has executed the program (the pipe closed) or reported why not.
  int error = 0;
  ssize_t n;
  while ((n = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (n == sizeof error) {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    errno = error;
    return -1;
  }
  return pid;
}

}  // namespace platform::internal
