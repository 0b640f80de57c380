#include "platform/spooler/internal/port_backlog.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::spool {

std::int64_t PortBacklog(int fd) {
  struct stat st{};
  if (fstat(fd, &st) != 0) return 0;
  int queued = 0;
  if (S_ISFIFO(st.st_mode)) {
    if (ioctl(fd, FIONREAD, &queued) != 0) return 0;
  } else if (S_ISCHR(st.st_mode) && isatty(fd) == 1) {
    // Asked of a terminal only: another device may read the request as one of its own.
    if (ioctl(fd, TIOCOUTQ, &queued) != 0) return 0;
  }
  return queued > 0 ? queued : 0;
}

}  // namespace platform::spool
