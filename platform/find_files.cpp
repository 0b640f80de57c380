/*
 * Answers wildcard searches over host folders. FindFirstFileA splits the name into folder and
 * pattern, maps the folder to the host, gathers all matches at once and keeps their records in a
 * FindObject. FindNextFileA only steps through that snapshot, so later changes to the folder do
 * not show. Patterns are compiled into tokens and run by a Matcher, which MatchesFilePattern also
 * offers on its own.
 */
#include "platform/find_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/handle_table.h"
#include "platform/internal/file_times.h"
#include "platform/last_error.h"
#include "platform/path_mapping.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// What a pattern character means once its neighbour is known; literal is used by kLiteral only.
enum class Token { kStar, kDosStar, kDosQuestion, kDosDot, kLiteral };
struct PatternItem {
  Token token;
  char literal;
};

// Folds ASCII letters only; other bytes must match exactly.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Looks one character ahead, because a star before a dot, and a dot before a wildcard or the end,
// have looser meanings. "*.*" becomes kDosStar, kDosDot, kStar and so matches "README": the first
// takes the whole name, and the other two match nothing at its end.
std::vector<PatternItem> compile(std::string_view pattern) {
  std::vector<PatternItem> items;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
    if (c == '?') items.push_back({Token::kDosQuestion, 0});
    else if (c == '*') items.push_back({next == '.' ? Token::kDosStar : Token::kStar, 0});
    else if (c == '.' && (next == '?' || next == '*' || next == '\0')) items.push_back({Token::kDosDot, 0});
    else items.push_back({Token::kLiteral, upper(c)});
  }
  return items;
}

// Memoised matcher: state (item, position) is tried once, so any pattern is linear-times-length.
class Matcher {
 public:
  // Keeps references to the items and the name, so both must outlive it. Run it once: the marks in
  // seen_ are not cleared, and a second run would take them for failures.
  Matcher(const std::vector<PatternItem>& items, std::string_view name)
      : items_(items), name_(name), last_dot_(name.rfind('.')), seen_((items.size() + 1) * (name.size() + 1), 0) {}
  bool run() { return match(0, 0); }

 private:
  bool match(std::size_t item, std::size_t pos) {
    if (item == items_.size()) return pos == name_.size();
    char& seen = seen_[item * (name_.size() + 1) + pos];
    // A state seen before has already failed, since a success ends the whole search.
    if (seen) return false;
    seen = 1;
    bool at_end = pos == name_.size();
    switch (items_[item].token) {
      case Token::kStar:
        for (std::size_t k = pos; k <= name_.size(); ++k)
          if (match(item + 1, k)) return true;
        return false;
      case Token::kDosStar: {
        // Matches up to, not across, the name's last dot.
        std::size_t limit = last_dot_ != std::string_view::npos && last_dot_ >= pos ? last_dot_ : name_.size();
        for (std::size_t k = pos; k <= limit; ++k)
          if (match(item + 1, k)) return true;
        return false;
      }
      case Token::kDosQuestion:
        if (at_end || name_[pos] == '.') return match(item + 1, pos);
        return match(item + 1, pos + 1);
      // A trailing dot may match the end of the name: "*." finds "README" but not "a.txt", where
      // text follows the dot.
      case Token::kDosDot:
        if (at_end) return match(item + 1, pos);
        return name_[pos] == '.' && match(item + 1, pos + 1);
      case Token::kLiteral:
        return !at_end && upper(name_[pos]) == items_[item].literal && match(item + 1, pos + 1);
    }
    return false;
  }

  const std::vector<PatternItem>& items_;
  std::string_view name_;
  std::size_t last_dot_;
  std::vector<char> seen_;
};

// The result list of one search and the position in it. The lock lets threads share a handle
// without getting the same entry twice.
class FindObject : public KernelObject {
 public:
  explicit FindObject(std::vector<WIN32_FIND_DATAA> entries) : entries_(std::move(entries)) {}
  const char* kind_name() const override { return "find"; }
  bool next(WIN32_FIND_DATAA* out) {
    std::lock_guard guard(lock_);
    if (position_ >= entries_.size()) return false;
    *out = entries_[position_++];
    return true;
  }

