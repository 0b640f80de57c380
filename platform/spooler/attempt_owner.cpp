#include "platform/spooler/internal/attempt_owner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/internal/read_at.h"
#include "platform/machine_root.h"

namespace platform::spool {
namespace {

constexpr const char* kMarkName = "user.inkhost.attempt";
constexpr std::size_t kMarkLimit = 256;  // longer than any mark this machine writes
// Bytes compared per step: both copies stay small whatever the job's size.
constexpr std::size_t kCompareBlock = 64 * 1024;

class ReadDescriptor {
 public:
  explicit ReadDescriptor(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
  ~ReadDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  ReadDescriptor(const ReadDescriptor&) = delete;
  ReadDescriptor& operator=(const ReadDescriptor&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// What the mark of the job's attempt at port_start says; nothing where this
// root's folder cannot be looked at.
std::optional<std::string> MarkOf(const PortJob& job, std::int64_t port_start) {
  const auto root = MachineRootIdentity(MachineRoot());
  if (!root) return std::nullopt;
  return "root " + *root + " job " + std::to_string(job.id) + " from " + std::to_string(port_start);
}

// The file's mark names the job's attempt at port_start, or the file system keeps no marks.
bool MarkHolds(int fd, const PortJob& job, std::int64_t port_start) {
  char value[kMarkLimit];
  const ssize_t length = fgetxattr(fd, kMarkName, value, sizeof value);
  if (length < 0) return errno == ENOTSUP;  // none kept here; ENODATA: none written
  const auto wanted = MarkOf(job, port_start);
  return wanted && std::string(value, static_cast<std::size_t>(length)) == *wanted;
}

// The file's bytes from `from`, length of them, are the document's first bytes.
bool TailIsPrefixOfDocument(int fd, int document_fd, std::int64_t from, std::int64_t length) {
  struct stat document{};
  if (fstat(document_fd, &document) != 0 || length > static_cast<std::int64_t>(document.st_size)) return false;
  if (length == 0) return true;
  // The port is open for writing only: its bytes are read through a
  // description of their own, of this very file also where its name changed.
  const ReadDescriptor reader("/proc/self/fd/" + std::to_string(fd));
  if (reader.fd() < 0) return false;
  std::vector<char> tail(kCompareBlock), own(kCompareBlock);
  for (std::int64_t at = 0; at < length;) {
    const auto count = static_cast<std::size_t>(std::min<std::int64_t>(length - at, kCompareBlock));
    if (!ReadExactlyAt(reader.fd(), static_cast<std::uint64_t>(from + at), tail.data(), count) ||
        !ReadExactlyAt(document_fd, static_cast<std::uint64_t>(at), own.data(), count) ||
        std::memcmp(tail.data(), own.data(), count) != 0)
      return false;
    at += static_cast<std::int64_t>(count);
  }
  return true;
}

}  // namespace

void MarkAttempt(int fd, const PortJob& job, std::int64_t port_start) {
  const auto mark = MarkOf(job, port_start);
  if (mark && fsetxattr(fd, kMarkName, mark->data(), mark->size(), 0) == 0) return;
  if (mark && errno == ENOTSUP) return;
  fremovexattr(fd, kMarkName);
}

bool AttemptOwnsTail(int fd, const PortJob& job, std::int64_t port_start, std::int64_t size) {
  return MarkHolds(fd, job, port_start) && TailIsPrefixOfDocument(fd, job.document_fd, port_start, size - port_start);
}

}  // namespace platform::spool
