// What the status programs' tests share: a machine root with the built
// modules, a model installed in C:\IVG3 with its language libraries, the
// dispatcher stand-in that notes its calls, printers of the spooler, and the
// programs run as real processes with a Windows command line.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/registry/registry.h"
#include "platform/file_system.h"
#include "platform/machine_root.h"
#include "platform/path_mapping.h"
#include "platform/processes.h"
#include "platform/spooler/spooler.h"
#include "platform/sync.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "status/common/tests/spooler_printer.h"
#include "statusfix.h"

namespace status::program_testing {

inline constexpr const char* kModel = "Model-S";
inline constexpr const char* kDriver = "QUARN Model-S Driver";
inline constexpr const char* kDriverKey = "software\\QUARN\\IVG3\\Driver\\QUARN Model-S Driver";
inline constexpr const char* kInstall = "C:\\IVG3";
inline constexpr const char* kProfile = "C:\\IVG3\\models.ini";

inline std::filesystem::path HostPath(const std::string& windows_path) {
  return *platform::HostPathFromWindowsPath(windows_path, true);
}
inline bool Exists(const std::string& windows_path) { return std::filesystem::exists(HostPath(windows_path)); }
inline std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
inline void WriteText(const std::string& windows_path, const std::string& text) {
  for (size_t at = windows_path.find('\\', 3); at != std::string::npos; at = windows_path.find('\\', at + 1))
    CreateDirectoryA(windows_path.substr(0, at).c_str(), nullptr);
  auto path = HostPath(windows_path);
  std::ofstream(path, std::ios::binary) << text;
}

class StatusProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::InstallBuiltModules();
    platform::EnsureMachineRootLayout();
    WriteModel({});
    // The model's and the status programs' language libraries, and the
    // status programs' own profile naming the latter.
    InstallModule("modelres.so", "modelres.DLL");
    InstallModule("vigilres.so", "vigilres.DLL");
    std::string error;
    ASSERT_TRUE(statusfix::WriteCommonProfile({kInstall, {{"English", "09,01", "vigilres.DLL"}}}, error)) << error;
    InstallModule("hubprobe.so", "vigilhub.DLL");
  }

  static void WriteModel(std::vector<std::pair<std::string, std::string>> keys) {
    statusfix::ModelProfile profile{kModel, kProfile, kDriver, std::move(keys),
                                    {{"English", "09,01", "modelres.DLL"}}, kInstall};
    std::string error;
    ASSERT_TRUE(statusfix::WriteModel(profile, error)) << error;
  }
  // A built module (or program) copied into the installation folder under a name.
  static void InstallModule(const std::string& built, const std::string& name) {
    auto from = platform::testing::ModuleBuildFolder() / built;
    if (!std::filesystem::exists(from)) from = platform::testing::TestModuleBuildFolder() / built;
    auto to = HostPath(std::string(kInstall) + "\\" + name);
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  }
  static void AddPrinter(const char* name, const char* port, const char* driver = kDriver) {
    status::testing::AddSpoolerPrinter(name, port, driver);
  }
  // The installer's flag that the version check reads first.
  static void SetCommonFlag(DWORD value) {
    Registry common(HKEY_LOCAL_MACHINE, "software\\QUARN\\IVG3\\IVGCommon", TRUE);
    ASSERT_TRUE(common.SetDword("ERR_OSVERNOTSUPPORT", value));
  }
  static Registry DriverKey() { return Registry(HKEY_LOCAL_MACHINE, kDriverKey, TRUE, KEY_ALL_ACCESS); }
  static void WriteScript(const std::string& text) { std::ofstream(platform::StateFolder() / "klapi.ini") << text; }

  // Runs "program options" in a folder (the installation folder unless told)
  // and waits for it; its exit code.
  static DWORD Run(const std::string& program, const std::string& options, DWORD timeout_ms = 20000,
                   const char* folder = kInstall) {
    std::string command = program + " " + options;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    EXPECT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder, &startup,
                               &process))
        << command;
    if (!process.hProcess) return ~0u;
    EXPECT_EQ(WaitForSingleObject(process.hProcess, timeout_ms), WAIT_OBJECT_0) << command;
    DWORD code = ~0u;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
  }

  // The dispatcher stand-in's calls, one a line.
  static std::string HubCalls() { return ReadText(platform::StateFolder() / "hubprobe.log"); }
  // Message boxes of every process: "caption|text" a line.
  static std::string Boxes() {
    std::istringstream log(ReadText(platform::StateFolder() / "messagebox.log"));
    std::string out;
    for (std::string line; std::getline(log, line);) {
      auto caption = line.find("caption=");
      auto text = line.find("\ttext=");
      if (caption == std::string::npos || text == std::string::npos) continue;
      out += line.substr(caption + 8, text - caption - 8) + "|" + line.substr(text + 6) + "\n";
    }
    return out;
  }
  static std::string PortLibraryCalls() { return ReadText(platform::StateFolder() / "klapi-calls.log"); }
  static void ForgetLogs() {
    for (const char* log : {"hubprobe.log", "messagebox.log", "klapi-calls.log"})
      std::filesystem::remove(platform::StateFolder() / log);
  }

  // One run of a program with options and the installer's flag: the
  // dispatcher calls it makes, no box, and whether it asked for the device ID.
  struct OptionCase {
    const char* what;
    const char* options;
    DWORD common_flag;
    const char* calls;
    bool device_id_asked;
  };
  static void ExpectOptionCase(const std::string& program, const OptionCase& c) {
    ForgetLogs();
    SetCommonFlag(c.common_flag);
    EXPECT_EQ(Run(program, c.options), 0u) << c.what;
    EXPECT_EQ(HubCalls(), c.calls) << c.what;
    EXPECT_EQ(Boxes(), "") << c.what;
    EXPECT_EQ(PortLibraryCalls().find("KLGetDeviceID") != std::string::npos, c.device_id_asked) << c.what;
  }

  platform::testing::ScopedMachineRoot root_;
};

}  // namespace status::program_testing
