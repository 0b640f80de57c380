/*
 * Caps the size of files this process may write and turns the fatal SIGXFSZ into an ordinary write
 * error.
 */
#include "platform/testing/resource_limits.h"

#include <signal.h>
#include <sys/resource.h>

#include <stdexcept>

namespace platform::testing {

void LimitFileSizeOfThisProcess(std::uint64_t bytes) {
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  // The hard limit is lowered too, so an unprivileged process cannot raise the cap again.
  limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(bytes);
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("cannot limit the file size");
}

}  // namespace platform::testing
