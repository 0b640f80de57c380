// Windows drive paths ("C:\WINDOWS\SYSTEM\pagepipe.DLL") mapped into the
// machine root: the drive is the folder drive_<letter>, and each component
// matches an existing entry without regard to case. Kept small and inline so
// that a fuller path-mapping service can replace it.
#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/machine_root.h"

namespace platform::internal {

inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// The name of the entry of folder that equals name without regard to case:
// the exact spelling when it exists, else the first match in byte order.
inline std::optional<std::string> FindEntryNoCase(const std::filesystem::path& folder, std::string_view name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (name.empty()) return std::nullopt;
  if (fs::symlink_status(folder / std::string(name), ec).type() != fs::file_type::not_found && !ec)
    return std::string(name);
  std::optional<std::string> best;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (EqualsNoCase(entry, name) && (!best || entry < *best)) best = entry;
  }
  return best;
}

inline bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// "X:\..." or "X:/...": a drive letter, a colon and a separator.
inline bool IsDrivePath(std::string_view path) {
  return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         IsPathSeparator(path[2]);
}

// The components of a drive path after "X:\"; nullopt when one of them is "."
// or ".." or holds a colon, so a mapped path never leaves its drive folder.
inline std::optional<std::vector<std::string>> DrivePathComponents(std::string_view path) {
  if (!IsDrivePath(path)) return std::nullopt;
  std::vector<std::string> parts;
  std::size_t i = 3;
  while (i <= path.size()) {
    std::size_t end = i;
    while (end < path.size() && !IsPathSeparator(path[end])) ++end;
    std::string_view part = path.substr(i, end - i);
    if (part == "." || part == ".." || part.find(':') != std::string_view::npos ||
        part.find('\0') != std::string_view::npos)
      return std::nullopt;
    if (!part.empty()) parts.emplace_back(part);
    i = end + 1;
  }
  return parts;
}

// Maps a drive path into the machine root; components that do not exist are
// kept as written. nullopt for anything that is not a plain drive path.
inline std::optional<std::filesystem::path> MapDrivePath(std::string_view path) {
  auto parts = DrivePathComponents(path);
  if (!parts) return std::nullopt;
  std::filesystem::path host = DriveFolder(path[0]);
  for (const auto& part : *parts) {
    auto found = FindEntryNoCase(host, part);
    host /= found ? *found : part;
  }
  return host;
}

// The Windows spelling ("C:\windows\system\x") of a host path inside one of
// the machine root's drive folders; nullopt for a path outside them.
inline std::optional<std::string> WindowsPathOf(const std::filesystem::path& host_path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path root = fs::weakly_canonical(MachineRoot(), ec);
  if (ec) return std::nullopt;
  fs::path full = fs::weakly_canonical(host_path, ec);
  if (ec) return std::nullopt;
  auto relative = full.lexically_relative(root);
  auto it = relative.begin();
  if (relative.empty() || it == relative.end()) return std::nullopt;
  std::string drive = it->string();
  if (drive.size() != 7 || drive.compare(0, 6, "drive_") != 0 || !std::isalpha(static_cast<unsigned char>(drive[6])))
    return std::nullopt;
  std::string out;
  out += static_cast<char>(std::toupper(static_cast<unsigned char>(drive[6])));
  out += ":";
  bool any = false;
  for (++it; it != relative.end(); ++it) {
    if (*it == "..") return std::nullopt;
    out += "\\";
    out += it->string();
    any = true;
  }
  if (!any) out += "\\";
  return out;
}

}  // namespace platform::internal
