#include "platform/path_mapping.h"

#include <cctype>
#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/internal/full_path_parsing.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

struct ParsedPath {
  char drive = 'C';
  std::vector<std::string> components;
};

bool is_separator(char c) { return c == '\\' || c == '/'; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool is_drive_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_forbidden(char c) {
  return static_cast<unsigned char>(c) < 32 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' ||
         c == '*';
}

std::string join(char drive, const std::vector<std::string>& components) {
  std::string out{drive, ':', '\\'};
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i) out += '\\';
    out += components[i];
  }
  return out;
}

// Splits an already full path "C:\A\B" without checks (the stored current directory).
ParsedPath split_full(const std::string& full) {
  ParsedPath parsed;
  parsed.drive = full.empty() ? 'C' : full[0];
  std::size_t pos = 3;
  while (pos < full.size()) {
    std::size_t end = full.find('\\', pos);
    if (end == std::string::npos) end = full.size();
    if (end > pos) parsed.components.push_back(full.substr(pos, end - pos));
    pos = end + 1;
  }
  return parsed;
}

std::mutex g_current_lock;
std::string* g_current = nullptr;

std::optional<ParsedPath> parse(std::string_view path, const ParsedPath& current);

std::string& current_directory_locked() {
  if (!g_current) {
    g_current = new std::string("C:\\WINDOWS");
    if (const char* inherited = std::getenv(kCurrentDirectoryVariable); inherited && *inherited) {
      ParsedPath base{'C', {"WINDOWS"}};
      if (auto parsed = parse(inherited, base)) *g_current = join(parsed->drive, parsed->components);
    }
  }
  return *g_current;
}

ParsedPath current_parsed() {
  std::lock_guard guard(g_current_lock);
  return split_full(current_directory_locked());
}

// The current directory as parse needs it: a path with a drive and a
// separator ("C:\x") never looks at it, so it is not read for one.
ParsedPath current_for(std::string_view path) {
  if (path.size() >= 3 && path[1] == ':' && is_separator(path[2])) return ParsedPath{};
  return current_parsed();
}

std::optional<ParsedPath> fail(DWORD error) {
  SetLastError(error);
  return std::nullopt;
}

std::optional<ParsedPath> parse(std::string_view path, const ParsedPath& current) {
  if (path.empty()) return fail(ERROR_PATH_NOT_FOUND);
  if (path.find('\0') != std::string_view::npos) return fail(ERROR_INVALID_NAME);
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) return fail(ERROR_BAD_NETPATH);
  ParsedPath parsed;
  std::string_view rest = path;
  if (path.size() >= 2 && path[1] == ':') {
    if (!is_drive_letter(path[0])) return fail(ERROR_INVALID_NAME);
    parsed.drive = upper(path[0]);
    rest = path.substr(2);
    // "D:name" is relative to the current directory when it is on that drive, else to the root.
    if ((rest.empty() || !is_separator(rest[0])) && current.drive == parsed.drive) parsed.components = current.components;
  } else if (is_separator(path[0])) {
    parsed.drive = current.drive;
  } else {
    parsed = current;
  }
  std::size_t pos = 0;
  while (pos <= rest.size()) {
    std::size_t end = pos;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    std::string_view component = rest.substr(pos, end - pos);
    pos = end + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (!parsed.components.empty()) parsed.components.pop_back();  // never above the drive's root
      continue;
    }
    for (char c : component)
      if (is_forbidden(c)) return fail(ERROR_INVALID_NAME);
    while (!component.empty() && (component.back() == '.' || component.back() == ' ')) component.remove_suffix(1);
    if (component.empty()) continue;
    parsed.components.emplace_back(component);
  }
  // The length of the full path join would make: "C:\" and the components, one separator between two.
  std::size_t length = 3;
  for (std::size_t i = 0; i < parsed.components.size(); ++i) length += parsed.components[i].size() + (i ? 1 : 0);
  if (length >= MAX_PATH) return fail(ERROR_FILENAME_EXCED_RANGE);
  return parsed;
}

