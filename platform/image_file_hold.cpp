#include "platform/internal/image_file_hold.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/internal/file_sharing.h"

namespace platform::internal {

ImageFileHold::ImageFileHold(const std::filesystem::path& host_path) {
  fd_ = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) return;
  ShareClaim claim;
  claim.read = true;
  claim.share_read = true;
  claim.share_write = false;
  claim.share_remove = false;
  ShareGuard guard(fd_);
  // An image that someone holds for writing is still loaded; it is held from then on as far as it can be.
  TakeShare(fd_, claim);
}

ImageFileHold::~ImageFileHold() {
  if (fd_ < 0) return;
  ReleaseLocks(fd_);
  ::close(fd_);
}

namespace {

std::filesystem::path own_program_file() {
  char path[4096];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::filesystem::path(std::string(path, static_cast<std::size_t>(n))) : std::filesystem::path();
}

// The running program's own file, for the life of the process.
const ImageFileHold g_program_file(own_program_file());

}  // namespace
}  // namespace platform::internal
