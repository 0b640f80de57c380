// Internal to the layer: a thread opened by its id (OpenThread), possibly of
// another process of the machine root. It answers whether the thread still
// runs; its exit code is not known outside its own process.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "platform/handle_table.h"

namespace platform::internal {

class OpenedThread : public KernelObject {
 public:
  OpenedThread(pid_t process, pid_t thread, std::uint64_t start_time)
      : process_(process), thread_(thread), start_time_(start_time) {}
  const char* kind_name() const override { return "thread"; }
  // False once the thread has ended (its id may since name another thread).
  bool Running() const;

 private:
  pid_t process_;
  pid_t thread_;
  std::uint64_t start_time_;
};

}  // namespace platform::internal