bool host_is_directory(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct Entry {
  std::string name;
  bool directory = false;
  // The entry's own stat when it was just looked at and is no link: a walk
  // going on into the folder needs no second look at it.
  std::optional<struct stat> looked;
};

// Host folders are handled as text on the way down a path: a path object
// splits itself into components each time it is made or extended.
std::string in_folder(const std::string& folder, const std::string& name) {
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

std::optional<Entry> stat_entry(const std::string& folder, const std::string& name) {
  // The entry itself first, so that a missing name costs one look; a link is
  // followed for what it names, and a dangling one still names an entry.
  const std::string path = in_folder(folder, name);
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  if (S_ISLNK(st.st_mode)) {
    struct stat target;
    return Entry{name, ::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode), std::nullopt};
  }
  return Entry{name, S_ISDIR(st.st_mode), st};
}

// The spelling the mapping picks among a folder's names that match a Windows
// name without regard to case: the exact one, the lower-case one, the
// upper-case one, else the first in listing order.
const std::string* pick_spelling(const std::vector<std::string>& spellings, const std::string& name,
                                 const std::string& lower, const std::string& upper_name) {
  for (const std::string* wanted : {&name, &lower, &upper_name})
    for (const auto& spelling : spellings)
      if (spelling == *wanted) return &spelling;
  const std::string* best = nullptr;
  for (const auto& spelling : spellings)
    if (!best || FileNameLess(spelling, *best)) best = &spelling;
  return best;
}

std::string upper_key(std::string_view name) {
  std::string key(name);
  for (char& c : key) c = upper(c);
  return key;
}

// What identifies a folder's state: any entry made, removed or renamed in it
// moves its modification and change times to the clock's time.
struct Stamp {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};
};

// Longer than the coarsest time stamp a host file system keeps (two seconds).
constexpr long long kSettledNanoseconds = 3'000'000'000LL;

long long Nanoseconds(const timespec& t) { return t.tv_sec * 1'000'000'000LL + t.tv_nsec; }
bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }
Stamp StampOf(const struct stat& st) { return Stamp{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim}; }
bool Same(const Stamp& stamp, const struct stat& st) {
  return stamp.device == st.st_dev && stamp.inode == st.st_ino && SameTime(stamp.modified, st.st_mtim) &&
         SameTime(stamp.changed, st.st_ctim);
}
// Any later change moves the time stamp to the clock's time, past one that
// is settled; the change time is compared too, so that a time stamp set back
// by hand does not hide a change.
bool Settled(const struct stat& st, const timespec& began) {
  return Nanoseconds(st.st_mtim) + kSettledNanoseconds < Nanoseconds(began);
}

