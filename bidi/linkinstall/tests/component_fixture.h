// A machine root of one Windows version with monswap in place, the setup
// state of a run and its component table, for driving the component and
// record phases one by one.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "common/registry/registry.h"
#include "components/component_table.h"
#include "logs/setup_log.h"
#include "platform/access_tokens.h"
#include "platform/file_system.h"
#include "platform/path_mapping.h"
#include "platform/registry.h"
#include "platform/system_info.h"
#include "platform/testing/child_process.h"
#include "tests/log_reading.h"

namespace linkinstall::testing {

// Has to name the copy that the fixture's constructor makes in C:\Pkg.
constexpr const char* kMonswapPath = "C:\\Pkg\\monswap.dll";
constexpr const char* kProtectedTarget = "C:\\Program Files\\Common Files\\QUARN\\KLAPI";

// Codes of 2 and above are the NT family, which the fixture's constructor relies on; a value
// outside the enumeration gives -1.
inline int OsCodeOf(platform::WindowsVersion version) {
  switch (version) {
    case platform::WindowsVersion::k95:
    case platform::WindowsVersion::k95Osr2: return 0;
    case platform::WindowsVersion::k98: return 1;
    case platform::WindowsVersion::kNt351: return 2;
    case platform::WindowsVersion::kNt4: return 3;
    case platform::WindowsVersion::k2000: return 4;
  }
  return -1;
}

// The root comes first, so it is there for the other members and goes last. state.log points at
// the log member, so a fixture has to stay where it was built.
struct ComponentFixture {
  platform::testing::ScopedMachineRoot root;
  SetupLog log;
  SetupState state;
  std::unique_ptr<ComponentTable> table;

  explicit ComponentFixture(platform::WindowsVersion version, bool administrator = true,
                            const char* monswap_module = "monswap.so") {
    platform::SetMachineWindowsVersion(version);
    platform::SetMachineUserAdministrator(administrator);
    CreateDirectoryA("C:\\Pkg", nullptr);
    const auto folder = platform::HostPathFromWindowsPath("C:\\Pkg", false);
    std::error_code error;
    // A module other than the default monswap.so comes from the test module folder; it is copied
    // under the name monswap.dll either way.
    const auto built = std::string(monswap_module) == "monswap.so" ? platform::testing::ModuleBuildFolder()
                                                                    : platform::testing::TestModuleBuildFolder();
    std::filesystem::copy_file(built / monswap_module, *folder / "monswap.dll", error);
    log.Open("C:\\setup.log");
    state.log = &log;
    state.osCode = OsCodeOf(version);
    // On 95 and 98, codes 0 and 1, both flags stay false whatever the user is.
    state.ntAdmin = state.osCode >= 2 && administrator;
    state.ntNonAdmin = state.osCode >= 2 && !administrator;
    state.targetDir = kProtectedTarget;
    // Comes last because the table is chosen by state.osCode; an unknown code gives no table.
    table = ComponentTable::Build(state, kMonswapPath);
  }

  // "Entry=result" lines for the monitor library stand-in.
  void ScriptMonswap(const std::string& lines) {
    // Opening truncates the file, so each call replaces the whole script, and the temporary stream
    // is closed before the next statement.
    std::ofstream(root.path() / "state" / "monswap.ini") << lines;
  }

  std::string Log() { return ReadMachineFile("C:\\setup.log"); }
};

// The fallback tells a missing value from one that holds an empty string.
inline std::string ReadText(const std::string& key, const char* name) {
  return Registry(HKEY_LOCAL_MACHINE, key.c_str()).GetString(name, "<none>");
}

inline DWORD ReadNumber(const std::string& key, const char* name) {
  return Registry(HKEY_LOCAL_MACHINE, key.c_str()).GetDword(name, 0xFFFFFFFF);
}

// Opens without the create flag, so looking for a key doesn't make it.
inline bool KeyExists(const std::string& key) { return Registry(HKEY_LOCAL_MACHINE, key.c_str()).IsOpen() != FALSE; }

inline void WriteText(const std::string& key, const char* name, const std::string& value) {
  Registry(HKEY_LOCAL_MACHINE, key.c_str(), TRUE).SetString(name, value.c_str());
}

inline void WriteNumber(const std::string& key, const char* name, DWORD value) {
  Registry(HKEY_LOCAL_MACHINE, key.c_str(), TRUE).SetDword(name, value);
}

}  // namespace linkinstall::testing
