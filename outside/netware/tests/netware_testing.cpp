/*
 * Sets up and reads back the files that NetWare provider tests rely on. A test would first place
 * the helper link, the script and the libraries as it wants them, and afterwards read the log.
 */
#include "netware_testing.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/file_system.h"
#include "platform/machine_root.h"
#include "platform/path_mapping.h"
#include "platform/testing/child_process.h"

namespace netware::testing {

bool PlaceHelperProgram(const std::string& windows_folder) {
  // The search starts at 3 to skip the drive root. "C:\NET\BIN" makes "C:\NET", then the whole
  // path, and existing levels merely fail unnoticed.
  for (std::size_t at = windows_folder.find('\\', 3);; at = windows_folder.find('\\', at + 1)) {
    CreateDirectoryA(windows_folder.substr(0, at).c_str(), nullptr);
    if (at == std::string::npos) break;
  }
  auto target = platform::HostPathFromWindowsPath(windows_folder + "\\nw16helper.EXE", true);
  if (!target) return false;
  std::error_code error;
  // Creating a symlink fails when the name exists, so an earlier link goes first; the second call
  // overwrites this error.
  std::filesystem::remove(*target, error);
  std::filesystem::create_symlink(platform::testing::TestModuleBuildFolder() / "nw16helper", *target, error);
  return !error;
}

bool WriteNetWareScript(const std::string& text) {
  std::error_code error;
  std::filesystem::create_directories(platform::StateFolder(), error);
  std::ofstream file(platform::StateFolder() / "netware.ini", std::ios::trunc);
  file << text;
  // Flushing here makes a failed write show in the result.
  return static_cast<bool>(file.flush());
}

std::string HelperLog() {
  std::ifstream file(platform::StateFolder() / "nw16helper.log");
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void RemoveClientLibraries() {
  std::error_code error;
  for (const char* name : {"calwin32.so", "nwhelper.so"}) std::filesystem::remove(platform::SystemFolder() / name, error);
}

}  // namespace netware::testing
