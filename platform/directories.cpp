/*
 * Answers the folder, temporary-name and disk-space calls by working on Windows paths and, where
 * the host must be asked, mapping them to host paths first. Most text results leave through
 * copy_out, which gives them one length-or-size convention; GetTempFileNameA has its own copy step
 * because its caller passes no buffer size. The two disk calls share drive_space, which reads the
 * host volume and then applies the machine's own free-space setting, and they differ in how they
 * present the figures. No state is kept here: the current directory and the settings are asked for
 * on each call.
 */
#include "platform/directories.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/machine_settings.h"
#include "platform/path_mapping.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Copies text with its NUL when it fits: the length without the NUL; else the size needed.
DWORD copy_out(std::string_view text, LPSTR buffer, DWORD size) {
  // A caller with a buffer tells the outcomes apart by comparing with size: 10 characters need 11
  // bytes, so size 11 returns 10, while size 10 returns 11 and writes nothing.
  auto needed = static_cast<DWORD>(text.size() + 1);
  if (!buffer || size < needed) return needed;
  std::memmove(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  return needed - 1;
}

struct DriveSpace {
  std::uint64_t total = 0;
  std::uint64_t free_available = 0;
  std::uint64_t free_total = 0;
};

// Block counts are in units of f_frsize and are widened before the multiplication, so large
// volumes do not wrap in 32 bits. free_available counts the blocks open to ordinary users,
// free_total also those kept for root.
bool drive_space(char drive, const fs::path& host, DriveSpace& out) {
  struct statvfs vfs;
  if (::statvfs(host.c_str(), &vfs) != 0) return FailWithErrno(errno);
  out.total = static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  out.free_available = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  out.free_total = static_cast<std::uint64_t>(vfs.f_bfree) * vfs.f_frsize;
  // A set figure replaces both free counts. The total is raised when needed so that free never
  // exceeds total: a 100 GB volume set to 200 GB free reports 200 GB in all.
  if (auto set = MachineDriveFreeBytes(drive)) {
    out.free_available = out.free_total = *set;
    if (out.total < *set) out.total = *set;
  }
  return true;
}

// Mixes the clock with the process id so that processes starting together tend to begin at
// different numbers. 0 is turned into 1 because GetTempFileNameA returns 0 for failure.
std::uint16_t first_temp_number() {
  auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  auto value = static_cast<std::uint16_t>((ticks >> 10) ^ (::getpid() * 2654435761u));
  return value ? value : 1;
}

}  // namespace
}  // namespace platform

UINT GetSystemDirectoryA(LPSTR buffer, UINT size) { return platform::copy_out(platform::kSystemDirectory, buffer, size); }

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) { return platform::copy_out(platform::kWindowsDirectory, buffer, size); }

DWORD GetTempPathA(DWORD size, LPSTR buffer) {
  std::error_code ec;
  // The folder is made before its path is reported, so a caller can create files in it at once.
  platform::MakeMachineFolder(platform::TempFolder(), ec);
  return platform::copy_out(platform::kTempDirectory, buffer, size);
}

UINT GetTempFileNameA(LPCSTR path_name, LPCSTR prefix, UINT unique, LPSTR temp_file_name) {
  if (!path_name || !temp_file_name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string folder = path_name;
  if (folder.empty() || (folder.back() != '\\' && folder.back() != '/')) folder += '\\';
  std::string stem = prefix ? std::string(prefix).substr(0, 3) : std::string();
  // Digits are not padded: prefix "abcdef" and number 31 give "abc1F.TMP". The mask keeps them to
  // four at most, which fits the array.
  auto name_for = [&](unsigned number) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%X", number & 0xFFFFu);
    return folder + stem + digits + ".TMP";
  };
  auto emit = [&](const std::string& name) -> bool {
    if (name.size() >= MAX_PATH) return platform::Fail(ERROR_BUFFER_OVERFLOW);
    std::memcpy(temp_file_name, name.c_str(), name.size() + 1);
    return true;
  };
  // A number given by the caller only builds the name: no file is made or looked for. 0x12345 is
  // cut to 0x2345, and that is also the result.
  if (unique != 0) {
    unique &= 0xFFFFu;
    if (!emit(name_for(unique))) return 0;
    SetLastError(ERROR_SUCCESS);
    return unique;
  }
  unsigned number = platform::first_temp_number();
  // The step wraps 65535 to 1 and skips 0, so the tries visit each number from 1 to 65535 once,
  // wherever they start.
  for (unsigned tries = 0; tries < 0xFFFF; ++tries, number = number % 0xFFFF + 1) {
    std::string name = name_for(number);
    // CREATE_NEW makes the test for a free name and its claim one step; a separate existence check
    // would let two programs get the same name.
    HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      if (!emit(name)) return 0;
      SetLastError(ERROR_SUCCESS);
      return number;
    }
    DWORD error = GetLastError();
    // Only a taken name is worth another number; other errors would repeat for each try, so they
    // end the search.
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
    SetLastError(error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND ? ERROR_DIRECTORY : error);
    return 0;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  return platform::copy_out(platform::CurrentWindowsDirectory(), buffer, size);
}

