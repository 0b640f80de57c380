#include "platform/file_identity.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

namespace {

std::optional<FileIdentityParts> IdentityOf(const std::filesystem::path& path, struct statx& st) {
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_TYPE | STATX_INO | STATX_BTIME, &st) != 0 || !(st.stx_mask & STATX_INO))
    return std::nullopt;
  FileIdentityParts parts;
  parts.device_and_inode =
      std::to_string(makedev(st.stx_dev_major, st.stx_dev_minor)) + ":" + std::to_string(st.stx_ino);
  if (st.stx_mask & STATX_BTIME)
    parts.birth_time = std::to_string(st.stx_btime.tv_sec) + "." + std::to_string(st.stx_btime.tv_nsec);
  return parts;
}

// The inode's generation number, read through a description of the file that
// was looked at (a file put in its place since gives none). Only regular
// files are opened: opening a device or a pipe may act on it.
std::optional<std::uint32_t> GenerationOf(const std::filesystem::path& path, const struct statx& looked_at) {
  if (!(looked_at.stx_mask & STATX_TYPE) || !S_ISREG(looked_at.stx_mode)) return std::nullopt;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat opened{};
  int generation = 0;
  const bool read = fstat(fd, &opened) == 0 && opened.st_ino == looked_at.stx_ino &&
                    opened.st_dev == makedev(looked_at.stx_dev_major, looked_at.stx_dev_minor) &&
                    ioctl(fd, FS_IOC_GETVERSION, &generation) == 0;
  close(fd);
  if (!read || generation == 0) return std::nullopt;
  return static_cast<std::uint32_t>(generation);
}

}  // namespace

std::optional<std::string> FileIdentity(const std::filesystem::path& path) {
  struct statx st;
  const auto parts = IdentityOf(path, st);
  if (!parts) return std::nullopt;
  return parts->birth_time.empty() ? parts->device_and_inode : parts->device_and_inode + ":" + parts->birth_time;
}

std::optional<FileIdentityParts> ReadFileIdentityParts(const std::filesystem::path& path) {
  struct statx st;
  auto parts = IdentityOf(path, st);
  if (parts && parts->birth_time.empty()) parts->generation = GenerationOf(path, st);
  return parts;
}

}  // namespace platform
