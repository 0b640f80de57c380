// A machine root with a setup package written by klapipack, and whole runs
// of linkinstall.exe from it: the word from the setup log, the log itself.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "klapipack.h"
#include "platform/last_error.h"
#include "platform/processes.h"
#include "platform/sync.h"
#include "platform/system_info.h"
#include "platform/access_tokens.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "tests/log_reading.h"

namespace linkinstall::testing {

constexpr const char* kPackageDir = "C:\\KLSETUP";
constexpr const char* kInstallDir = "C:\\Program Files\\Common Files\\QUARN\\KLAPI";
constexpr const char* kRunLog = "C:\\setup.log";

struct SetupRun {
  DWORD exit_code = 0xFFFFFFFF;
  DWORD word = 0xFFFFFFFF;  // none when the log has no result
  std::string log;
  DWORD start_error = 0;  // CreateProcess's error when the run did not start
  bool ended = false;     // within the wait
};

// The word of the setup log's last "lParam is" line.
inline DWORD WordOfLog(const std::string& log) {
  const size_t at = log.rfind("\tlParam is\t");
  if (at == std::string::npos) return 0xFFFFFFFF;
  unsigned word = 0;
  return std::sscanf(log.c_str() + at + 11, "%8x", &word) == 1 ? word : 0xFFFFFFFF;
}

// Runs "<folder>\linkinstall.exe <switches> /Log="C:\setup.log"" in that
// folder and waits for it.
inline SetupRun RunSetupFrom(const std::string& folder, const std::string& switches) {
  std::string line = "\"" + folder + "\\linkinstall.exe\" " + switches + " /Log=\"" + kRunLog + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  SetupRun run;
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup, &process)) {
    run.start_error = GetLastError();
    return run;
  }
  run.ended = WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0;
  if (run.ended) GetExitCodeProcess(process.hProcess, &run.exit_code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  run.log = ReadMachineFile(kRunLog);
  run.word = WordOfLog(run.log);
  return run;
}

struct PackageFixture {
  platform::testing::ScopedMachineRoot root;

  explicit PackageFixture(platform::WindowsVersion version = platform::WindowsVersion::kNt4, bool admin = true) {
    platform::SetMachineWindowsVersion(version);
    platform::SetMachineUserAdministrator(admin);
    platform::testing::InstallBuiltModules();
  }

  // Writes the package; false (with the reason traced) when it cannot.
  bool Write(const klapipack::Package& package = klapipack::DefaultPackage()) {
    std::string error;
    const bool written = klapipack::WritePackage(kPackageDir, package, platform::testing::ModuleBuildFolder(), error);
    EXPECT_TRUE(written) << error;
    return written;
  }

  SetupRun Run(const std::string& switches) { return RunSetupFrom(kPackageDir, switches); }
};

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace linkinstall::testing
