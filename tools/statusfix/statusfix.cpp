#include "statusfix.h"

#include <cstdio>

#include "common/registry/registry.h"
#include "common/toolsupport/messages.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/handle_table.h"
#include "platform/last_error.h"
#include "platform/profile.h"
#include "status/common/language.h"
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
  // A printer keeps its one key, as the programs never make a second.
  std::string subkey;
  std::string existing;
  if (status::FindPrinterKey(name.c_str(), by_port ? status::kByPort : status::kByPrinter, existing) == 0) {
    subkey = existing.substr(existing.find_last_of('\\') + 1);
  }
  for (int index = 0; subkey.empty(); ++index) {
    char candidate[32];
    std::snprintf(candidate, sizeof candidate, "P%016d", index);
    Registry taken(targets.key(), candidate);
    if (!taken.IsOpen()) {
      subkey = candidate;
      break;
    }
  }
  const bool made = existing.empty();
  Registry key(targets.key(), subkey.c_str(), TRUE);
  bool ok = key.IsOpen();
  if (made) ok = ok && key.SetString("Name", name.c_str()) && key.SetDword("Setting", 0) && key.SetDword("Timer", 10);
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

namespace {

constexpr const char* kStackKey = "software\\QUARN\\DAReridiv";
constexpr const char* kRouterKey = "software\\QUARN\\DAReridiv\\KLRequestRouter";
constexpr const char* kCommonKey = "software\\QUARN\\IVG3\\IVGCommon";

}  // namespace

bool WriteRoutes(const std::vector<std::string>& routes, std::string& error) {
  if (routes.size() > 99) {
    error = "the router takes at most 99 routes";
    return false;
  }
  Registry router(HKEY_LOCAL_MACHINE, kRouterKey, TRUE);
  bool ok = router.IsOpen();
  for (int number = 0; ok && number <= 99; ++number) {
    char name[16];
    std::snprintf(name, sizeof name, "KLP%02d", number);
    router.DeleteValue(name);
    if (number >= 1 && static_cast<size_t>(number) <= routes.size()) {
      ok = router.SetString(name, routes[number - 1].c_str());
    }
  }
  if (!ok) error = "cannot write the request router's routes";
  return ok;
}

bool RemoveRouter(std::string& error) {
  Registry stack(HKEY_LOCAL_MACHINE, kStackKey, FALSE, KEY_ALL_ACCESS);
  if (!stack.IsOpen() || !Registry(stack.key(), "KLRequestRouter").IsOpen()) return true;
  if (stack.DeleteKey("KLRequestRouter")) return true;
  error = "cannot delete the request router's key";
  return false;
}

bool WriteCommonFlags(const CommonFlags& flags, std::string& error) {
  Registry common(HKEY_LOCAL_MACHINE, kCommonKey, TRUE);
  bool ok = common.IsOpen();
  const std::pair<const char*, const std::optional<DWORD>*> values[] = {
      {"KLAPIRECOVER", &flags.recover},
      {"RST_FREPLACE", &flags.replace},
      {"ERR_KLAPIINUSE", &flags.in_use},
      {"ERR_OTHERS", &flags.others},
  };
  for (const auto& [name, value] : values) {
    if (ok && value->has_value()) ok = common.SetDword(name, **value);
  }
  if (!ok) error = std::string("cannot write ") + kCommonKey;
  return ok;
}

bool SetHtmlClass(bool present, std::string& error) {
  if (present) {
    Registry html(HKEY_CLASSES_ROOT, ".HTM", TRUE);
    if (html.IsOpen() && html.SetString("", "htmlfile")) return true;
    error = "cannot make the class key .HTM";
    return false;
  }
  Registry classes(HKEY_CLASSES_ROOT, "", FALSE, KEY_ALL_ACCESS);
  if (!Registry(HKEY_CLASSES_ROOT, ".HTM").IsOpen() || classes.DeleteKey(".HTM")) return true;
  error = "cannot delete the class key .HTM";
  return false;
}

bool WriteHelpPage(const HelpPage& help, std::string& error) {
  if (help.kind < 0 || help.kind > 999 || help.page.empty()) {
    error = "a help kind of 0 to 999 and a page name are needed";
    return false;
  }
  std::string profile;
  if (status::FindProfileIni(profile, help.model.c_str()) != 0) {
    error = "no profile file for the model " + help.model;
    return false;
  }
  std::string driver;
  status::GetDriverName(help.model.c_str(), driver);
  Registry driver_key(HKEY_LOCAL_MACHINE, (std::string(status::kDriverKeyPrefix) + driver).c_str(), TRUE);
  const std::string folder = help.folder.empty() ? driver_key.GetString("InstallPath", "", 260) : help.folder;
  if (folder.empty()) {
    error = "no folder for the page: give --folder or an InstallPath";
    return false;
  }
  if (!MakeFolders(folder)) {
    error = "cannot make the folder " + folder + ": " + toolsupport::ErrorWords(GetLastError());
    return false;
  }
  const std::string page_path = folder + "\\" + help.page;
  HANDLE file = CreateFileA(page_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = "cannot write " + page_path + ": " + toolsupport::ErrorWords(GetLastError());
    return false;
  }
  const std::string html = "<html><head><title>" + help.model + " help " + std::to_string(help.kind) +
                           "</title></head>\r\n<body><p>Troubleshooting for help kind " + std::to_string(help.kind) +
                           ".</p></body></html>\r\n";
  DWORD written = 0;
  const bool wrote = WriteFile(file, html.data(), static_cast<DWORD>(html.size()), &written, nullptr) &&
                     written == html.size();
  CloseHandle(file);
  if (!wrote || !driver_key.SetString("HTMLInstallPath", folder.c_str())) {
    error = "cannot write the page " + page_path + " or HTMLInstallPath";
    return false;
  }
  std::vector<status::LanguageLine> languages;
  if (status::ReadLanguageList(profile.c_str(), languages) != 0) {
    error = "the profile " + profile + " has no Language section";
    return false;
  }
  char switch_key[16], page_key[16];
  std::snprintf(switch_key, sizeof switch_key, "TSS%03d", help.kind);
  std::snprintf(page_key, sizeof page_key, "TSF%03d", help.kind);
  for (const status::LanguageLine& language : languages) {
    if (!WritePrivateProfileStringA(language.section.c_str(), switch_key, "1", profile.c_str()) ||
        !WritePrivateProfileStringA(language.section.c_str(), page_key, help.page.c_str(), profile.c_str())) {
      error = "cannot write " + std::string(page_key) + " into " + profile;
      return false;
    }
  }
  return true;
}

}  // namespace statusfix