// Listings of folders whose names were searched without regard to case, kept
// while the folder is unchanged: a later search costs one look at the folder
// instead of a read of it (module and profile names rarely match the host's
// case). A folder's time stamp moves on every entry made, removed or renamed,
// but only by the file system clock's tick, so a listing is kept only when the
// folder's last change lies well before the listing was read.
class FolderListings {
 public:
  // The entry from a listing still valid for the folder; nullopt when there is
  // none to trust (found is then false).
  std::optional<Entry> Find(const std::string& folder, const std::string& name, const std::string& lower,
                            const std::string& upper_name, bool& found) {
    found = false;
    {
      std::lock_guard guard(lock_);
      if (listings_.find(folder) == listings_.end()) return std::nullopt;
    }
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) return std::nullopt;
    std::vector<std::string> spellings;
    {
      std::lock_guard guard(lock_);
      auto listing = listings_.find(folder);
      if (listing == listings_.end() || !Same(listing->second.stamp, st)) return std::nullopt;
      found = true;
      auto names = listing->second.names.find(upper_key(name));
      if (names == listing->second.names.end()) return std::nullopt;
      spellings = names->second;
    }
    const std::string* spelling = pick_spelling(spellings, name, lower, upper_name);
    return spelling ? stat_entry(folder, *spelling) : std::nullopt;
  }

  // True when a listing kept for the folder has no name matching `name` in
  // any case and the folder is still as it was listed. Only a listing that
  // lacks the name costs the look at the folder.
  bool Lacks(const std::string& folder, std::string_view name) {
    const std::string key = upper_key(name);
    {
      std::lock_guard guard(lock_);
      auto listing = listings_.find(folder);
      if (listing == listings_.end() || listing->second.names.count(key) != 0) return false;
    }
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) return false;
    std::lock_guard guard(lock_);
    auto listing = listings_.find(folder);
    return listing != listings_.end() && Same(listing->second.stamp, st) && listing->second.names.count(key) == 0;
  }

  // Reads the folder's names; the listing is kept when the folder is settled.
  std::optional<std::vector<std::string>> Read(const std::string& folder, const std::string& name) {
    timespec began{};
    clock_gettime(CLOCK_REALTIME, &began);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::nullopt;
    struct stat st {};
    const bool stamped = ::fstat(::dirfd(dir), &st) == 0;
    Listing listing;
    std::vector<std::string> matching;
    const std::string key = upper_key(name);
    while (dirent* entry = ::readdir(dir)) {
      std::string_view candidate = entry->d_name;
      if (candidate == "." || candidate == "..") continue;
      std::string candidate_key = upper_key(candidate);
      if (candidate_key == key) matching.emplace_back(candidate);
      listing.names[std::move(candidate_key)].emplace_back(candidate);
    }
    ::closedir(dir);
    if (stamped && Settled(st, began)) {
      listing.stamp = StampOf(st);
      std::lock_guard guard(lock_);
      if (listings_.size() >= kCapacity) listings_.clear();
      listings_[folder] = std::move(listing);
    }
    return matching;
  }

 private:
  struct Listing {
    Stamp stamp;
    std::unordered_map<std::string, std::vector<std::string>> names;  // by upper-case name
  };
  static constexpr std::size_t kCapacity = 256;

  std::mutex lock_;
  std::unordered_map<std::string, Listing> listings_;  // by host folder path
};

FolderListings& folder_listings() {
  static auto* listings = new FolderListings();  // used until the process ends
  return *listings;
}

void case_spellings(const std::string& name, std::string& lower, std::string& upper_name) {
  lower = upper_name = name;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (char& c : upper_name) c = upper(c);
}

// The entry of a folder that matches a Windows name: the exact spelling, the
// lower-case or the upper-case one when it exists (one look each, the usual
// cases), else the first case-insensitive match in listing order.
std::optional<Entry> find_entry(const std::string& folder, const std::string& name) {
  if (auto found = stat_entry(folder, name)) return found;
  std::string lower, upper_name;
  case_spellings(name, lower, upper_name);
  bool listed = false;
  auto cached = folder_listings().Find(folder, name, lower, upper_name, listed);
  if (listed) return cached;
  if (lower != name)
    if (auto found = stat_entry(folder, lower)) return found;
  if (upper_name != name && upper_name != lower)
    if (auto found = stat_entry(folder, upper_name)) return found;
  auto matching = folder_listings().Read(folder, name);
  if (!matching) return std::nullopt;
  const std::string* spelling = pick_spelling(*matching, name, lower, upper_name);
  if (!spelling) return std::nullopt;
  return stat_entry(folder, *spelling);
}

// find_entry for a name whose stat has just failed: a valid listing of the
// folder picks among its spellings as find_entry would (the exact one first,
// such as a dangling link), so the name itself need not be looked at again.
std::optional<Entry> find_entry_after_failed_stat(const std::string& folder, const std::string& name) {
  std::string lower, upper_name;
  case_spellings(name, lower, upper_name);
  bool listed = false;
  auto cached = folder_listings().Find(folder, name, lower, upper_name, listed);
  if (listed) return cached;
  return find_entry(folder, name);
}

