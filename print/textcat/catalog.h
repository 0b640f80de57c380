// CFlnCatalog: one catalogue for one driver and language, built from the
// registry cache when it is enabled and current, otherwise from the profile
// file "TCATDATA.TFA" and the best language file "DRVUI???.VIF" of the system
// directory.
#pragma once

#include <memory>
#include <string>

#include "string_table.h"

namespace textcat {

class CFlnCatalog {
 public:
  // Builds for a driver; false when any step fails (the catalogue is then unusable).
  bool Build(const std::string& driver_name);

  // Lookups as the exports answer them (NULL for no string).
  const char* GetString(int id);
  const char* GetPluralStrings(int id, DWORD* count);

  bool ready() const { return ready_; }
  bool from_cache() const { return from_cache_; }
  const std::string& language() const { return language_; }
  const std::string& language_file() const { return language_file_; }

 private:
  enum class CacheUse { kNo, kYes, kAsEnglishFallback };
  CacheUse CheckCache(const std::string& requested_language);
  bool UseCache();
  bool LoadFromFiles();
  bool LoadGroup(unsigned long group);
  bool LoadNames();

  bool ready_ = false;
  bool from_cache_ = false;
  std::string driver_name_;
  std::string profile_path_;
  std::string profile_version_;
  std::string language_file_;
  std::string language_;
  std::string driver_version_;
  std::string cache_key_path_;
  DWORD highest_single_id_ = 0;
  DWORD highest_plural_id_ = 0;
  DWORD cache_single_id_ = 0;
  DWORD cache_plural_id_ = 0;
  unsigned long highest_group_ = 0;
  CFlnStringTable table_;
};

// Longest driver name a catalogue takes.
constexpr std::size_t kMaxDriverName = 31;

}  // namespace textcat
