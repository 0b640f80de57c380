/*
 * Plants the setup program in the machine root as a symbolic link, hands it a script through the
 * state folder and reads back its log.
 */
#include "setup_program.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/file_system.h"
#include "platform/machine_root.h"
#include "platform/path_mapping.h"
#include "platform/testing/child_process.h"

namespace linksetup::testing {

bool PlaceSetupProgram(const std::string& windows_folder) {
  // Starts after "C:\" and makes one folder per backslash, parents first; at npos, substr yields
  // the whole path and the loop ends.
  for (size_t at = windows_folder.find('\\', 3);; at = windows_folder.find('\\', at + 1)) {
    CreateDirectoryA(windows_folder.substr(0, at).c_str(), nullptr);
    if (at == std::string::npos) break;
  }
  auto target = platform::HostPathFromWindowsPath(windows_folder + "\\linkinstall.exe", true);
  if (!target) return false;
  std::error_code error;
  // create_symlink fails on an existing name, so the former link goes first; its call then
  // overwrites `error`.
  std::filesystem::remove(*target, error);
  std::filesystem::create_symlink(platform::testing::ModuleBuildFolder() / "linksetup", *target, error);
  return !error;
}

bool WriteSetupScript(const std::string& text) {
  std::error_code error;
  std::filesystem::create_directories(platform::StateFolder(), error);
  std::ofstream file(platform::StateFolder() / "linksetup.ini", std::ios::trunc);
  file << text;
  // Flushing brings out write errors still hidden by the buffer.
  return static_cast<bool>(file.flush());
}

std::string SetupLog() {
  std::ifstream file(platform::StateFolder() / "linksetup.log");
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace linksetup::testing