BOOL SetCurrentDirectoryA(LPCSTR path_name) {
  if (!path_name) return platform::Fail(ERROR_INVALID_PARAMETER);
  return platform::SetCurrentWindowsDirectory(path_name);
}

DWORD GetShortPathNameA(LPCSTR long_path, LPSTR short_path, DWORD size) {
  if (!long_path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The mapping serves only as a check; the host path is dropped and the caller's own spelling is
  // returned.
  if (!platform::HostPathFromWindowsPath(long_path, false)) return 0;
  std::string path = long_path;
  return platform::copy_out(path, short_path, size);
}

BOOL GetDiskFreeSpaceA(LPCSTR root_path, LPDWORD sectors_per_cluster, LPDWORD bytes_per_sector, LPDWORD free_clusters,
                       LPDWORD total_clusters) {
  std::string root = root_path ? std::string(root_path) : platform::CurrentWindowsDirectory().substr(0, 3);
  // Accepts "C:", "C:\" and "C:/" but not "C:\Work". The size test comes first so that root[1] and
  // root[2] exist when read.
  bool root_form = root.size() >= 2 && root[1] == ':' &&
                   (root.size() == 2 || (root.size() == 3 && (root[2] == '\\' || root[2] == '/')));
  if (!root_form) return platform::Fail(ERROR_INVALID_NAME);
  auto host = platform::HostPathFromWindowsPath(root, false);
  if (!host) return platform::Fail(ERROR_PATH_NOT_FOUND);
  platform::DriveSpace space;
  if (!platform::drive_space(root[0], *host, space)) return FALSE;
  constexpr DWORD kSector = 512;
  constexpr DWORD kSectorsPerCluster = 8;
  constexpr std::uint64_t kCluster = kSector * kSectorsPerCluster;
  constexpr std::uint64_t kMostClusters = 0x7FFF8000ull / kCluster;  // products stay below 2 GB
  // Rounds down to whole 4096-byte clusters and caps the count at 524280: 1 MB gives 256, while 10
  // GB would give 2621440 and is cut to the cap.
  auto clusters = [&](std::uint64_t bytes) { return static_cast<DWORD>(std::min(bytes / kCluster, kMostClusters)); };
  if (sectors_per_cluster) *sectors_per_cluster = kSectorsPerCluster;
  if (bytes_per_sector) *bytes_per_sector = kSector;
  if (free_clusters) *free_clusters = clusters(space.free_available);
  if (total_clusters) *total_clusters = clusters(space.total);
  return TRUE;
}

BOOL GetDiskFreeSpaceExA(LPCSTR directory, PULARGE_INTEGER free_bytes_available, PULARGE_INTEGER total_bytes,
                         PULARGE_INTEGER total_free_bytes) {
  // Any folder will do here, unlike in GetDiskFreeSpaceA. It is made a full path first because
  // drive_space needs the drive letter, taken from its first character.
  auto full = platform::FullWindowsPath(directory ? directory : ".");
  if (!full) return FALSE;
  auto host = platform::HostPathFromWindowsPath(*full, false);
  if (!host) return platform::Fail(ERROR_PATH_NOT_FOUND);
  platform::DriveSpace space;
  if (!platform::drive_space((*full)[0], *host, space)) return FALSE;
  if (free_bytes_available) free_bytes_available->QuadPart = space.free_available;
  if (total_bytes) total_bytes->QuadPart = space.total;
  if (total_free_bytes) total_free_bytes->QuadPart = space.free_total;
  return TRUE;
}
