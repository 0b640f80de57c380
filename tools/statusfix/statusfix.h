// statusfix: writes the status side of a machine root as the outside
// installers would: a model's profile file with its "Profile" value and
// driver key, and per-printer settings keys as the status programs make them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/win_types.h"

namespace statusfix {

struct LanguageEntry {
  std::string section;  // the language section's name
  std::string ids;      // "primary,sub" in hexadecimal, as the Language line holds them
  std::string resdll;   // the section's ResDll
};

// Profiles with one fault each, for the readers' tests.
enum class BrokenProfile {
  kNone,
  kLongLines,      // a 400-character line in the model section before its keys
  kUnclosedQuote,  // a key "Unclosed" whose value has no closing quote
  kManyLanguages,  // 40 Language lines "Lang01".."Lang40", ids 01..28 (hex) / 01
  kCaseSections,   // a second model section, its name in lower case, with other values
};

struct ModelProfile {
  std::string model;
  std::string profile_path;  // Windows path of the profile file
  std::string driver;        // DRVNAME and the driver key's name
  // Model-section keys: values of decimal digits are written bare, others in quotes.
  std::vector<std::pair<std::string, std::string>> keys;
  std::vector<LanguageEntry> languages;
  // The driver key's InstallPath; empty: the profile's folder.
  std::string install_path;
  BrokenProfile broken = BrokenProfile::kNone;
};

// The profile file's text (lines ended by LF).
std::string ProfileText(const ModelProfile& profile);
// Writes the file (folders made), the "Profile" value and the driver key with
// InstallPath and ModelID. false with a message in words on failure.
bool WriteModel(const ModelProfile& profile, std::string& error);

struct SettingsKey {
  std::string printer;  // QNLTarget by printer name, or
  std::string port;     // QNNTarget by port when the printer name is empty
  std::vector<std::pair<std::string, DWORD>> values;
  std::vector<std::pair<int, DWORD>> notify;  // "Notify" subkey values "%03d"
};

// Makes the key "P%016d" (the first free index) with Name, Setting 0, Timer 10
// and the values given; path receives its HKCU path.
bool WriteSettings(const SettingsKey& settings, std::string& path, std::string& error);

}  // namespace statusfix
