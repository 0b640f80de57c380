#include "platform/spooler/internal/port_turn.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/fnv_hash.h"
#include "platform/internal/file_sharing.h"
#include "platform/machine_root.h"

namespace platform::spool {
namespace {

constexpr std::int64_t kPortTurnByte = internal::kShareMarkerBase + internal::kShareMarkerCount;

PortTurn LockFileTurn(const char* name, int& lock) {
  int fd = open((SpoolFolder() / name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return PortTurn::kBusy;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return PortTurn::kBusy;
  }
  lock = fd;
  return PortTurn::kTaken;
}

}  // namespace

std::optional<FileIdentity> IdentityOfOpenFile(int fd) {
  struct stat st{};
  if (fstat(fd, &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

std::optional<FileIdentity> IdentityOfPath(const std::string& path) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

PortTurn TakePortFileTurn(int port_fd, int& stand_in_lock) {
  stand_in_lock = -1;
  struct flock turn = {};
  turn.l_type = F_WRLCK;
  turn.l_whence = SEEK_SET;
  turn.l_start = kPortTurnByte;
  turn.l_len = 1;
  if (fcntl(port_fd, F_OFD_SETLK, &turn) == 0) return PortTurn::kTaken;
  if (errno == EAGAIN || errno == EACCES || errno == EINTR) return PortTurn::kBusy;
  // A file system without such locks: a lock file named by what the file is
  // (the device itself for a device node).
  struct stat st{};
  if (fstat(port_fd, &st) != 0) return PortTurn::kBusy;
  const bool device = S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode);
  char name[80];
  std::snprintf(name, sizeof name, "port-%s-%llx-%llx.lock", device ? "device" : "file",
                static_cast<unsigned long long>(device ? st.st_rdev : st.st_dev),
                static_cast<unsigned long long>(device ? 0 : st.st_ino));
  return LockFileTurn(name, stand_in_lock);
}

PortTurn TakeNamedPortTurn(const std::string& output, int& lock) {
  lock = -1;
  char name[48];
  std::snprintf(name, sizeof name, "port-%016llx.lock", static_cast<unsigned long long>(Fnv1aCaseBlind(output)));
  return LockFileTurn(name, lock);
}

}  // namespace platform::spool
