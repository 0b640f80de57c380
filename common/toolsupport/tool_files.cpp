/*
 * Turns POSIX open, fstat and read, and the platform's whole-file output, into calls that give
 * back false or -1 with a sentence in `error`. InputFile keeps one descriptor from Open until its
 * destructor, and ReadExactly, Stream and ReadWholeFile build their loops on its Read. OutputFile
 * needs Create before Write and Close last, since Close commits what was written. WriteWholeFile
 * runs those three in that order.
 */
#include "common/toolsupport/tool_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace toolsupport {
namespace {

std::string Reason(int host_errno) {
  switch (host_errno) {
    case ENOENT: return "no such file or folder";
    case ENOTDIR: return "a part of the path is not a folder";
    case EISDIR: return "it is a folder, not a file";
    case EACCES:
    case EPERM: return "permission denied";
    case ENOSPC: return "the disk is full";
    case EFBIG: return "the file would be larger than the system allows";
    case EROFS: return "the file system is read-only";
    case ENAMETOOLONG: return "the name is too long";
    default: return std::strerror(host_errno);
  }
}

// Cannot("read", "a.bin", Reason(ENOENT)) gives "cannot read 'a.bin': no such file or folder".
std::string Cannot(const char* verb, const std::string& path, const std::string& why) {
  return std::string("cannot ") + verb + " '" + path + "': " + why;
}

}  // namespace

InputFile::~InputFile() {
  if (fd_ >= 0) close(fd_);
}

bool InputFile::Open(const std::string& path, std::string& error, bool empty_allowed) {
  path_ = path;
  if (path.empty()) {
    error = "cannot read '': the file name is empty";
    return false;
  }
  // O_CLOEXEC keeps the descriptor out of programs this process later starts with exec.
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    error = Cannot("read", path, Reason(errno));
    return false;
  }
  struct stat status {};
  if (fstat(fd_, &status) != 0) {
    error = Cannot("read", path, Reason(errno));
    return false;
  }
  // Opening a folder read-only succeeds on POSIX systems, so a folder is found out here and gets
  // the words for EISDIR.
  if (S_ISDIR(status.st_mode)) {
    error = Cannot("read", path, Reason(EISDIR));
    return false;
  }
  regular_ = S_ISREG(status.st_mode);
  // A pipe or device has no length to know beforehand, so its size stays 0 and the check for
  // emptiness below passes it by.
  size_ = regular_ ? static_cast<std::uint64_t>(status.st_size) : 0;
  if (regular_ && size_ == 0 && !empty_allowed) {
    error = "'" + path + "' is empty";
    return false;
  }
  return true;
}

long long InputFile::Read(void* buffer, std::size_t size, std::string& error) {
  for (;;) {
    ssize_t got = read(fd_, buffer, size);
    if (got >= 0) return got;
    // A signal that arrives before any byte was read is no failure; the read is simply started
    // again.
    if (errno == EINTR) continue;
    error = Cannot("read", path_, Reason(errno));
    return -1;
  }
}

bool InputFile::ReadExactly(void* buffer, std::size_t size, std::string& error) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::size_t have = 0;
  // One read may bring less than was asked for. With size 10 and reads of 6 and 4, `have` goes 0,
  // 6, 10 and the loop ends. A size of 0 succeeds without reading.
  while (have < size) {
    long long got = Read(bytes + have, size - have, error);
    if (got < 0) return false;
    if (got == 0) {
      error = "'" + path_ + "' is cut short";
      return false;
    }
    have += static_cast<std::size_t>(got);
  }
  return true;
}

// piece_size must be above 0: a read of 0 bytes returns 0, which is taken for the end of the file.
bool InputFile::Stream(std::size_t piece_size, const std::function<bool(const std::uint8_t*, std::size_t)>& take,
                       std::string& error) {
  // One buffer, read into again and again: it stays in the processor's caches,
  // which makes this faster than handing over pages mapped from the file.
  std::vector<std::uint8_t> buffer(piece_size);
  for (;;) {
    long long got = Read(buffer.data(), buffer.size(), error);
    if (got < 0) return false;
    if (got == 0) return true;
    // The next read overwrites the buffer, so `take` must copy whatever it wants to keep.
    if (!take(buffer.data(), static_cast<std::size_t>(got))) return false;
  }
}

bool ReadWholeFile(const std::string& path, std::size_t max_bytes, std::vector<std::uint8_t>& contents,
                   std::string& error, bool empty_allowed) {
  InputFile file;
  if (!file.Open(path, error, empty_allowed)) return false;
  contents.clear();
  std::uint8_t piece[65536];
  for (;;) {
    long long got = file.Read(piece, sizeof piece, error);
    if (got < 0) return false;
    if (got == 0) break;
    // Checked before the insert, so contents never grows past max_bytes. With a limit of 65536, a
    // first piece of 65536 bytes fits and one further byte is refused; contents then still holds
    // the first piece.
    if (contents.size() + static_cast<std::size_t>(got) > max_bytes) {
      error = "cannot read '" + path + "': it is larger than " + std::to_string(max_bytes) + " bytes";
      return false;
    }
    contents.insert(contents.end(), piece, piece + got);
  }
  // Open could judge only regular files, so a pipe that delivered nothing is caught here.
  if (contents.empty() && !empty_allowed) {
    error = "'" + path + "' is empty";
    return false;
  }
  return true;
}

bool OutputFile::Create(const std::string& path, std::string& error) {
  path_ = path;
  if (path.empty()) {
    error = "cannot write '': the file name is empty";
    return false;
  }
  if (!output_.Open(path)) {
    error = Cannot("write", path, Reason(output_.error_number()));
    return false;
  }
  return true;
}

bool OutputFile::Write(const void* data, std::size_t size, std::string& error) {
  if (output_.Write(data, size)) return true;
  error = Cannot("write", path_, Reason(output_.error_number()));
  return false;
}

bool OutputFile::Finish(std::string& error) {
  if (output_.Finish()) return true;
  error = Cannot("write", path_, Reason(output_.error_number()));
  return false;
}

bool OutputFile::Close(std::string& error) {
  if (output_.Commit()) return true;
  error = Cannot("write", path_, Reason(output_.error_number()));
  return false;
}

bool WriteWholeFile(const std::string& path, const void* data, std::size_t size, std::string& error) {
  OutputFile file;
  // The && stops at the first failure, so Close is not reached after a failed Write and `error`
  // keeps the message of the step that failed.
  return file.Create(path, error) && file.Write(data, size, error) && file.Close(error);
}

}  // namespace toolsupport
