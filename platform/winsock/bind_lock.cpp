/*
 * Takes an exclusive flock, without waiting, on a file named after the node and socket, and holds
 * the descriptor open for as long as the binding lasts.
 */
#include "platform/winsock/bind_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/machine_root.h"

namespace platform::ipx {

std::unique_ptr<BindLock> BindLock::TryTake(const Node& node, std::uint16_t socket) {
  const std::filesystem::path folder = StateFolder() / "ipx";
  std::error_code ignored;
  MakeMachineFolder(folder, ignored);
  char name[32];
  // Socket 0x4001 gives a name ending in "-4001.lock".
  std::snprintf(name, sizeof name, "%s-%04X.lock", NodeText(node).c_str(), socket);
  const int descriptor = ::open((folder / name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (descriptor < 0) return nullptr;
  // flock belongs to the open file, so a second open in this process conflicts too.
  if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    ::close(descriptor);
    return nullptr;
  }
  return std::unique_ptr<BindLock>(new BindLock(descriptor));
}

// Closing drops the lock; the file stays behind for the next holder to lock.
BindLock::~BindLock() { ::close(descriptor_); }

}  // namespace platform::ipx
