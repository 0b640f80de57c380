/*
 * Output goes through one descriptor. Open picks the target and creates a temporary in the same
 * folder, Write appends until all bytes are taken, Finish syncs and closes, and Commit renames
 * over the target. fd_, temporary_ and finished_ record how far an output has come; an empty
 * temporary_ means the bytes go straight to a device or pipe. Once a descriptor is open, errors
 * pass through Failed, which cleans up and leaves the object ready for another Open.
 */
#include "platform/whole_file_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>

namespace platform {
namespace {

// "a.txt" gives ".", "/a.txt" gives "/" and "/tmp/a.txt" gives "/tmp".
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name for the temporary beside the file: hidden, after the file's name (cut
// so that the whole stays within a folder entry), unique to this attempt.
std::string TemporaryName(const std::string& target, unsigned attempt) {
  // Shared by all outputs of the process, so threads writing the same target at once still get
  // different names.
  static std::atomic<unsigned> counter{0};
  const auto now = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  const std::string folder = FolderOf(target);
  // The root folder is left out so that the name starts with "/." and not "//.".
  return (folder == "/" ? "" : folder) + "/." + NameOf(target).substr(0, 200) + "." + std::to_string(getpid()) + "-" +
         std::to_string(counter++ + attempt) + "-" + std::to_string(now % 1000000) + ".part";
}

}  // namespace

WholeFileOutput::~WholeFileOutput() { Abandon(); }

bool WholeFileOutput::Open(const std::string& host_path) {
  Abandon();
  error_number_ = 0;
  if (host_path.empty()) return (error_number_ = ENOENT), false;
  target_ = host_path;
  struct stat status {};
  const bool exists = ::stat(host_path.c_str(), &status) == 0;
  if (!exists && errno != ENOENT) return (error_number_ = errno), false;
  if (exists && S_ISDIR(status.st_mode)) return (error_number_ = EISDIR), false;
  if (exists && !S_ISREG(status.st_mode)) {
    // A device or a pipe: nothing to rename over, the bytes go where they are read.
    fd_ = ::open(host_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return fd_ >= 0 || ((error_number_ = errno), false);
  }
  // A link to a file is kept: the file it names is the one replaced.
  struct stat link {};
  if (exists && ::lstat(host_path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    char resolved[PATH_MAX];
    if (!::realpath(host_path.c_str(), resolved)) return (error_number_ = errno), false;
    // With the link resolved, the temporary lies beside the real file, so the rename stays within
    // one file system.
    target_ = resolved;
  }
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::string temporary = TemporaryName(target_, attempt);
    // O_EXCL refuses a name that already exists instead of truncating that file; the loop then
    // tries another name.
    fd_ = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      // Recorded before fchmod, so that Failed can remove the file if that call fails.
      temporary_ = std::move(temporary);
      // The new file keeps the permissions of the one it replaces.
      if (exists && ::fchmod(fd_, status.st_mode & 07777) != 0) return Failed();
      return true;
    }
    if (errno != EEXIST) return (error_number_ = errno), false;
  }
  return (error_number_ = EEXIST), false;
}

bool WholeFileOutput::Write(const void* data, std::size_t size) {
  // An earlier error number is kept, so a caller that checks late still sees the first cause.
  if (fd_ < 0) return (error_number_ = error_number_ ? error_number_ : EBADF), false;
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t put = ::write(fd_, bytes, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // A write of zero bytes sets no errno, so one is supplied for Failed to record.
      if (put == 0) errno = ENOSPC;
      return Failed();
    }
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool WholeFileOutput::Finish() {
  if (fd_ < 0) return (error_number_ = error_number_ ? error_number_ : EBADF), false;
  // EINVAL means that the file does not support syncing, which is not counted as a lost write.
  if (replaces() && ::fsync(fd_) != 0 && errno != EINVAL) return Failed();
  const int fd = fd_;
  // Cleared before close, so that Abandon cannot close the same number again after another thread
  // has been given it.
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) return Failed();
  finished_ = true;
  return true;
}

bool WholeFileOutput::Commit() {
  if (!finished_ && !Finish()) return false;
  finished_ = false;
  if (replaces()) {
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) return Failed();
    temporary_.clear();
  }
  return true;
}

void WholeFileOutput::Abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  finished_ = false;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

bool WholeFileOutput::Failed() {
  // Saved first, because the close and unlink in Abandon may change errno.
  error_number_ = errno;
  Abandon();
  return false;
}

}  // namespace platform
