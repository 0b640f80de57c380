#include "platform/spooler/internal/port_turn.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/fnv_hash.h"
#include "platform/internal/file_sharing.h"
#include "platform/machine_root.h"

namespace platform::spool {
namespace {

constexpr std::int64_t kPortTurnByte = internal::kShareMarkerBase + internal::kShareMarkerCount;

constexpr const char* kAnotherJob = "another job holds the port";
constexpr const char* kAnotherProgram = "another program holds the port file locked";
// File systems whose flock is a byte-range lock on the whole file (NFS, SMB).
constexpr long kCifsMagic = 0xFF534D42;
constexpr long kSmb2Magic = 0xFE534D42;

struct flock TurnByte(short type, std::int64_t at) {
  struct flock turn = {};
  turn.l_type = type;
  turn.l_whence = SEEK_SET;
  turn.l_start = at;
  turn.l_len = 1;
  return turn;
}

void LetGoOfTurnByte(int port_fd, std::int64_t at) {
  struct flock turn = TurnByte(F_UNLCK, at);
  fcntl(port_fd, F_OFD_SETLK, &turn);
}

// What holds the turn byte, in words: a lock of exactly that byte bound to
// an open file description is another job's turn; any other lock is a
// program's (a POSIX lock names its process, 0 when that process lies
// outside this PID namespace).
std::string WhoHoldsTheTurnByte(int port_fd, std::int64_t at) {
  struct flock holder = TurnByte(F_WRLCK, at);
  if (fcntl(port_fd, F_OFD_GETLK, &holder) != 0 || holder.l_type == F_UNLCK) return kAnotherJob;
  if (holder.l_pid == -1) return holder.l_start == at && holder.l_len == 1 ? kAnotherJob : kAnotherProgram;
  if (holder.l_pid == 0) return "a program holds the port file locked";
  return "process " + std::to_string(holder.l_pid) + " holds the port file locked";
}

// The device a device node reaches: for a terminal the one it names
// (/dev/tty and /dev/console are aliases of another), else the node's own.
dev_t DeviceReached(int port_fd, const struct stat& st) {
  unsigned int named = 0;
  if (S_ISCHR(st.st_mode) && ioctl(port_fd, TIOCGDEV, &named) == 0) return static_cast<dev_t>(named);
  return st.st_rdev;
}

// The byte a port's turn locks: the one turn byte, but on a node that stands
// for another device (/dev/tty names the terminal of whoever opens it) one
// of its own for each device reached, so that programs on two terminals do
// not wait for each other while two roots on one terminal still meet.
std::int64_t TurnByteOffset(const struct stat& st, dev_t reached) {
  if (!S_ISCHR(st.st_mode) || reached == st.st_rdev) return kPortTurnByte;
  return kPortTurnByte + 1 + static_cast<std::int64_t>(reached);
}

// False when another description holds the file under flock. The probe lets
// go at once; where flock is a byte-range lock it would meet nothing new and
// let go of the turn byte with it, so it is not made there.
bool FlockProbeFree(int port_fd) {
  struct statfs fs{};
  if (fstatfs(port_fd, &fs) == 0) {
    const auto type = static_cast<long>(fs.f_type);
    if (type == NFS_SUPER_MAGIC || type == SMB_SUPER_MAGIC || type == kCifsMagic || type == kSmb2Magic) return true;
  }
  while (flock(port_fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno != EWOULDBLOCK;  // a file that takes no flock has no holder of one
  }
  flock(port_fd, LOCK_UN);
  return true;
}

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

PortTurn TakePortFileTurn(int port_fd, int& turn_lock, std::string& held_by) {
  turn_lock = -1;
  held_by.clear();
  struct stat st{};
  if (fstat(port_fd, &st) != 0) {
    held_by = kAnotherJob;
    return PortTurn::kBusy;
  }
  const bool device = S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode);
  const dev_t reached = device ? DeviceReached(port_fd, st) : 0;
  const std::int64_t turn_byte = device ? TurnByteOffset(st, reached) : kPortTurnByte;
  struct flock turn = TurnByte(F_WRLCK, turn_byte);
  const bool on_file = fcntl(port_fd, F_OFD_SETLK, &turn) == 0;
  if (!on_file && (errno == EAGAIN || errno == EACCES || errno == EINTR)) {
    held_by = WhoHoldsTheTurnByte(port_fd, turn_byte);
    return PortTurn::kBusy;
  }
  // A lock file named by what the file is: the device the port reaches, for
  // every device; the file itself where the file system refuses the lock.
  if (device || !on_file) {
    char name[80];
    std::snprintf(name, sizeof name, "port-%s-%llx-%llx.lock", device ? "device" : "file",
                  static_cast<unsigned long long>(device ? reached : st.st_dev),
                  static_cast<unsigned long long>(device ? 0 : st.st_ino));
    if (LockFileTurn(name, turn_lock) != PortTurn::kTaken) {
      if (on_file) LetGoOfTurnByte(port_fd, turn_byte);
      held_by = kAnotherJob;
      return PortTurn::kBusy;
    }
  }
  if (!FlockProbeFree(port_fd)) {
    if (on_file) LetGoOfTurnByte(port_fd, turn_byte);
    if (turn_lock >= 0) close(turn_lock);
    turn_lock = -1;
    held_by = kAnotherProgram;
    return PortTurn::kBusy;
  }
  return PortTurn::kTaken;
}

PortTurn TakeNamedPortTurn(const std::string& output, int& lock) {
  lock = -1;
  char name[48];
  std::snprintf(name, sizeof name, "port-%016llx.lock", static_cast<unsigned long long>(Fnv1aCaseBlind(output)));
  return LockFileTurn(name, lock);
}

}  // namespace platform::spool
