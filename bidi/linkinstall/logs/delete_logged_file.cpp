/*
 * Filters the files an InstallLogReader has collected and passes those that remain to
 * DeleteInstalledFile one by one. The reader must have read its log first, since an empty list
 * ends the run with 0. The folder check and the search for the log's own entry compare canonical
 * paths without regard to case, so different spellings of a path compare alike. A refused or
 * failed entry does not stop the others; the outcomes are gathered into one result.
 */
#include "logs/delete_logged_file.h"

#include <vector>

#include "fileops/installed_file_removal.h"
#include "internal/stop_point.h"
#include "internal/text.h"
#include "logs/setup_log.h"
#include "platform/directories.h"
#include "platform/profile.h"
#include "platform/security/file_security.h"
#include "setup/setup_state.h"

namespace linkinstall {
namespace {

constexpr DWORD kSubLogValueBytes = 16;

std::string WithoutTrailingSlash(std::string directory) {
  if (!directory.empty() && directory.back() == '\\') directory.pop_back();
  return directory;
}

// The folders whose files a removal may delete, canonical and ending in "\".
std::vector<std::string> AllowedFolders(const InstallLogReader& reader) {
  std::vector<std::string> folders;
  // The added "\" keeps "C:\KL" from matching "C:\KLX\a.dll". A log in the root "C:\" is cut to
  // "C:", which CanonicalPath rejects, so it does not open the whole drive to removal.
  if (auto folder = CanonicalPath(WithoutTrailingSlash(reader.log_directory()))) folders.push_back(*folder + "\\");
  char system[MAX_PATH + 1] = {};
  const UINT length = GetSystemDirectoryA(system, sizeof system);
  if (length > 0 && length < sizeof system) {
    if (auto folder = CanonicalPath(system)) folders.push_back(*folder + "\\");
  }
  return folders;
}

bool InAllowedFolder(const std::string& path, const std::vector<std::string>& folders) {
  const auto canonical = CanonicalPath(path);
  if (!canonical) return false;
  for (const std::string& folder : folders) {
    if (StartsWithNoCase(*canonical, folder) && canonical->size() > folder.size()) return true;
  }
  return false;
}

bool HasValue(const std::string& section, const std::string& key, const std::string& file) {
  char value[kSubLogValueBytes] = {};
  // A value too long for the buffer is cut but still counts; a missing key and an empty value both
  // give 0.
  return GetPrivateProfileStringA(section.c_str(), key.c_str(), "", value, sizeof value, file.c_str()) > 0;
}

}  // namespace

// Works on the text alone, without asking the file system: "C:\KL\.\sub/../a.dll." becomes
// "C:\KL\a.dll". Letter case is kept, so callers must compare without regard to it.
std::optional<std::string> CanonicalPath(const std::string& path) {
  if (path.size() < 3 || path[1] != ':' || (path[2] != '\\' && path[2] != '/')) return std::nullopt;
  std::vector<std::string> parts;
  size_t start = 3;
  while (start <= path.size()) {
    size_t end = path.find_first_of("\\/", start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
      continue;
    }
    // The file system drops a name's trailing dots and spaces; a name left
    // empty ("...", " ") is no folder, so a ".." after it climbs past it.
    const size_t kept = part.find_last_not_of(". ");
    if (kept == std::string::npos) continue;
    parts.push_back(part.substr(0, kept + 1));
  }
  std::string canonical = path.substr(0, 2);
  for (const std::string& part : parts) canonical += "\\" + part;
  // A bare root keeps its backslash: "C:\KL\.." gives "C:\", not "C:".
  if (parts.empty()) canonical += "\\";
  return canonical;
}

BOOL IsInSubLog(const InstallLogReader& reader, const std::string& path, const std::string& subLog) {
  const size_t slash = path.find_last_of('\\');
  if (slash == std::string::npos) return FALSE;
  const std::string section = path.substr(0, slash);
  const std::string key = path.substr(slash + 1);
  if (HasValue(section, key, subLog)) return TRUE;
  const std::string directory = section + "\\";
  // Equal length after the prefix match means the same folder, so files in subfolders do not
  // qualify. For a log in "C:\KL\", "C:\KL\a.dll" is looked up as "a.dll" under "C:\KL", then
  // under "Setup".
  return StartsWithNoCase(directory, reader.log_directory()) && directory.size() == reader.log_directory().size() &&
         HasValue("Setup", key, subLog);
}

int DeleteLoggedFile(const InstallLogReader& reader, const std::string& subLog, SetupLog& log, SetupState& state,
                     int osCode) {
  if (reader.files().empty()) return 0;
  // The log names what an administrator's run deletes: one that any user
  // may edit is not followed.
  if (osCode >= 3 && (platform::security::WritableByNonAdministrators(reader.log_path()) ||
                      platform::security::WritableByNonAdministrators(WithoutTrailingSlash(reader.log_directory())))) {
    log.Write("DeleteLoggedFile: The install log may be changed by other users.");
    state.errors.internal = TRUE;
    return 2;
  }
  const std::vector<std::string> folders = AllowedFolders(reader);
  // The log lists itself: it goes after every other file it lists, so that a
  // removal killed part way still knows, when run again, what to remove.
  const auto logPath = CanonicalPath(reader.log_path());
  // The pointers refer to the reader's own list, which must stay unchanged until the loop below
  // ends.
  std::vector<const LoggedFile*> order;
  const LoggedFile* logEntry = nullptr;
  for (const LoggedFile& file : reader.files()) {
    // A path without a canonical form compares as "", which never equals the log's path; it stays
    // in the order and is refused in the loop.
    if (!logEntry && logPath && EqualNoCase(CanonicalPath(file.path).value_or(""), *logPath)) {
      logEntry = &file;
    } else {
      order.push_back(&file);
    }
  }
  if (logEntry) order.push_back(logEntry);
  bool failed = false;
  bool atRestart = false;
  for (const LoggedFile* entry : order) {
    const LoggedFile& file = *entry;
    if (!InAllowedFolder(file.path, folders)) {
      log.Write("DeleteLoggedFile: Outside the installation: " + file.path);
      failed = true;
      continue;
    }
    // Files the sub log also lists are kept, and keeping them does not count as a failure.
    if (!subLog.empty() && IsInSubLog(reader, file.path, subLog)) {
      log.Write("DeleteLoggedFile: Exists in SubLogFile.");
      continue;
    }
    if (IsW2kLanguageMonitorInUse(file.path, osCode)) {
      log.Write("DeleteLoggedFile: Seems to be W2K LM in use.");
      continue;
    }
    const int result = DeleteInstalledFile(file.path, file.shared, log, state, osCode);
    failed = failed || result == 2;
    atRestart = atRestart || result == 1;
    StopPoint("DeleteLoggedFile: file done");
  }
  // Results of 1, 2 and 0 for three files give 2, whatever their order.
  return failed ? 2 : atRestart ? 1 : 0;
}

}  // namespace linkinstall
