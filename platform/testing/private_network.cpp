/*
 * Moves the calling process into new user and network namespaces, maps its own ids into them and
 * brings up the loopback interface.
 */
#include "platform/testing/private_network.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace platform::testing {
namespace {

bool write_file(const char* path, const std::string& text) {
  int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Written in one call without a retry, since the kernel accepts an id map only as a single
  // write; a short count is a failure.
  bool whole = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return whole;
}

}  // namespace

bool EnterPrivateNetwork() {
  // Read before unshare, because until the maps are written the new namespace shows the overflow
  // ids instead.
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  // The new user namespace is what lets an unprivileged process create a network namespace. Below,
  // setgroups has to be denied before such a process may write gid_map.
  if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
  // The same user and group inside, so files and sockets keep their owner.
  if (!write_file("/proc/self/setgroups", "deny") ||
      !write_file("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
      !write_file("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n")) {
    std::fprintf(stderr, "private network: the user namespace could not keep this user\n");
    return false;
  }
  // The socket only serves as a handle for the interface requests; nothing is sent through it.
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  // lo starts down in a new network namespace. IFF_UP is added to the flags just read, so the
  // others keep their values.
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  close(fd);
  return up;
}

}  // namespace platform::testing