 private:
  std::mutex lock_;
  std::vector<WIN32_FIND_DATAA> entries_;
  std::size_t position_ = 0;
};

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool has_wildcards(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

bool valid_pattern(std::string_view pattern) {
  // The cast matters where char is signed: bytes from 0x80 up would be negative and be refused as
  // control characters.
  for (char c : pattern)
    if (static_cast<unsigned char>(c) < 32 || std::strchr("<>:\"|", c)) return false;
  return true;
}

// The entry's record from its status (null when none could be taken).
WIN32_FIND_DATAA describe_status(const struct stat* found, const std::string& name) {
  WIN32_FIND_DATAA data = {};
  if (found) {
    const struct stat& st = *found;
    bool directory = S_ISDIR(st.st_mode);
    data.dwFileAttributes = directory ? FILE_ATTRIBUTE_DIRECTORY
                                      : FILE_ATTRIBUTE_ARCHIVE | ((st.st_mode & S_IWUSR) ? 0 : FILE_ATTRIBUTE_READONLY);
    data.ftCreationTime = internal::FileTimeFromTimespec(internal::CreationTime(st));
    data.ftLastAccessTime = internal::FileTimeFromTimespec(st.st_atim);
    data.ftLastWriteTime = internal::FileTimeFromTimespec(st.st_mtim);
    // Folders report size 0. A file of 5368709120 bytes gives 1 in the high half and 1073741824 in
    // the low half.
    auto size = directory ? 0 : static_cast<std::uint64_t>(st.st_size);
    data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(size);
  }
  // Copies no terminator; the zeroed record supplies it, so the name must be shorter than
  // cFileName.
  std::memcpy(data.cFileName, name.data(), name.size());
  return data;
}

// stat follows links, so a link is described by its target. If that is missing, the entry keeps
// its name and the rest stays zero.
WIN32_FIND_DATAA describe(const fs::path& host, const std::string& name) {
  struct stat st;
  return describe_status(::stat(host.c_str(), &st) == 0 ? &st : nullptr, name);
}

HANDLE fail_find_handle(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

}  // namespace

// The whole name must match, not a part of it, and case is ignored for ASCII letters.
bool MatchesFilePattern(std::string_view pattern, std::string_view name) {
  auto items = compile(pattern);
  return Matcher(items, name).run();
}

}  // namespace platform

