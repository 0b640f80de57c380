/*
 * Serves strings by id, singly or as lists, for one printer driver in one language. Build settles
 * the language and lets CheckCache decide whether a registry copy is still current. If so,
 * UseCache only sizes the table, and lookups read the registry on demand and pass the value
 * through the table. Otherwise Build picks a language file, and LoadFromFiles fills the table in
 * advance. The ready_ flag is set last on both routes, so after a failed Build lookups return
 * null.
 */
#include "catalog.h"

#include <optional>
#include <vector>

#include "catalog_text.h"
#include "textcat.h"
#include "platform/directories.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "system_file_finder.h"

namespace textcat {
namespace {

// 256 characters and the terminator; longer profile values are cut to that length by the Windows
// call.
constexpr DWORD kValueBuffer = 257;
constexpr const char* kProfileFile = "TCATDATA.TFA";
constexpr const char* kLanguageFilePattern = "DRVUI???.VIF";
constexpr const char* kMissing = "\x01";  // a default no file value can hold

// A profile value, or nullopt when the key is missing.
std::optional<std::string> read_value(const std::string& section, const std::string& key, const std::string& file) {
  char buffer[kValueBuffer];
  DWORD length = GetPrivateProfileStringA(section.c_str(), key.c_str(), kMissing, buffer, kValueBuffer, file.c_str());
  std::string value(buffer, length);
  // The placeholder comes back when the file, the section or the key is missing. A key that is
  // present but empty yields an empty string, which callers can tell from nullopt.
  if (value == kMissing) return std::nullopt;
  return value;
}

// A value that must be present and non-empty.
std::optional<std::string> read_required(const std::string& section, const std::string& key, const std::string& file) {
  auto value = read_value(section, key, file);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

// A missing key, an empty value and text that is not a decimal number all give nullopt, so callers
// need one test only.
std::optional<unsigned long> read_number(const std::string& section, const std::string& key, const std::string& file) {
  auto value = read_required(section, key, file);
  unsigned long number = 0;
  if (!value || !ParseDecimal(*value, number)) return std::nullopt;
  return number;
}

// A registry key opened for reading only, closed on scope exit.
class ReadOnlyKey {
 public:
  ReadOnlyKey(HKEY parent, const std::string& path) {
    // A failed open leaves a null key. String() and Number() then return nullopt, so callers may
    // open subkeys without checking each one.
    if (RegOpenKeyExA(parent, path.c_str(), 0, KEY_READ, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  ~ReadOnlyKey() {
    if (key_) RegCloseKey(key_);
  }
  // A copy would close the same handle a second time.
  ReadOnlyKey(const ReadOnlyKey&) = delete;
  ReadOnlyKey& operator=(const ReadOnlyKey&) = delete;
  explicit operator bool() const { return key_ != nullptr; }
  HKEY get() const { return key_; }

  // A string value of at most 256 characters (NULL name: the default value).
  std::optional<std::string> String(const char* name) const {
    if (!key_) return std::nullopt;
    char buffer[kValueBuffer];
    DWORD size = sizeof buffer;
    DWORD type = 0;
    // A value that does not fit the buffer makes the query fail and is treated as missing, not
    // cut.
    if (RegQueryValueExA(key_, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size) != ERROR_SUCCESS) return std::nullopt;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
    // Registry strings may be stored with or without a terminator, so the length is found by
    // scanning no further than the bytes returned.
    std::size_t length = 0;
    while (length < size && buffer[length] != '\0') ++length;
    return std::string(buffer, length);
  }
  // Numbers are kept as decimal text; a REG_DWORD is refused by String() and gives nullopt.
  std::optional<unsigned long> Number(const char* name) const {
    auto text = String(name);
    unsigned long value = 0;
    if (!text || !ParseDecimal(*text, value)) return std::nullopt;
    return value;
  }

 private:
  HKEY key_ = nullptr;
};

struct LanguageChoice {
  std::string file;
  std::string language;  // the language as the file offers it
};

// Both may be empty. The fallback is recorded only while there is no match, so callers look at
// match first.
struct LanguageSearch {
  std::optional<LanguageChoice> match;
  std::optional<LanguageChoice> fallback;
};

// Walks the language files for the requested language: an exact match ends the
// walk, a partial one is kept (the last wins) while the walk goes on, and the
// first offered language of a current file is the fallback.
LanguageSearch search_language_files(const std::string& driver, const std::string& profile_version,
                                     const std::string& requested) {
  LanguageSearch search;
  bool exact = false;
  SystemFileFinder finder;
  for (bool found = finder.FindFirst(kLanguageFilePattern); found && !exact; found = finder.FindNext()) {
    const std::string file = finder.path();
    auto version = read_value(driver, "TFAVersion", file);
    for (int n = 1; !exact; ++n) {
      // The languages are numbered from 1 without gaps: if DriverLanguage.2 is missing,
      // DriverLanguage.3 is never read.
      auto offered = read_value(driver, "DriverLanguage." + std::to_string(n), file);
      if (!offered) break;
      // A file whose TFAVersion is missing or differs from the profile's can supply neither a
      // match nor a fallback.
      if (!version || *version != profile_version) continue;
      switch (MatchLanguage(requested, *offered)) {
        case LanguageMatch::kExact:
          search.match = LanguageChoice{file, *offered};
          // The break below leaves only the switch, so this flag is what ends both loops.
          exact = true;
          break;
        case LanguageMatch::kPartial:
          search.match = LanguageChoice{file, *offered};
          break;
        case LanguageMatch::kNone:
          // Set once and then left alone, so the first language offered wins here, whereas a later
          // partial match replaces an earlier one.
          if (!search.match && !search.fallback) search.fallback = LanguageChoice{file, *offered};
          break;
      }
    }
  }
  return search;
}

}  // namespace

bool CFlnCatalog::Build(const std::string& driver_name) {
  // Cleared before the first check, so a Build that fails half way cannot leave an earlier
  // catalogue in use.
  ready_ = false;
  if (driver_name.empty() || driver_name.size() > kMaxDriverName) return false;
  driver_name_ = driver_name;

  // The language is at most three letters; a longer setting is refused rather than cut.
  char language[8];
  DWORD length = GetProfileStringA("intl", "sLanguage", "enu", language, sizeof language);
  std::string requested(language, length);
  // The buffer has room for seven characters, so a longer setting such as "english" arrives with
  // length 7 and is refused here. A missing setting has already become "enu".
  if (requested.empty() || requested.size() > 3) return false;

  cache_key_path_ = "SOFTWARE\\QUARN\\9XPrinterDriver\\TCATDATA\\" + driver_name_;
  // CheckCache may set the version, language and file members even when the cache is not used; the
  // file route below assigns them again before it loads.
  CacheUse cache = CheckCache(requested);
  if (cache == CacheUse::kYes) return UseCache();

  SystemFileFinder profile_finder;
  if (!profile_finder.FindFirst(kProfileFile)) return false;
  profile_path_ = profile_finder.path();
  auto version = read_required("TFAVersion", "Version", profile_path_);
  if (!version) return false;
  profile_version_ = *version;

  LanguageSearch search = search_language_files(driver_name_, profile_version_, requested);
  std::optional<LanguageChoice> choice = search.match;
  if (!choice) {
    // Order of preference without a match: a current English cache, then an English language file,
    // then whatever language a current file offers first. The cache comes before the second
    // search, so a request for "jpn" can be served in English without walking the files again.
    if (cache == CacheUse::kAsEnglishFallback) return UseCache();
    LanguageSearch english = search_language_files(driver_name_, profile_version_, "en");
    choice = english.match ? english.match : english.fallback;
    if (!choice) choice = search.fallback;
    if (!choice) return false;
  }
  language_file_ = choice->file;
  // Values are matched against the language as the file offers it, so "en"
  // chosen for a request of "enu" still finds its values.
  language_ = choice->language;
  auto driver_version = read_required("VersionInformation", "DriverVersion", language_file_);
  if (!driver_version) return false;
  driver_version_ = *driver_version;

  // The limits come from the profile and must be known before loading, because the table is sized
  // from the first two and the group loop runs to the third.
  auto single_max = read_number("TempleteNumbers", "CALL_ID1_MAX", profile_path_);
  auto plural_max = read_number("TempleteNumbers", "CALL_ID2_MAX", profile_path_);
  auto group_max = read_number("Modules", "GroupIndex_MAX", profile_path_);
  if (!single_max || !plural_max || !group_max) return false;
  highest_single_id_ = static_cast<DWORD>(*single_max);
  highest_plural_id_ = static_cast<DWORD>(*plural_max);
  highest_group_ = *group_max;
  if (!LoadFromFiles()) return false;
  ready_ = true;
  return true;
}

// Returns kYes for a current cache in a matching language, kAsEnglishFallback for a current one in
// "en" that does not match, and kNo for all else. Build tries the language files before it accepts
// the second.
CFlnCatalog::CacheUse CFlnCatalog::CheckCache(const std::string& requested_language) {
  ReadOnlyKey key(HKEY_LOCAL_MACHINE, cache_key_path_);
  if (!key) return CacheUse::kNo;
  auto enable = key.String(nullptr);
  // The key's default value is the switch: any text other than "Enable" turns the cache off.
  if (!enable || *enable != "Enable") return CacheUse::kNo;
  auto version = key.String("TFAVersion");
  auto file = key.String("VIFFileName");
  auto language = key.String("sLanguage");
  auto driver_version = key.String("DriverVersion");
  // The default value of each subkey holds the highest id cached for single strings and for lists.
  ReadOnlyKey singles(key.get(), "CallATTR1");
  ReadOnlyKey plurals(key.get(), "CallATTR2");
  auto single_max = singles.Number(nullptr);
  auto plural_max = plurals.Number(nullptr);
  if (!version || !file || !language || !driver_version || !single_max || !plural_max) return CacheUse::kNo;
  if (language->size() > 3) return CacheUse::kNo;
  // The cache is current only while the language file it was made from still matches.
  if (read_value(driver_name_, "TFAVersion", *file) != *version) return CacheUse::kNo;
  // A missing file or key gives nullopt, which is unequal to any string, so a removed language
  // file also rules the cache out.
  if (read_value("VersionInformation", "DriverVersion", *file) != *driver_version) return CacheUse::kNo;
  // Held apart from the limits in use until UseCache() copies them, since Build may still take the
  // file route with the profile's limits.
  cache_single_id_ = static_cast<DWORD>(*single_max);
  cache_plural_id_ = static_cast<DWORD>(*plural_max);
  profile_version_ = *version;
  language_file_ = *file;
  driver_version_ = *driver_version;
  if (MatchLanguage(requested_language, *language) != LanguageMatch::kNone) {
    language_ = *language;
    return CacheUse::kYes;
  }
  if (*language == "en") {
    language_ = *language;
    return CacheUse::kAsEnglishFallback;
  }
  return CacheUse::kNo;
}

// Reads no strings: it sizes an empty table and marks the catalogue ready, and GetString() and
// GetPluralStrings() fetch each value when asked.
bool CFlnCatalog::UseCache() {
  highest_single_id_ = cache_single_id_;
  highest_plural_id_ = cache_plural_id_;
  if (!table_.Initialise(highest_single_id_, highest_plural_id_)) return false;
  from_cache_ = true;
  ready_ = true;
  return true;
}

bool CFlnCatalog::LoadFromFiles() {
  // The table must be sized before any Store() from the groups and names below.
  if (!table_.Initialise(highest_single_id_, highest_plural_id_)) return false;
  // The last group number is included: with GroupIndex_MAX at 2, groups 0, 1 and 2 are loaded, and
  // a missing line for one of them fails the load.
  for (unsigned long group = 0; group <= highest_group_; ++group)
    if (!LoadGroup(group)) return false;
  if (!LoadNames()) return false;
  // The driver library and the model data file must be installed.
  SystemFileFinder finder;
  const char* driver_library = table_.Get(CFlnStringTable::kSingle, FLNID_DRIVERDLL, nullptr);
  const char* model_data = table_.Get(CFlnStringTable::kSingle, FLNID_MODELDATA, nullptr);
  // These strings were loaded just above, so the check has to come last. Group values are cut at
  // the dot when stored, which is why the extension is added here.
  return finder.FindFirst(std::string(driver_library) + ".dll") && finder.FindFirst(std::string(model_data) + ".dat");
}

// The profile line of a group gives its kind, a field not used here, its type and then the ids.
// Tokens 1, x, 1, 7, 8 store one single string under ids 7 and 8; type 2 stores a list instead.
bool CFlnCatalog::LoadGroup(unsigned long group) {
  auto line = read_value("Modules", std::to_string(group), profile_path_);
  if (!line) return false;
  auto tokens = SplitTokens(*line);
  if (tokens.size() < 3) return false;
  unsigned long kind = 0, type = 0;
  if (!ParseDecimal(tokens[0], kind) || !ParseDecimal(tokens[2], type)) return false;
  // Returns true so that LoadFromFiles() goes on to the next group.
  if ((type != 1 && type != 2) || tokens.size() < 4) return true;  // not a group this catalogue stores

  // One value line serves every id of the group.
  std::vector<std::string> values;
  auto value_line = read_value(driver_name_, std::to_string(group), language_file_);
  if (!value_line) {
    // A group without a value line is not an error; its ids get one empty string.
    values.emplace_back();
  } else {
    auto fields = SplitTokens(*value_line);
    if (fields.size() < 2) return false;
    std::size_t triple = 0;
    // Fields come in threes: value, language and one more. For "A,deu,0,B,fra,0" and "fra", field
    // 1 does not match, field 4 does, so triple is 1 and the value is field 3, "B". Other kinds
    // take the first triple whatever its language.
    if (kind == 1) {
      while (triple * 3 + 1 < fields.size() && fields[triple * 3 + 1] != language_) ++triple;
      // The line exists but has nothing in the chosen language, which fails the whole load, unlike
      // a missing line.
      if (triple * 3 + 1 >= fields.size()) return false;
    }
    values.emplace_back(CutAtDot(fields[triple * 3]));
    if (type == 2) {
      // A list runs on while the following values are in the catalogue's
      // language (any language for other kinds) and ends with its line.
      for (std::size_t next = triple + 1; next * 3 + 1 < fields.size(); ++next) {
        // In "A,deu,0,B,deu,0,C,fra,0" the German list is A and B; a German value after C would
        // not be picked up.
        if (kind == 1 && fields[next * 3 + 1] != language_) break;
        values.emplace_back(CutAtDot(fields[next * 3]));
      }
    }
  }
  // The views point into values, which must not change from here until the last Store().
  std::vector<std::string_view> views(values.begin(), values.end());
  for (std::size_t t = 3; t < tokens.size(); ++t) {
    unsigned long id = 0;
    if (!ParseDecimal(tokens[t], id)) return false;
    int table_kind = type == 1 ? CFlnStringTable::kSingle : CFlnStringTable::kPlural;
    if (!table_.Store(views, table_kind, static_cast<DWORD>(id))) return false;
  }
  return true;
}

// The profile gives the id for each name and the language file its text. All three names must be
// present, not empty and at most 255 characters long, or the load fails.
bool CFlnCatalog::LoadNames() {
  const struct {
    const char* key;
    const char* section;  // in the language file; nullptr: the driver's section
  } names[] = {{"DriverName", "VersionInformation"}, {"DeviceName", nullptr}, {"UserDefName", nullptr}};
  for (const auto& name : names) {
    auto id = read_number("Names", name.key, profile_path_);
    auto value = read_required(name.section ? name.section : driver_name_, name.key, language_file_);
    if (!id || !value || value->size() > 255) return false;
    // Names are kept whole, not cut at '.'.
    if (!table_.Store({*value}, CFlnStringTable::kSingle, static_cast<DWORD>(*id))) return false;
  }
  return true;
}

const char* CFlnCatalog::GetString(int id) {
  // Ids below 1 are refused before the cast to DWORD, which would turn -1 into 4294967295.
  if (!ready_ || id <= 0) return nullptr;
  if (from_cache_) {
    ReadOnlyKey singles(HKEY_LOCAL_MACHINE, cache_key_path_ + "\\CallATTR1");
    auto value = singles.String(std::to_string(id).c_str());
    if (!value) return nullptr;
    // The value goes through the table because the local string ends with this call; the pointer
    // returned is the table's.
    if (!table_.Store({*value}, CFlnStringTable::kSingle, static_cast<DWORD>(id))) return nullptr;
    return table_.Get(CFlnStringTable::kSingle, static_cast<DWORD>(id), nullptr);
  }
  if (static_cast<DWORD>(id) > highest_single_id_) return nullptr;
  return table_.Get(CFlnStringTable::kSingle, static_cast<DWORD>(id), nullptr);
}

const char* CFlnCatalog::GetPluralStrings(int id, DWORD* count) {
  if (!ready_ || id <= 0) return nullptr;
  if (from_cache_) {
    // Read only: a missing list key is a failed lookup, never created.
    ReadOnlyKey list(HKEY_LOCAL_MACHINE, cache_key_path_ + "\\CallATTR2\\" + std::to_string(id));
    auto number = list.Number(nullptr);
    if (!number) return nullptr;
    std::vector<std::string> strings;
    // The entries are named "1", "2" and so on up to the count in the key's default value. One
    // missing entry fails the whole lookup, so no shortened list is returned.
    for (unsigned long i = 1; i <= *number; ++i) {
      auto value = list.String(std::to_string(i).c_str());
      if (!value) return nullptr;
      strings.push_back(*value);
    }
    std::vector<std::string_view> views(strings.begin(), strings.end());
    if (!table_.Store(views, CFlnStringTable::kPlural, static_cast<DWORD>(id))) return nullptr;
  } else if (static_cast<DWORD>(id) > highest_plural_id_) {
    return nullptr;
  }
  DWORD stored = 0;
  const char* list = table_.Get(CFlnStringTable::kPlural, static_cast<DWORD>(id), &stored);
  // Written only when the lookup gets this far; the early null returns leave the caller's count as
  // it was.
  if (count) *count = stored;
  return list;
}

}  // namespace textcat
