#include "statusfix.h"

#include <cstdio>

#include "common/registry/registry.h"
#include "common/toolsupport/messages.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/handle_table.h"
#include "platform/last_error.h"
#include "status/common/profile.h"
#include "status/common/settings_key.h"

namespace statusfix {
namespace {

bool IsNumber(const std::string& value) {
  if (value.empty()) return false;
  size_t start = value[0] == '-' ? 1 : 0;
  if (start == value.size()) return false;
  for (size_t i = start; i < value.size(); ++i) {
    if (value[i] < '0' || value[i] > '9') return false;
  }
  return true;
}

std::string KeyLine(const std::string& key, const std::string& value) {
  return IsNumber(value) ? key + "=" + value + "\n" : key + "=\"" + value + "\"\n";
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Makes every folder of a Windows path.
bool MakeFolders(const std::string& folder) {
  for (size_t at = folder.find('\\'); ; at = folder.find('\\', at + 1)) {
    std::string part = folder.substr(0, at);
    if (!part.empty() && part.back() != ':') {
      if (!CreateDirectoryA(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    if (at == std::string::npos) return true;
  }
}

std::string Lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

std::string ProfileText(const ModelProfile& profile) {
  std::string text = "[" + profile.model + "]\n";
  if (profile.broken == BrokenProfile::kLongLines) {
    text += "Padding=\"" + std::string(400, 'x') + "\"\n";
  }
  if (!profile.driver.empty()) text += KeyLine("DRVNAME", profile.driver);
  for (const auto& [key, value] : profile.keys) text += KeyLine(key, value);
  if (profile.broken == BrokenProfile::kUnclosedQuote) text += "Unclosed=\"no end\n";
  text += "\n[Language]\n";
  std::vector<LanguageEntry> languages = profile.languages;
  if (profile.broken == BrokenProfile::kManyLanguages) {
    for (int i = 1; i <= 40; ++i) {
      char section[16], ids[16], library[32];
      std::snprintf(section, sizeof section, "Lang%02d", i);
      std::snprintf(ids, sizeof ids, "%02X,01", i);
      std::snprintf(library, sizeof library, "lang%02d.dll", i);
      languages.push_back({section, ids, library});
    }
  }
  for (const LanguageEntry& language : languages) text += language.section + "=" + language.ids + "\n";
  for (const LanguageEntry& language : languages) {
    text += "\n[" + language.section + "]\nResDll=" + language.resdll + "\n";
  }
  if (profile.broken == BrokenProfile::kCaseSections) {
    text += "\n[" + Lowered(profile.model) + "]\nDRVNAME=\"second " + profile.driver + "\"\nMaxIC=99\n";
  }
  return text;
}

bool WriteModel(const ModelProfile& profile, std::string& error) {
  if (profile.model.empty() || profile.profile_path.empty()) {
    error = "a model and a profile path are needed";
    return false;
  }
  const std::string folder = FolderOf(profile.profile_path);
  if (!MakeFolders(folder)) {
    error = "cannot make the folder " + folder + ": " + toolsupport::ErrorWords(GetLastError());
    return false;
  }
  HANDLE file = CreateFileA(profile.profile_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = "cannot write " + profile.profile_path + ": " + toolsupport::ErrorWords(GetLastError());
    return false;
  }
  std::string bytes;
  for (char c : ProfileText(profile)) {
    if (c == '\n') bytes.push_back('\r');
    bytes.push_back(c);
  }
  DWORD written = 0;
  const bool wrote = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                     written == bytes.size();
  const DWORD write_error = GetLastError();
  CloseHandle(file);
  if (!wrote) {
    error = "cannot write " + profile.profile_path + ": " + toolsupport::ErrorWords(write_error);
    return false;
  }
  Registry profiles(HKEY_LOCAL_MACHINE, status::kProfileKey, TRUE);
  const std::string driver_key = std::string(status::kDriverKeyPrefix) + profile.driver;
  Registry driver(HKEY_LOCAL_MACHINE, driver_key.c_str(), TRUE);
  if (!profiles.SetString(profile.model.c_str(), profile.profile_path.c_str()) ||
      !driver.SetString("InstallPath", profile.install_path.empty() ? folder.c_str() : profile.install_path.c_str()) ||
      !driver.SetString("ModelID", profile.model.c_str())) {
    error = "cannot write the registry values of " + profile.model;
    return false;
  }
  return true;
}

bool WriteSettings(const SettingsKey& settings, std::string& path, std::string& error) {
  const bool by_port = settings.printer.empty();
  const std::string name = by_port ? settings.port : settings.printer;
  if (name.empty()) {
    error = "a printer or a port is needed";
    return false;
  }
  Registry targets(HKEY_CURRENT_USER, by_port ? status::kPortTargets : status::kPrinterTargets, TRUE);
  if (!targets.IsOpen()) {
    error = "cannot open the settings keys";
    return false;
  }
  std::string subkey;
  for (int index = 0;; ++index) {
    char candidate[32];
    std::snprintf(candidate, sizeof candidate, "P%016d", index);
    Registry existing(targets.key(), candidate);
    if (!existing.IsOpen()) {
      subkey = candidate;
      break;
    }
  }
  Registry key(targets.key(), subkey.c_str(), TRUE);
  bool ok = key.SetString("Name", name.c_str()) && key.SetDword("Setting", 0) && key.SetDword("Timer", 10);
  for (const auto& [value_name, value] : settings.values) ok = ok && key.SetDword(value_name.c_str(), value);
  if (!settings.notify.empty()) {
    Registry notify(key.key(), "Notify", TRUE);
    for (const auto& [item, value] : settings.notify) {
      char value_name[16];
      std::snprintf(value_name, sizeof value_name, "%03d", item);
      ok = ok && notify.SetDword(value_name, value);
    }
  }
  if (!ok) {
    error = "cannot write the settings key of " + name;
    return false;
  }
  path = std::string(by_port ? status::kPortTargets : status::kPrinterTargets) + "\\" + subkey;
  return true;
}

}  // namespace statusfix