HANDLE FindFirstFileA(LPCSTR file_name, LPWIN32_FIND_DATAA find_data) {
  using namespace platform;
  if (!file_name || !find_data) return fail_find_handle(ERROR_INVALID_PARAMETER);
  std::string_view text = file_name;
  // Ends just after the last separator: "C:\docs\*.txt" splits into "C:\docs\" and "*.txt".
  std::size_t split = text.size();
  while (split > 0 && !is_separator(text[split - 1])) --split;
  std::string folder(text.substr(0, split));
  std::string pattern(text.substr(split));
  if (folder.empty() && pattern.size() >= 2 && pattern[1] == ':') {  // "C:name"
    folder = pattern.substr(0, 2);
    pattern = pattern.substr(2);
  }
  // A plain "notes.txt. " means "notes.txt". With wildcards the trailing dot stays, because it
  // carries meaning in the pattern.
  if (!has_wildcards(pattern))
    while (!pattern.empty() && (pattern.back() == '.' || pattern.back() == ' ')) pattern.pop_back();
  // Also the result for a name ending in a separator, which leaves no pattern.
  if (pattern.empty()) return fail_find_handle(ERROR_FILE_NOT_FOUND);
  if (!valid_pattern(pattern)) return fail_find_handle(ERROR_INVALID_NAME);
  if (pattern == "." || pattern == "..") return fail_find_handle(ERROR_FILE_NOT_FOUND);

  auto full_folder = FullWindowsPath(folder.empty() ? std::string(".") : folder);
  if (!full_folder) return fail_find_handle(GetLastError() == ERROR_INVALID_NAME ? ERROR_INVALID_NAME : ERROR_PATH_NOT_FOUND);
  // As text: a path object splits itself into components each time it is made.
  auto host_folder = HostPathTextFromWindowsPath(*full_folder, false);
  if (!host_folder) return fail_find_handle(ERROR_PATH_NOT_FOUND);
  std::string in_folder = *host_folder;
  if (in_folder.empty() || in_folder.back() != '/') in_folder += '/';

  std::vector<std::string> names;
  // A plain name that exists as written is the one entry a folder can hold
  // under it; only other spellings need the folder read.
  const bool plain = !has_wildcards(pattern) && pattern.substr(0, 8) != ".inkhost";
  // The look at a plain name already describes it unless it is a link; when
  // it finds the name, it has also found the folder to be one.
  struct stat st;
  // lstat does not follow a link, so a link with a missing target still counts as found.
  const bool plain_found = plain && ::lstat((in_folder + pattern).c_str(), &st) == 0;
  // Separates a missing folder, ERROR_PATH_NOT_FOUND, from a folder without a match,
  // ERROR_FILE_NOT_FOUND.
  if (!plain_found) {
    struct stat folder_status;
    if (::stat(host_folder->c_str(), &folder_status) != 0 || !S_ISDIR(folder_status.st_mode))
      return fail_find_handle(ERROR_PATH_NOT_FOUND);
  }
  std::optional<struct stat> plain_status;
  if (plain_found) {
    names.push_back(pattern);
    // A link's own status is not what callers should see, so it is left to describe, which follows
    // it.
    if (!S_ISLNK(st.st_mode)) plain_status = st;
  } else if (DIR* dir = ::opendir(host_folder->c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      std::string_view name = entry->d_name;
      // The dot entries are added separately below, and a name of MAX_PATH bytes or more would not
      // fit the record with its terminator.
      if (name == "." || name == ".." || name.substr(0, 8) == ".inkhost" || name.size() >= MAX_PATH) continue;
      if (MatchesFilePattern(pattern, name)) names.emplace_back(name);
    }
    ::closedir(dir);
  }
  // readdir promises no order, so sorting makes the listing repeatable.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return FileNameLess(a, b); });
  std::vector<WIN32_FIND_DATAA> entries;
  // A root such as "C:\" has three characters and gets no dot entries.
  bool drive_root = full_folder->size() <= 3;
  // A plain name is never "." or "..": only a pattern can name them.
  if (!drive_root && !plain) {
    // Added before the sorted names, so they come first. dots[1] is set only for "..", which is
    // described by the parent folder.
    for (const char* dots : {".", ".."})
      if (MatchesFilePattern(pattern, dots))
        entries.push_back(describe(dots[1] ? fs::path(*host_folder).parent_path() : fs::path(*host_folder), dots));
  }
  if (plain_status) entries.push_back(describe_status(&*plain_status, pattern));
  else
    for (const auto& name : names) entries.push_back(describe(in_folder + name, name));
  // Past this point there is at least one entry, so the first next() below fills find_data.
  if (entries.empty()) return fail_find_handle(ERROR_FILE_NOT_FOUND);
  auto search = std::make_shared<FindObject>(std::move(entries));
  search->next(find_data);
  HANDLE handle = RegisterHandle(search);
  SetLastError(ERROR_SUCCESS);
  return handle;
}

BOOL FindNextFileA(HANDLE find_file, LPWIN32_FIND_DATAA find_data) {
  auto search = platform::FindHandleAs<platform::FindObject>(find_file);
  if (!search) return platform::Fail(ERROR_INVALID_HANDLE);
  if (!find_data) return platform::Fail(ERROR_INVALID_PARAMETER);
  // ERROR_NO_MORE_FILES marks the normal end of a search, apart from real failures.
  if (!search->next(find_data)) return platform::Fail(ERROR_NO_MORE_FILES);
  return TRUE;
}

BOOL FindClose(HANDLE find_file) {
  // Checks the kind first, so that a file handle passed by mistake is refused and stays open.
  if (!platform::FindHandleAs<platform::FindObject>(find_file)) return platform::Fail(ERROR_INVALID_HANDLE);
  return CloseHandle(find_file);
}