// Entries found in settled folders, kept while the folder is unchanged: a
// walk that stats each folder on its way anyway then finds the next name
// without looking for it (every Windows name in another case than the host's
// costs a failed look or more otherwise).
class FoundEntries {
 public:
  std::optional<Entry> Find(const std::string& folder, const struct stat& folder_stat, const std::string& name) {
    std::lock_guard guard(lock_);
    auto kept = entries_.find(Key(folder, name));
    if (kept == entries_.end() || !Same(kept->second.stamp, folder_stat)) return std::nullopt;
    return kept->second.entry;
  }

  // `folder_stat` was taken after `began` and before the entry was looked for.
  void Keep(const std::string& folder, const struct stat& folder_stat, const timespec& began, const std::string& name,
            const Entry& entry) {
    if (!Settled(folder_stat, began)) return;
    std::lock_guard guard(lock_);
    if (entries_.size() >= kCapacity) entries_.clear();
    Entry kept = entry;
    kept.looked.reset();  // a kept entry is looked at again on its way
    entries_[Key(folder, name)] = Kept{StampOf(folder_stat), std::move(kept)};
  }

 private:
  struct Kept {
    Stamp stamp;
    Entry entry;
  };
  static constexpr std::size_t kCapacity = 1024;

  static std::string Key(const std::string& folder, const std::string& name) {
    std::string key = folder;
    key += '\0';
    key += name;
    return key;
  }

  std::mutex lock_;
  std::unordered_map<std::string, Kept> entries_;  // by host folder and Windows name
};

FoundEntries& found_entries() {
  static auto* entries = new FoundEntries();  // used until the process ends
  return *entries;
}

// find_entry for a folder whose stat the caller took after `began`.
std::optional<Entry> find_entry_in(const std::string& folder, const struct stat& folder_stat, const timespec& began,
                                   const std::string& name) {
  if (auto kept = found_entries().Find(folder, folder_stat, name)) return kept;
  auto found = find_entry(folder, name);
  if (found) found_entries().Keep(folder, folder_stat, began, name, *found);
  return found;
}

// A drive's folder as text, kept while the machine root stays the same:
// building it from the root's path object costs more than the rest of a
// short path's walk.
std::string drive_folder_text(char drive) {
  static std::mutex lock;
  static std::uint64_t generation = 0;
  static std::string* folders = new std::string[26];  // used until the process ends
  const std::uint64_t now = MachineRootGeneration();
  const int index = upper(drive) - 'A';
  if (index < 0 || index >= 26) return DriveFolder(drive).native();
  {
    std::lock_guard guard(lock);
    if (generation == now && !folders[index].empty()) return folders[index];
  }
  std::string folder = DriveFolder(drive).native();
  std::lock_guard guard(lock);
  if (generation != now) {
    for (int i = 0; i < 26; ++i) folders[i].clear();
    generation = now;
  }
  folders[index] = folder;
  return folder;
}

}  // namespace

bool IsDrivePath(std::string_view path) {
  return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         (path[2] == '\\' || path[2] == '/');
}

bool FileNamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

