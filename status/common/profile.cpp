/*
 * Reads model profiles in two ways and holds the driver key that other look-ups build on.
 * FindEntry scans the cached text itself for ReadIniInt, ReadIniQuoted and IniHasSection, while
 * GetDriverName and ProfileIni go through the Windows profile calls. Profile paths come from the
 * registry by model name. SetCommonKey fixes the key that ResDllExists needs, so it must run
 * before a language section is chosen, including by a ProfileIni of the language kind.
 */
#include "profile.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "common/asciicase/ascii_case.h"
#include "common/registry/registry.h"
#include "language.h"
#include "platform/file_system.h"
#include "platform/find_files.h"
#include "platform/framework/module_state.h"
#include "platform/path_mapping.h"
#include "platform/profile.h"
#include "platform/resources.h"
#include "text_file.h"

namespace status {
namespace {

// The reader's line buffer held 309 characters; a longer line comes as pieces.
constexpr size_t kLinePiece = 309;
constexpr size_t kValueLimit = 259;

// Tells only that the word stands at that offset; callers check the character after it themselves,
// or "Max" would match "MaxIC".
bool StartsWithNoCase(std::string_view line, size_t offset, std::string_view word) {
  if (line.size() < offset + word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (LowerAscii(line[offset + i]) != LowerAscii(word[i])) return false;
  }
  return true;
}

// The bracket must close right after the name: for "model-x" it is looked for at index 8 of
// "[Model-X]". Text after the bracket is ignored.
bool IsHeaderOf(std::string_view line, std::string_view section) {
  return !line.empty() && line[0] == '[' && StartsWithNoCase(line, 1, section) &&
         line.size() > section.size() + 1 && line[section.size() + 1] == ']';
}

// Model profiles are read several times for every window: a profile's text
// is kept while the file keeps the stamp it had before and after it was read.
class ProfileTexts {
 public:
  // Returns a copy, so clearing the cache cannot disturb a caller. The lock covers the map but not
  // the file read, so two threads may read the same file at once and the later store stands.
  std::optional<std::string> Read(LPCSTR path) {
    const std::optional<platform::SettledFileStamp> before = platform::SettledStampOf(path);
    if (before) {
      std::lock_guard guard(lock_);
      auto kept = texts_.find(path);
      if (kept != texts_.end() && kept->second.stamp == *before) return kept->second.text;
    }
    std::optional<std::string> text = ReadTextFile(path);
    // The second stamp keeps a text read while the file was being rewritten from being stored
    // under the old stamp; the caller still gets that text.
    if (text && before && platform::SettledStampOf(path) == before) {
      std::lock_guard guard(lock_);
      // A full cache is emptied as a whole, and the profiles still in use come back with their
      // next read.
      if (texts_.size() >= kCapacity) texts_.clear();
      texts_[path] = Kept{*before, *text};
    }
    return text;
  }

 private:
  struct Kept {
    platform::SettledFileStamp stamp;
    std::string text;
  };
  static constexpr std::size_t kCapacity = 32;
  std::mutex lock_;
  std::unordered_map<std::string, Kept> texts_;  // by the path as given
};

// An object of the module that links it, gone when the module is unloaded.
ProfileTexts& profile_texts() {
  static ProfileTexts texts;
  return texts;
}

// The model section's reader: finds the section's first header, then the
// key's line within it. 0 with the text after "=", -1 key missing, 1 no file or section.
int FindEntry(LPCSTR path, LPCSTR section, LPCSTR key, std::string& value) {
  std::optional<std::string> text = path != nullptr ? profile_texts().Read(path) : std::nullopt;
  if (!text) return 1;
  LinePieces pieces(*text, kLinePiece);
  std::string_view piece;
  bool found = false;
  while (pieces.Next(piece)) {
    if (IsHeaderOf(piece, section)) {
      found = true;
      break;
    }
  }
  if (!found) return 1;
  // A null key asks just whether the section exists.
  if (key == nullptr) return 0;
  std::string_view key_name = key;
  while (pieces.Next(piece)) {
    // The next header ends the search, so a second section of the same name is not looked at.
    if (!piece.empty() && piece[0] == '[') return -1;
    // The key must start the line and touch the "=": "MaxIC=4" is found, "MaxIC =4" is not.
    if (StartsWithNoCase(piece, 0, key_name) && piece.size() > key_name.size() && piece[key_name.size()] == '=') {
      value.assign(piece.substr(key_name.size() + 1));
      return 0;
    }
  }
  return -1;
}

// The C library's decimal conversion: optional sign and leading digits, held
// to the int range.
int DecimalOf(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Holding the value at each digit keeps a long number from overflowing. The bound is one above
    // the largest int so that "-2147483648" survives; "99999999999" ends as 2147483647.
    if (value > 0x80000000LL) value = 0x80000000LL;
  }
  if (negative) value = -value;
  if (value > 0x7FFFFFFFLL) value = 0x7FFFFFFFLL;
  return static_cast<int>(value);
}

std::string common_key;

}  // namespace

int ReadIniInt(LPCSTR path, LPCSTR section, LPCSTR key, int& value) {
  std::string entry;
  int result = FindEntry(path, section, key, entry);
  if (result != 0) return result;
  size_t end = 0;
  while (end < entry.size() && end < kValueLimit) {
    auto c = static_cast<unsigned char>(entry[end]);
    // The number ends at the first blank, control or non-ASCII byte. A blank right after "="
    // therefore leaves nothing to convert, and the result is 0 with success.
    if (c <= 32 || c >= 128) break;
    ++end;
  }
  value = DecimalOf(std::string_view(entry).substr(0, end));
  return 0;
}

