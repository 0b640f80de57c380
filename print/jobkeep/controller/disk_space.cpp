/*
 * Compares the estimated size of the page data with the free space on the Windows drive and the
 * spool drive, and gives one bit for each drive with room.
 */
#include "controller/disk_space.h"

#include <optional>
#include <string>

#include "platform/directories.h"
#include "platform/system_info.h"

namespace jobkeep {
namespace {

// Windows 9x from its second release on (build above 1000) has the 64-bit call.
bool HasFreeSpaceEx() {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExA(&version)) return false;
  // The mask drops the high word, where Windows 9x keeps its version: 0x04000457 becomes 1111 and
  // passes, while build 950 does not. Other platforms use the cluster call.
  return version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS && (version.dwBuildNumber & 0xFFFF) > 1000;
}

std::optional<std::uint64_t> FreeBytes(const std::string& root, bool extended) {
  if (extended) {
    ULARGE_INTEGER available = {};
    if (!GetDiskFreeSpaceExA(root.c_str(), &available, nullptr, nullptr)) return std::nullopt;
    return available.QuadPart;
  }
  DWORD sectors = 0;
  DWORD bytes = 0;
  DWORD free_clusters = 0;
  DWORD clusters = 0;
  if (!GetDiskFreeSpaceA(root.c_str(), &sectors, &bytes, &free_clusters, &clusters)) return std::nullopt;
  // Widened before multiplying, since 2000000 clusters of 8 sectors of 512 bytes make 8192000000
  // bytes, too many for 32 bits.
  return std::uint64_t{free_clusters} * sectors * bytes;
}

}  // namespace

int CheckDiskSpace(DWORD need_kilobytes, const char* spool_path) {
  char windows[MAX_PATH + 1] = {};
  if (spool_path == nullptr || GetWindowsDirectoryA(windows, sizeof windows) == 0) return 0;
  const std::string windows_root = std::string(windows).substr(0, 3);
  const std::string spool_root = std::string(spool_path).substr(0, 3);
  const std::uint64_t need = std::uint64_t{need_kilobytes} * 1024;
  const bool extended = HasFreeSpaceEx();
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  if (!windows_root.empty() && !spool_root.empty() && upper(windows_root[0]) == upper(spool_root[0])) {
    auto free = FreeBytes(windows_root, extended);
    if (!free) return 0;
    // Both bits or neither. The test is strict: 1024 KB (1048576 bytes) needs at least 2097154
    // bytes free.
    return need < *free / 2 ? kWindowsDriveHasRoom | kSpoolDriveHasRoom : 0;
  }
  auto windows_free = FreeBytes(windows_root, extended);
  auto spool_free = FreeBytes(spool_root, extended);
  // One failed query clears both bits, even if the other drive has room.
  if (!windows_free || !spool_free) return 0;
  return (need < *windows_free ? kWindowsDriveHasRoom : 0) | (need < *spool_free ? kSpoolDriveHasRoom : 0);
}

}  // namespace jobkeep
