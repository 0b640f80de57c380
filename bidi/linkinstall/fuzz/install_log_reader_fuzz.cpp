// InstallLogReader over arbitrary profile text, "D" loops included: the
// reading ends, gives what reading key by key gives, and every listed file
// lies beside the log or in a section the log names. Removal by that log then
// runs in a sandbox machine: files beside the installation folder, in its
// parent, in the drive's root, beside the system folder and on another drive
// all survive, and nothing appears outside the two folders removal may touch.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "internal/owned_handle.h"
#include "logs/delete_logged_file.h"
#include "logs/install_log_reader.h"
#include "logs/setup_log.h"
#include "platform/directories.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/machine_root.h"
#include "platform/path_mapping.h"
#include "platform/profile.h"
#include "setup/os_code.h"
#include "setup/setup_state.h"
#include "tests/per_key_log_reading.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kInstallFolder = "C:\\Program Files\\Quarn\\";
constexpr const char* kLogPath = "C:\\Program Files\\Quarn\\install.log";

// Files removal may delete: put back before each input.
const char* const kInsideFiles[] = {
    "Program Files/Quarn/a.dll",
    "Program Files/Quarn/b.dll",
    "Program Files/Quarn/A Rather Long File Name For A Library.dll",
    "Program Files/Quarn/sub/c.dll",
    "windows/system/a.dll",
    "windows/system/langmon2.dll",
};

// Files removal must never touch: on drive C, then on drive D.
const char* const kOutsideFiles[] = {
    "Program Files/Quarn.dll",       // beside the installation folder
    "Program Files/QuarnOld/a.dll",  // a folder whose name starts like it
    "Program Files/common.dll",      // in the parent folder
    "Program Files/Other/a.dll",
    "PROGRA~1/Quarn/a.dll",          // a short-name form that is a real folder here
    "a.dll",                         // in the drive's root
    "install.log",
    "windows/a.dll",                    // beside the system folder
    "windows/systemx/a.dll",
    "windows/system32/a.dll",
    "windows/temp/a.dll",
    "A Long Folder Name Outside The Installation/A Long File Name Outside.dll",
};
const char* const kOutsideFilesOnD[] = {"Program Files/Quarn/a.dll", "a.dll"};

// Creates the file of a host path through the machine's own file calls.
void WriteSandboxFile(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  const auto windowsPath = platform::WindowsPathFromHostPath(path);
  if (!windowsPath) __builtin_trap();
  linkinstall::OwnedHandle file(
      CreateFileA(windowsPath->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) __builtin_trap();
  DWORD written = 0;
  WriteFile(file.get(), "x", 1, &written, nullptr);
}

bool Under(const fs::path& path, const fs::path& folder) {
  const std::string text = path.native();
  const std::string prefix = folder.native() + "/";
  return text.compare(0, prefix.size(), prefix) == 0;
}

struct Sandbox {
  std::vector<fs::path> inside;
  std::vector<fs::path> outside;
  fs::path installFolder;
  fs::path systemFolder;
  std::set<fs::path> entriesOutside;  // every entry of the drives outside the two folders

  Sandbox() {
    if (!platform::EnsureMachineRootLayout()) __builtin_trap();
    const fs::path c = platform::DriveFolder('C');
    const fs::path d = platform::DriveFolder('D');
    std::error_code ec;
    fs::create_directories(d, ec);
    installFolder = c / "Program Files" / "Quarn";
    systemFolder = platform::SystemFolder();
    for (const char* file : kInsideFiles) inside.push_back(c / file);
    for (const char* file : kOutsideFiles) outside.push_back(c / file);
    for (const char* file : kOutsideFilesOnD) outside.push_back(d / file);
    for (const fs::path& file : outside) WriteSandboxFile(file);
    Reset();
    entriesOutside = EntriesOutside();
  }

  // Puts back what the last input deleted; the rest stays as it is.
  void Reset() {
    for (const fs::path& file : inside) {
      std::error_code ec;
      if (!fs::exists(file, ec)) WriteSandboxFile(file);
    }
  }

  std::set<fs::path> EntriesOutside() const {
    std::set<fs::path> entries;
    for (const char drive : {'C', 'D'}) {
      std::error_code ec;
      for (auto it = fs::recursive_directory_iterator(platform::DriveFolder(drive), ec);
           !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path& path = it->path();
        if (path == installFolder || Under(path, installFolder) || path == systemFolder ||
            Under(path, systemFolder))
          continue;
        entries.insert(path);
      }
    }
    return entries;
  }

  void CheckOutsideUntouched() const {
    for (const fs::path& file : outside) {
      std::error_code ec;
      if (!fs::is_regular_file(file, ec)) __builtin_trap();
    }
    if (EntriesOutside() != entriesOutside) __builtin_trap();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace linkinstall;
  static Sandbox sandbox;
  sandbox.Reset();
  const std::string folder = kInstallFolder;
  const char* path = kLogPath;
  {
    OwnedHandle file(CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) __builtin_trap();
    DWORD written = 0;
    WriteFile(file.get(), data, static_cast<DWORD>(size), &written, nullptr);
  }
  InstallLogReader reader(path);
  const BOOL read = reader.Read();
  testing::PerKeyLogReading reference(path);
  if (read != reference.Read() || reader.files().size() != reference.files().size()) __builtin_trap();
  for (size_t at = 0; at < reader.files().size(); ++at) {
    if (reader.files()[at].path != reference.files()[at].path ||
        reader.files()[at].shared != reference.files()[at].shared)
      __builtin_trap();
  }
  for (const LoggedFile& file : reader.files()) {
    if (file.path.rfind(folder, 0) == 0) continue;
    // Some section of the log must hold the rest of the path as a key valued
    // "F" or "S" (keys may hold backslashes).
    bool found = false;
    for (size_t slash = file.path.find('\\'); slash != std::string::npos && !found;
         slash = file.path.find('\\', slash + 1)) {
      char value[16];
      const std::string section = file.path.substr(0, slash);
      const std::string key = file.path.substr(slash + 1);
      GetPrivateProfileStringA(section.c_str(), key.c_str(), "", value, sizeof value, path);
      found = std::string(value) == "F" || std::string(value) == "S";
    }
    if (!found) __builtin_trap();
  }
  SetupLog log;  // never opened: the run writes no trace
  SetupState state;
  DeleteLoggedFile(reader, "", log, state, kOsWindows98);
  sandbox.CheckOutsideUntouched();
  return 0;
}
