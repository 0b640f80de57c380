// Starting a program without copying the caller: the child shares the
// caller's memory until it executes the program (clone with CLONE_VM and
// CLONE_VFORK, as posix_spawn does), so neither the caller's page tables are
// copied nor does the caller meet copy-on-write faults afterwards; for a
// large caller that copy costs more than the rest of a start. The caller
// waits inside the call until the child has executed the program or failed.
// The child cannot wait for a resume before it executes: a suspended start
// this way needs a program that holds itself at a start gate (batchrun).
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace platform::internal {

struct SharedMemoryStart {
  const char* program = nullptr;  // host path
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  // The command-line variable and the length of its "NAME=" part: the child
  // writes its process id into the field behind it before it executes.
  char* command_line_variable = nullptr;
  std::size_t command_line_name_length = 0;
  std::size_t process_id_digits = 0;
  const char* directory = nullptr;  // host folder to start in, or null
  int nice = 0;                     // above 0: the child's lowered priority
  int keep_open_fd = -1;            // a descriptor the program inherits (close-on-exec cleared in the child only)
};

// The child's process id; -1 with errno when it could not be made or the
// program could not be executed (the child has then ended and been reaped).
pid_t StartSharingMemory(const SharedMemoryStart& start);

}  // namespace platform::internal
