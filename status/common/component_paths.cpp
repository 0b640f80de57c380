#include "component_paths.h"

#include "common/registry/registry.h"
#include "language.h"
#include "platform/file_system.h"
#include "platform/modules.h"
#include "platform/profile.h"
#include "profile.h"

namespace status {
namespace {

// Strings of the driver key are read with room for 256 bytes.
constexpr DWORD kKeyString = 256;
// Profile values and ResDll names: 260 characters with their NUL.
constexpr DWORD kProfileString = 261;
constexpr DWORD kPrnDllBuffer = 260;

std::string DriverKeyPath(LPCSTR driver, LPCSTR model) {
  std::string name;
  if (driver != nullptr && driver[0] != '\0') {
    name = driver;
  } else {
    GetDriverName(model != nullptr ? model : "", name);
  }
  return kDriverKeyPrefix + name;
}

std::string FolderOfPath(const std::string& path) {
  size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool IsComponentFile(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// In the program's own folder a library counts where the loader finds its
// module by that name: a program outside the machine has the system folder as
// its own, and the build's modules lie there under their own names
// ("vigilhub.DLL" as vigilhub.so).
bool IsOwnFolderModule(const std::string& path) {
  if (IsComponentFile(path)) return true;
  platform::ModuleFile module;
  DWORD error = 0;
  return platform::ResolveModuleFile(path.c_str(), module, error);
}

bool IsExistingFolder(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The folder of the model's profile file; false (and "") when the profile
// key holds no path for the model, so the look-up ends there.
bool ProfileFolder(LPCSTR model, std::string& folder) {
  Registry profiles(HKEY_LOCAL_MACHINE, kProfileKey, FALSE, KEY_READ);
  if (!profiles.IsOpen()) return true;  // the folder stays empty
  std::string path = profiles.GetString(model != nullptr ? model : "", "", kKeyString);
  if (path.empty()) return false;
  folder = FolderOfPath(path);
  return true;
}

std::string OwnFolder() {
  char path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string folder = FolderOfPath(std::string(path, length < sizeof path ? length : 0));
  return folder.empty() ? std::string(".") : folder;
}

enum class Fallback { kNone, kOwnFolder };

// The family's common look-up: remembered value, else folder + file, tested
// and remembered.
std::string FindComponent(LPCSTR driver, LPCSTR model, LPCSTR value_name, const char* file, Fallback fallback) {
  const std::string key_path = DriverKeyPath(driver, model);
  std::string folder;
  {
    Registry key(HKEY_LOCAL_MACHINE, key_path.c_str(), FALSE, KEY_READ);
    if (key.IsOpen()) {
      std::string remembered = key.GetString(value_name, "", kKeyString);
      if (!remembered.empty()) return remembered;
      folder = key.GetString("InstallPath", "", kKeyString);
    }
  }
  if (folder.empty()) {
    const bool known = ProfileFolder(model, folder);
    if (!known && fallback == Fallback::kNone) return std::string();
  }
  const bool own_folder = folder.empty() && fallback == Fallback::kOwnFolder;
  if (own_folder) folder = OwnFolder();
  // No folder is no place: "\" + file would name the root of the current drive.
  if (folder.empty()) return std::string();
  std::string path = folder + "\\" + file;
  if (!(own_folder ? IsOwnFolderModule(path) : IsComponentFile(path))) return std::string();
  SetDriverKeyString(key_path.c_str(), value_name, path.c_str());
  return path;
}

// The folder that GetResDllPath and GetPrnDllPath put file names under, with
// its "\"; "" when there is none.
std::string ModelFileFolder(LPCSTR driver, LPCSTR model, const std::string& profile_path) {
  Registry key(HKEY_LOCAL_MACHINE, DriverKeyPath(driver, model).c_str(), FALSE, KEY_READ);
  std::string folder = key.GetString("InstallPath", "", kKeyString);
  if (folder.empty()) folder = FolderOfPath(profile_path);
  return folder.empty() ? std::string() : folder + "\\";
}

}  // namespace

BOOL SetDriverKeyString(LPCSTR key_path, LPCSTR value_name, LPCSTR text) {
  Registry key(HKEY_LOCAL_MACHINE, key_path, FALSE, KEY_ALL_ACCESS);
  if (!key.IsOpen()) return FALSE;
  return key.SetString(value_name, text);
}

std::string GetVigilShowPath(LPCSTR driver, LPCSTR model) {
  return FindComponent(driver, model, "VigilShow", "vigilshow.EXE", Fallback::kNone);
}

std::string GetVigilCtlPath(LPCSTR driver, LPCSTR model) {
  return FindComponent(driver, model, "VigilCtl", "vigilctl.EXE", Fallback::kNone);
}

std::string GetTrayVigilPath(LPCSTR driver, LPCSTR model) {
  return FindComponent(driver, model, "TrayVigil", "trayvigil.EXE", Fallback::kNone);
}

std::string GetVigilPrefsPath(LPCSTR driver, LPCSTR model) {
  return FindComponent(driver, model, "VigilPrefs", "vigilprefs.DLL", Fallback::kNone);
}

std::string GetProgServerPath(LPCSTR driver, LPCSTR model) {
  return FindComponent(driver, model, "ProgServer", "progserver.EXE", Fallback::kNone);
}

std::string GetVigilHubPath(LPCSTR driver, LPCSTR model) {
  return FindComponent(driver, model, "VigilHub", "vigilhub.DLL", Fallback::kOwnFolder);
}

std::string GetInstallPath(LPCSTR driver, LPCSTR model) {
  const std::string key_path = DriverKeyPath(driver, model);
  std::string folder;
  {
    Registry key(HKEY_LOCAL_MACHINE, key_path.c_str(), FALSE, KEY_READ);
    folder = key.GetString("InstallPath", "", kKeyString);
  }
  if (folder.empty() && !ProfileFolder(model, folder)) return std::string();
  if (folder.empty() || !IsExistingFolder(folder)) return std::string();
  SetDriverKeyString(key_path.c_str(), "InstallPath", folder.c_str());
  return folder;
}

std::string GetResDllPathFromIni(LPCSTR driver, LPCSTR model) {
  const std::string key_path = DriverKeyPath(driver, model);
  std::string profile;
  std::string folder;
  {
    Registry key(HKEY_LOCAL_MACHINE, key_path.c_str(), FALSE, KEY_READ);
    profile = key.GetString("VigilIni", "", kKeyString);
    folder = key.GetString("InstallPath", "", kKeyString);
  }
  if (folder.empty() && !ProfileFolder(model, folder)) return std::string();
  if (folder.empty()) return std::string();
  folder += "\\";
  if (profile.empty()) {
    profile = folder + "vigilhub.INI";
    if (IsComponentFile(profile)) SetDriverKeyString(key_path.c_str(), "VigilIni", profile.c_str());
  }
  char library[kProfileString] = {};
  if (GetLangProfileString("ResDll", library, sizeof library, profile.c_str()) != 0) return std::string();
  return folder + library;
}

std::string GetResDllPath(LPCSTR driver, LPCSTR model) {
  const std::string profile = ProfilePathOf(model != nullptr ? model : "");
  if (profile.empty()) return std::string();
  const std::string folder = ModelFileFolder(driver, model, profile);
  if (folder.empty()) return std::string();
  char library[kProfileString] = {};
  if (GetLangProfileString("ResDll", library, sizeof library, profile.c_str()) != 0) return std::string();
  return folder + library;
}

std::string GetPrnDllPath(LPCSTR driver, LPCSTR model) {
  const std::string profile = ProfilePathOf(model != nullptr ? model : "");
  if (profile.empty()) return std::string();
  const std::string folder = ModelFileFolder(driver, model, profile);
  if (folder.empty()) return std::string();
  char library[kPrnDllBuffer] = {};
  DWORD length = GetPrivateProfileStringA(model, "PrnDll", "", library, sizeof library, profile.c_str());
  // A value that filled the buffer was cut: no such file is worth loading.
  if (length == 0 || length >= sizeof library - 1) return std::string();
  return folder + library;
}

}  // namespace status