bool FileNameLess(std::string_view a, std::string_view b) {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    auto x = static_cast<unsigned char>(upper(a[i]));
    auto y = static_cast<unsigned char>(upper(b[i]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

namespace internal {

std::optional<std::string> FullWindowsPathByParsing(std::string_view windows_path) {
  auto parsed = parse(windows_path, current_for(windows_path));
  if (!parsed) return std::nullopt;
  return join(parsed->drive, parsed->components);
}

}  // namespace internal

namespace {

// A path already full and normal ("C:\A\b.txt": a drive, single backslashes,
// no "." or "..", no component ending in a dot or a space, nothing forbidden)
// is its own full path with the drive letter in upper case: most paths the
// programs pass are, and parsing makes a string of each component.
std::optional<std::string> already_full(std::string_view path) {
  if (path.size() < 3 || path.size() >= MAX_PATH || !is_drive_letter(path[0]) || path[1] != ':' || path[2] != '\\')
    return std::nullopt;
  std::size_t start = 3;
  while (start < path.size()) {
    std::size_t end = start;
    while (end < path.size() && path[end] != '\\') {
      if (path[end] == '/' || is_forbidden(path[end])) return std::nullopt;
      ++end;
    }
    const std::string_view component = path.substr(start, end - start);
    if (component.empty() || component == "." || component == ".." || component.back() == '.' ||
        component.back() == ' ')
      return std::nullopt;
    if (end == path.size()) break;
    start = end + 1;
    if (start == path.size()) return std::nullopt;  // a trailing backslash
  }
  std::string full(path);
  full[0] = upper(full[0]);
  return full;
}

}  // namespace

std::optional<std::string> FullWindowsPath(std::string_view windows_path) {
  if (auto full = already_full(windows_path)) return full;
  return internal::FullWindowsPathByParsing(windows_path);
}

std::optional<std::string> HostPathTextFromWindowsPath(std::string_view windows_path, bool for_creation) {
  auto parsed = parse(windows_path, current_for(windows_path));
  if (!parsed) return std::nullopt;
  std::string host = drive_folder_text(parsed->drive);
  timespec began{};
  clock_gettime(CLOCK_REALTIME, &began);
  // Each folder on the way is stat'ed once: that says it is a folder and
  // whether what was found in it before still holds.
  struct stat folder_stat {};
  if (::stat(host.c_str(), &folder_stat) != 0 || !S_ISDIR(folder_stat.st_mode)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  const auto& components = parsed->components;
  for (std::size_t i = 0; i < components.size(); ++i) {
    bool last = i + 1 == components.size();
    if (auto found = find_entry_in(host, folder_stat, began, components[i])) {
      host = in_folder(host, found->name);
      if (!last && found->looked) {
        folder_stat = *found->looked;  // taken after `began`, before anything in it was looked for
        if (!S_ISDIR(folder_stat.st_mode)) {
          SetLastError(ERROR_PATH_NOT_FOUND);
          return std::nullopt;
        }
        continue;
      }
      if (!last && (::stat(host.c_str(), &folder_stat) != 0 || !S_ISDIR(folder_stat.st_mode))) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return std::nullopt;
      }
      continue;
    }
    if (!last) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return std::nullopt;
    }
    if (!for_creation) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return std::nullopt;
    }
    host = in_folder(host, components[i]);
  }
  return host;
}

std::optional<fs::path> HostPathFromWindowsPath(std::string_view windows_path, bool for_creation) {
  auto host = HostPathTextFromWindowsPath(windows_path, for_creation);
  if (!host) return std::nullopt;
  return fs::path(std::move(*host));
}

namespace {

// Host paths of files whose Windows path names every folder and the file as
// spelt on the host, by the machine root's generation and the full Windows
// path. While a regular file is there, every name on the way exists as
// written, and a walk takes the name as written before any other spelling,
// so a walk would lead to the same host path: a stamp then costs the stat of
// the file alone instead of one of each folder on the way as well. A path
// that names no file any more is walked afresh.
class ExactFileMappings {
 public:
  std::optional<std::string> Find(const std::string& key) {
    std::lock_guard guard(lock_);
    auto found = hosts_.find(key);
    if (found == hosts_.end()) return std::nullopt;
    return found->second;
  }
  void Keep(const std::string& key, const std::string& host) {
    std::lock_guard guard(lock_);
    if (hosts_.size() >= kCapacity) hosts_.clear();
    hosts_[key] = host;
  }

 private:
  static constexpr std::size_t kCapacity = 64;
  std::mutex lock_;
  std::unordered_map<std::string, std::string> hosts_;
};

ExactFileMappings& exact_file_mappings() {
  static auto* mappings = new ExactFileMappings();  // used until the process ends
  return *mappings;
}

// The host path a full Windows path names when every name is taken as written.
std::string host_path_as_written(const std::string& full) {
  std::string host = drive_folder_text(full[0]);
  std::size_t start = 3;
  while (start < full.size()) {
    std::size_t end = full.find('\\', start);
    if (end == std::string::npos) end = full.size();
    host = in_folder(host, full.substr(start, end - start));
    start = end + 1;
  }
  return host;
}

std::optional<SettledFileStamp> settled_stamp(const struct stat& st, const timespec& began) {
  if (!S_ISREG(st.st_mode) || !Settled(st, began)) return std::nullopt;
  return SettledFileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                          static_cast<std::uint64_t>(st.st_size), Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
}

}  // namespace

std::optional<SettledFileStamp> SettledStampOf(std::string_view windows_path) {
  timespec began{};
  clock_gettime(CLOCK_REALTIME, &began);
  auto full = FullWindowsPath(windows_path);
  if (!full) return std::nullopt;
  const std::string key = std::to_string(MachineRootGeneration()) + '\n' + *full;
  struct stat st {};
  if (auto host = exact_file_mappings().Find(key))
    if (::stat(host->c_str(), &st) == 0 && S_ISREG(st.st_mode)) return settled_stamp(st, began);
  auto host = HostPathTextFromWindowsPath(*full, false);
  if (!host || ::stat(host->c_str(), &st) != 0) return std::nullopt;
  if (S_ISREG(st.st_mode) && *host == host_path_as_written(*full)) exact_file_mappings().Keep(key, *host);
  return settled_stamp(st, began);
}

namespace {

bool valid_entry_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

std::optional<fs::path> FindHostEntry(const fs::path& folder, std::string_view name) {
  if (!valid_entry_name(name)) return std::nullopt;
  auto found = find_entry(folder.native(), std::string(name));
  if (!found) return std::nullopt;
  return folder / found->name;
}

std::optional<std::string> FindHostEntryAfterFailedStat(const std::string& folder, std::string_view name) {
  if (!valid_entry_name(name)) return std::nullopt;
  auto found = find_entry_after_failed_stat(folder, std::string(name));
  if (!found) return std::nullopt;
  return in_folder(folder, found->name);
}

bool KeptListingLacks(const std::string& folder, std::string_view name) {
  if (!valid_entry_name(name)) return false;
  return folder_listings().Lacks(folder, name);
}

std::optional<std::string> WindowsPathFromHostPath(const fs::path& host_path) {
  std::error_code ec;
  auto under_root = [](const fs::path& root, const fs::path& path) -> std::optional<std::string> {
    auto relative = path.lexically_normal().lexically_relative(root.lexically_normal());
    auto it = relative.begin();
    if (relative.empty() || it == relative.end()) return std::nullopt;
    std::string drive = it->string();
    if (drive.size() != 7 || drive.compare(0, 6, "drive_") != 0 || drive[6] < 'a' || drive[6] > 'z') return std::nullopt;
    std::vector<std::string> components;
    for (++it; it != relative.end(); ++it) {
      std::string part = it->string();
      if (part.empty() || part == ".") continue;
      if (part == "..") return std::nullopt;
      components.push_back(part);
    }
    return join(upper(drive[6]), components);
  };
  fs::path absolute = host_path.is_absolute() ? host_path : fs::absolute(host_path, ec);
  if (auto found = under_root(MachineRoot(), absolute)) return found;
  auto canonical_root = fs::weakly_canonical(MachineRoot(), ec);
  if (ec) return std::nullopt;
  auto canonical_path = fs::weakly_canonical(absolute, ec);
  if (ec) return std::nullopt;
  return under_root(canonical_root, canonical_path);
}

std::string CurrentWindowsDirectory() {
  std::lock_guard guard(g_current_lock);
  return current_directory_locked();
}

BOOL SetCurrentWindowsDirectory(std::string_view windows_path) {
  auto full = FullWindowsPath(windows_path);
  if (!full) return FALSE;
  auto host = HostPathFromWindowsPath(*full, false);
  if (!host) return Fail(GetLastError() == ERROR_FILE_NOT_FOUND ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
  if (!host_is_directory(*host)) return Fail(ERROR_DIRECTORY);
  std::lock_guard guard(g_current_lock);
  current_directory_locked() = *full;
  return TRUE;
}

}  // namespace platform