int ReadIniQuoted(LPCSTR path, LPCSTR section, LPCSTR key, std::string& text) {
  std::string entry;
  int result = FindEntry(path, section, key, entry);
  if (result != 0) return result;
  // Text between "=" and the opening quote is skipped, but the quote must come before a line
  // break.
  size_t open = entry.find_first_of("\"\n");
  if (open == std::string::npos || entry[open] != '"') return -1;
  std::string value;
  for (size_t i = open + 1;; ++i) {
    // The limit is tested before the next character, so a value that reaches 259 characters is cut
    // there and accepted without its closing quote. A shorter one without the quote gives -1 and
    // leaves text unchanged.
    if (value.size() == kValueLimit) break;
    if (i >= entry.size() || entry[i] == '\n' || entry[i] == '\0') return -1;
    if (entry[i] == '"') break;
    value.push_back(entry[i]);
  }
  text = value;
  return 0;
}

int IniHasSection(LPCSTR path, LPCSTR section) {
  std::string unused;
  return FindEntry(path, section, nullptr, unused) == 0 ? 0 : 1;
}

std::string ProfilePathOf(LPCSTR model) {
  Registry profiles(HKEY_LOCAL_MACHINE, kProfileKey, FALSE, KEY_READ);
  return profiles.GetString(model, "", 256);
}

// The path is stored only when it names an existing file, not a folder, that has a section for the
// model; otherwise it keeps its old value.
int FindProfileIni(std::string& path, LPCSTR model) {
  std::string found = ProfilePathOf(model);
  if (found.empty()) return 1;
  DWORD attributes = GetFileAttributesA(found.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return 1;
  if (IniHasSection(found.c_str(), model) != 0) return 1;
  path = found;
  return 0;
}

// The name is set in either case: 1 means it came from the profile, 0 that it was built from the
// model, which must not be null.
int GetDriverName(LPCSTR model, std::string& name) {
  std::string path = ProfilePathOf(model);
  if (!path.empty()) {
    char driver[260] = {};
    GetPrivateProfileStringA(model, "DRVNAME", "", driver, sizeof driver, path.c_str());
    if (driver[0] != '\0') {
      name = driver;
      return 1;
    }
  }
  name = std::string("QUARN ") + model;
  return 0;
}

void SetCommonKey(LPCSTR driver, LPCSTR model) {
  // The first key set stays; changing to another driver takes ClearCommonKey first.
  if (!common_key.empty()) return;
  std::string name;
  if (driver != nullptr && driver[0] != '\0') {
    name = driver;
  } else {
    GetDriverName(model, name);
  }
  common_key = kDriverKeyPrefix + name;
}

void ClearCommonKey() { common_key.clear(); }

const std::string& CommonKey() { return common_key; }

int ResDllExists(LPCSTR file) {
  Registry driver(HKEY_LOCAL_MACHINE, common_key.c_str(), FALSE, KEY_READ);
  if (!driver.IsOpen()) return 0;
  // Without an InstallPath value the file is looked for relative to the current directory.
  std::string path = driver.GetString("InstallPath", ".") + "\\" + file;
  WIN32_FIND_DATAA found{};
  HANDLE search = FindFirstFileA(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  FindClose(search);
  return 1;
}

int GetPollInterval() {
  char text[64] = {};
  if (LoadStringA(AfxGetResourceHandle(), 1340, text, sizeof text) <= 0) return 10;
  int seconds = DecimalOf(text);
  // A value out of range is replaced, not pulled to the nearest bound: "90" gives 10, not 60.
  return (seconds >= 2 && seconds <= 60) ? seconds : 10;
}

ProfileIni::ProfileIni(LPCSTR model, int section_kind) : path_(ProfilePathOf(model)) {
  if (path_.empty()) return;
  if (section_kind == kLanguageSection) {
    char name[260] = {};
    DWORD size = sizeof name;
    // A section name that is found but empty still counts as valid, so the getters test for an
    // empty name as well.
    valid_ = GetLanguageSection(name, size, path_.c_str()) >= 0;
    if (valid_) section_ = name;
  } else {
    section_ = model;
    valid_ = TRUE;
  }
}

std::string ProfileIni::GetString(LPCSTR key, LPCSTR default_value, DWORD size) const {
  std::string fallback = default_value ? default_value : "";
  // An empty language section (no library exists) has no values.
  if (!valid_ || section_.empty() || size == 0) return fallback;
  // The size includes the NUL, so at most size - 1 characters come back; the resize drops the
  // unused rest.
  std::string value(size, '\0');
  DWORD length = GetPrivateProfileStringA(section_.c_str(), key, fallback.c_str(), value.data(), size, path_.c_str());
  value.resize(length);
  return value;
}

int ProfileIni::GetInt(LPCSTR key, int default_value) const {
  // No usable section gives the caller's default, where GetLangProfileInt may give -1.
  if (!valid_ || section_.empty()) return default_value;
  return static_cast<int>(GetPrivateProfileIntA(section_.c_str(), key, default_value, path_.c_str()));
}

}  // namespace status
