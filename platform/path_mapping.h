// Windows paths and the host paths that stand for them inside the machine
// root. "C:\WINDOWS\x.ini" is <root>/drive_c/windows/x.ini: any drive letter is
// the folder drive_<letter>, both slashes separate, components match what
// exists without regard to case, "." and ".." are resolved lexically and never
// leave the drive, and relative paths start at the process's current
// directory. Every other service that takes a Windows path maps it here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win_types.h"

namespace platform {

// Environment variable that gives a new process its current directory
// (a Windows path); without it a process starts in C:\WINDOWS.
constexpr const char* kCurrentDirectoryVariable = "INKHOST_CURRENT_DIRECTORY";

// A Windows path made absolute and normal: "C:\A\b.txt" with the drive letter
// in upper case, single backslashes, no "." or "..", trailing dots and spaces
// of each component removed, no trailing backslash except for a drive root.
// The case of the components is kept as given. nullopt with the last error set
// (ERROR_INVALID_NAME for forbidden characters, ERROR_BAD_NETPATH for network
// names, ERROR_PATH_NOT_FOUND for an empty path).
std::optional<std::string> FullWindowsPath(std::string_view windows_path);

// The host path of a Windows path. For a lookup (for_creation false) every
// component must exist: nullopt with ERROR_FILE_NOT_FOUND when only the last
// one is missing, ERROR_PATH_NOT_FOUND when a folder is. For a creation the
// folders must exist and the last component takes the name of an existing
// entry that matches it without regard to case, else the case given.
std::optional<std::filesystem::path> HostPathFromWindowsPath(std::string_view windows_path, bool for_creation);
// The same host path as text, for callers that put paths together as text
// (a path object splits itself into components each time it is made).
std::optional<std::string> HostPathTextFromWindowsPath(std::string_view windows_path, bool for_creation);

// The Windows path of a host path inside a drive folder of the machine root
// ("C:\WINDOWS\system" for <root>/drive_c/WINDOWS/system), or nullopt.
std::optional<std::string> WindowsPathFromHostPath(const std::filesystem::path& host_path);

// The process's current directory as a full Windows path ("C:\WINDOWS").
std::string CurrentWindowsDirectory();
// Makes an existing folder the current directory; FALSE with the last error otherwise.
BOOL SetCurrentWindowsDirectory(std::string_view windows_path);

// The entry of a host folder whose name matches a Windows file name without
// regard to case, as the mapping above picks it (the exact spelling first);
// nullopt when none does. For places that are host folders, such as the
// folder of the running program.
std::optional<std::filesystem::path> FindHostEntry(const std::filesystem::path& folder, std::string_view name);
// FindHostEntry, on host paths as text, for a caller whose stat of the name
// as written has just failed for want of an entry: a listing of the folder
// still valid answers without looking at that name again.
std::optional<std::string> FindHostEntryAfterFailedStat(const std::string& folder, std::string_view name);

// True when a listing of the host folder, kept while the folder stays
// unchanged, shows no entry named `name` in any case: a look-up may then skip
// the name without looking for it. False when no such listing answers.
bool KeptListingLacks(const std::string& folder, std::string_view name);

// What identifies a file's content while it stays unchanged: its identity,
// size and time stamps. Only a file last changed well before the call has
// one (a change within the file system clock's tick would not move its
// times); nullopt for any other, a folder or a missing file.
struct SettledFileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const SettledFileStamp&) const = default;
};
std::optional<SettledFileStamp> SettledStampOf(std::string_view windows_path);

// "X:\..." or "X:/...": a drive letter, a colon and a separator.
bool IsDrivePath(std::string_view path);

// Compares two names as Windows file names do (ASCII letters without regard to case).
bool FileNamesEqual(std::string_view a, std::string_view b);
// Orders names without regard to case (ties broken by the exact bytes), as listings are given.
bool FileNameLess(std::string_view a, std::string_view b);

}  // namespace platform
