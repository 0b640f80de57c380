#include "platform/spooler/internal/attempt_owner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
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

// Where the attempt that wrote a mark began; nothing for a mark that says no such thing.
std::optional<std::int64_t> StartOfMark(std::string_view mark) {
  constexpr std::string_view kFrom = " from ";
  const auto at = mark.rfind(kFrom);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view digits = mark.substr(at + kFrom.size());
  std::int64_t start = -1;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), start);
  if (error != std::errc() || end != digits.data() + digits.size() || start < 0) return std::nullopt;
  return start;
}

// The file's mark lets the bytes from the died attempt's start be its own:
// it names that attempt; or, for an attempt that wrote none, there is none,
// or it is that of an attempt that began before (left in place); or the
// file system keeps no marks.
bool MarkAllows(int fd, const PortJob& job, const PortAttempt& died) {
  char value[kMarkLimit];
  const ssize_t length = fgetxattr(fd, kMarkName, value, sizeof value);
  if (length < 0) return errno == ENOTSUP || (errno == ENODATA && !died.marked);  // ENODATA: none written
  const std::string_view mark(value, static_cast<std::size_t>(length));
  if (!died.marked) {
    const auto began = StartOfMark(mark);
    return began && *began < died.start;
  }
  const auto wanted = MarkOf(job, died.start);
  return wanted && mark == *wanted;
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

bool MarkAttempt(int fd, const PortJob& job, std::int64_t port_start) {
  const auto mark = MarkOf(job, port_start);
  if (mark && fsetxattr(fd, kMarkName, mark->data(), mark->size(), 0) == 0) return true;
  if (mark && errno == ENOTSUP) return false;
  fremovexattr(fd, kMarkName);
  return false;
}

bool AttemptOwnsTail(int fd, const PortJob& job, const PortAttempt& died, std::int64_t size) {
  return MarkAllows(fd, job, died) && TailIsPrefixOfDocument(fd, job.document_fd, died.start, size - died.start);
}

}  // namespace platform::spool
