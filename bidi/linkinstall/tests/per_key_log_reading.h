// The install log read the plain way, one profile call for each section's key
// list and one for each key's value, as the reference the reader that reads
// each section once must equal.
#pragma once

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "logs/install_log_reader.h"
#include "platform/profile.h"

namespace linkinstall::testing {

class PerKeyLogReading {
 public:
  explicit PerKeyLogReading(std::string log_path) : log_path_(std::move(log_path)) {
    // The slash is kept, so a key can be appended directly. A path without one leaves the folder
    // empty.
    const size_t slash = log_path_.find_last_of("\\/");
    if (slash != std::string::npos) log_directory_ = log_path_.substr(0, slash + 1);
  }

  BOOL Read() {
    if (!ReadSection("Files", FALSE)) return FALSE;
    return ReadSection("Setup", TRUE);
  }

  const std::vector<LoggedFile>& files() const { return files_; }

 private:
  BOOL ReadSection(const std::string& section, BOOL relative) {
    // Profile section names ignore case, so they are compared in capitals. Marking a section
    // before reading it ends loops between sections that list each other.
    std::string upper = section;
    for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    if (!read_.insert(upper).second) return TRUE;
    char keys[2048];
    const DWORD length = GetPrivateProfileStringA(section.c_str(), nullptr, "", keys, sizeof keys, log_path_.c_str());
    // Size minus 2 is how the call reports a cut key list, and size minus 1 a cut value below;
    // both fail the reading.
    if (length == sizeof keys - 2) return FALSE;
    for (const char* key = keys; *key != '\0' && key < keys + length; key += std::strlen(key) + 1) {
      char value[16];
      const DWORD value_length =
          GetPrivateProfileStringA(section.c_str(), key, "", value, sizeof value, log_path_.c_str());
      if (value_length == sizeof value - 1) return FALSE;
      const std::string text(value, value_length);
      if (text == "F" || text == "S") {
        // In C:\Quarn\linkinstall.log, a.dll under [Setup] becomes C:\Quarn\a.dll; elsewhere the
        // section name is the folder.
        files_.push_back({relative ? log_directory_ + key : section + "\\" + key, text == "S"});
      } else if (text == "D") {
        // Descends at once, so a folder's files come before the keys that follow it. Each level
        // has its own key buffer.
        if (!ReadSection(key, FALSE)) return FALSE;
      }
    }
    return TRUE;
  }

  std::string log_path_;
  std::string log_directory_;
  std::vector<LoggedFile> files_;
  std::set<std::string> read_;
};

}  // namespace linkinstall::testing
