#include "logs/install_log_reader.h"

#include <cctype>
#include <cstring>

#include "platform/profile.h"

namespace linkinstall {
namespace {

constexpr DWORD kKeyListBytes = 2048;
constexpr DWORD kValueBytes = 16;

std::string Upper(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

}  // namespace

InstallLogReader::InstallLogReader(std::string log_path) : log_path_(std::move(log_path)) {
  const size_t slash = log_path_.find_last_of("\\/");
  if (slash != std::string::npos) log_directory_ = log_path_.substr(0, slash + 1);
}

BOOL InstallLogReader::Read() {
  if (!ReadSection("Files", FALSE)) return FALSE;
  return ReadSection("Setup", TRUE);
}

BOOL InstallLogReader::ReadSection(const std::string& section, BOOL relative) {
  // A "D" entry that names its own section, or one read before, would read
  // it again without end.
  if (!sections_read_.insert(Upper(section)).second) return TRUE;
  char keys[kKeyListBytes];
  const DWORD length =
      GetPrivateProfileStringA(section.c_str(), nullptr, "", keys, kKeyListBytes, log_path_.c_str());
  if (length == kKeyListBytes - 2) return FALSE;
  for (const char* key = keys; *key != '\0' && key < keys + length; key += std::strlen(key) + 1) {
    char value[kValueBytes];
    const DWORD value_length =
        GetPrivateProfileStringA(section.c_str(), key, "", value, kValueBytes, log_path_.c_str());
    if (value_length == kValueBytes - 1) return FALSE;
    const std::string text(value, value_length);
    if (text == "F" || text == "S") {
      files_.push_back({relative ? log_directory_ + key : section + "\\" + key, text == "S"});
    } else if (text == "D") {
      if (!ReadSection(key, FALSE)) return FALSE;
    }
  }
  return TRUE;
}

}  // namespace linkinstall
