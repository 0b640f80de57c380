// machine logon starts the program of every Run value of the user without
// waiting, says which could not be started, and fails then.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/machine_root.h"
#include "platform/registry.h"
#include "platform/testing/background_program.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "tools/machine/tests/machine_tool_run.h"

namespace machine_tool::testing {
namespace {

// Creates the Run key or opens the existing one, so repeated calls add values side by side. The
// stored size counts the terminating null, as REG_SZ data should. A failed ASSERT here leaves this
// helper but not the calling test.
void SetRunValue(const char* name, const std::string& command) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                           static_cast<DWORD>(command.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// Logon does not wait for what it starts, so the log may appear after the tool has ended; hence
// the wait of up to 10 seconds. A log that cannot be opened reads as an empty string.
std::string StartedLog() {
  platform::testing::WaitForFile(platform::StateFolder() / "cmdprobe.log", 10000);
  std::ifstream in(platform::StateFolder() / "cmdprobe.log");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(MachineLogon, StartsEveryRunValueAndReportsThoseThatCannotStart) {
  platform::testing::ScopedMachineRoot root;
  platform::testing::InstallBuiltModules();
  // This run must come before the first SetRunValue, while the fresh root has no Run values.
  auto nothing = RunMachineTool({"logon"});
  EXPECT_EQ(nothing.exit_code, 0) << "no Run key: nothing to start";
  EXPECT_EQ(nothing.output, "");

  SetRunValue("Probe", "C:\\WINDOWS\\SYSTEM\\cmdprobe.EXE /A \"C:\\WINDOWS\\SYSTEM\\Q_S1.TMP\"");
  // The absent program shares one run with a good one, so the checks below show that a failed
  // start sets the exit code to 1 without keeping Probe from starting.
  SetRunValue("Missing", "C:\\NOWHERE\\absent.EXE /X");
  auto run = RunMachineTool({"logon"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.output.find("cannot start the Run value \"Missing\" (C:\\NOWHERE\\absent.EXE /X): "), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("(error 2)"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("started \"Probe\": C:\\WINDOWS\\SYSTEM\\cmdprobe.EXE"), std::string::npos) << run.output;
  // Comparing the whole log shows that the probe ran once and got its command line unchanged,
  // quotes included.
  EXPECT_EQ(StartedLog(), "cmd: C:\\WINDOWS\\SYSTEM\\cmdprobe.EXE /A \"C:\\WINDOWS\\SYSTEM\\Q_S1.TMP\"\n");

  auto extra = RunMachineTool({"logon", "now"});
  EXPECT_EQ(extra.exit_code, 1);
  EXPECT_NE(extra.output.find("usage: machine logon"), std::string::npos);
}

}  // namespace
}  // namespace machine_tool::testing
