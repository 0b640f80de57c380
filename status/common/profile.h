// A printer model's profile file: found through HKLM "software\QUARN\IVG3\Profile",
// read by the line reader (model section: quoted strings, bare integers) or by
// the private-profile calls (`ProfileIni`). CommonKey, the driver's installation
// key, turns the file names the profile gives into paths.
#pragma once

#include <string>

#include "platform/win_types.h"

namespace status {

inline constexpr const char* kProfileKey = "software\\QUARN\\IVG3\\Profile";
inline constexpr const char* kDriverKeyPrefix = "software\\QUARN\\IVG3\\Driver\\";

// Line reader. Each gives 1 when the file cannot be opened or lacks the section.
// 0 and the integer after "key="; -1 when the section has no such key.
int ReadIniInt(LPCSTR path, LPCSTR section, LPCSTR key, int& value);
// 0 and the text between the first pair of double quotes after "key=" (at most
// 259 characters); -1 when the key is missing or its quotes do not close on its line.
int ReadIniQuoted(LPCSTR path, LPCSTR section, LPCSTR key, std::string& text);
// 0 when the file holds a "[section]" header line.
int IniHasSection(LPCSTR path, LPCSTR section);

// 0 and the model's profile path when it names an existing file with the
// model's section; otherwise 1.
int FindProfileIni(std::string& path, LPCSTR model);

// 1 and the model section's DRVNAME; 0 and "QUARN " + model when there is none.
int GetDriverName(LPCSTR model, std::string& name);

// The status programs' CommonKey: set once (unless cleared) from the driver
// name, or from the model's DRVNAME when the driver name is empty.
void SetCommonKey(LPCSTR driver, LPCSTR model);
void ClearCommonKey();
const std::string& CommonKey();

// 1 when CommonKey's InstallPath (default ".") + "\" + file exists.
int ResDllExists(LPCSTR file);

// The poll interval in seconds from string 1340 of the current resource
// module: 2 to 60, anything else (or no string) 10.
int GetPollInterval();

// Reads one section of a model's profile through the private-profile calls:
// the language section (kind kLanguageSection) or the model's own section.
class ProfileIni {
 public:
  static constexpr int kLanguageSection = 1;
  ProfileIni(LPCSTR model, int section_kind);

  std::string GetString(LPCSTR key, LPCSTR default_value, DWORD size) const;
  int GetInt(LPCSTR key, int default_value) const;
  BOOL IsValid() const { return valid_; }
  const std::string& path() const { return path_; }
  const std::string& section() const { return section_; }

 private:
  std::string path_;
  BOOL valid_ = FALSE;
  std::string section_;
};

// The profile path the profile key names for a model (256 bytes), "" when none.
std::string ProfilePathOf(LPCSTR model);

}  // namespace status
