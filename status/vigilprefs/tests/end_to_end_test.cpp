// The preferences opened as a user opens them, each case in its own machine
// root: vigilctl without an option asks vigilhub's IvgSetEnv, which loads
// vigilprefs; the dialog is answered by a UI script, and what confirming it
// gives is the Run value, the autostart file and the running icon.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/handle_table.h"
#include "platform/machine_root.h"
#include "platform/processes.h"
#include "platform/sync.h"
#include "platform/testing/child_process.h"
#include "platform/ui/messages.h"
#include "platform/ui/shell.h"
#include "platform/ui/ui_script.h"
#include "real_components.h"

namespace vigilprefs::testing {
namespace {

using status::program_testing::kDeskPrinter;

// Each test runs vigilctl as a separate process in a fresh machine root, so the results are
// checked from outside: through the registry, the system folder and the list of tray icons.
class PreferencesEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(status::program_testing::InstallRealStatusComponents(error)) << error;
    std::error_code ec;
    // The error code overload keeps a failed link from throwing in SetUp.
    std::filesystem::create_symlink(platform::testing::ModuleBuildFolder() / "vigilprefs.so",
                                    platform::SystemFolder() / "vigilprefs.DLL", ec);
    // The tests compare the Run value with an empty string, so one left by the setup must not
    // remain.
    Registry(HKEY_CURRENT_USER, status::kRunKey, FALSE, KEY_ALL_ACCESS).DeleteValue(kDeskPrinter);
  }
  void TearDown() override {
    unsetenv(platform::ui::kUiScriptVariable);
    // The icons belong to programs that outlive vigilctl. Their windows are asked to close, and
    // the loop gives them about two seconds to go before the machine root is torn down.
    for (const auto& icon : platform::ui::ListTrayIcons()) PostMessageA(icon.owner, WM_CLOSE, 0, 0);
    for (int i = 0; i < 200 && !platform::ui::ListTrayIcons().empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // vigilctl for the printer with the dialog answered by `rule`; its exit code.
  int OpenPreferences(const std::string& rule) {
    const auto script = root_.path() / "prefs.script";
    // The temporary stream closes at the end of this statement, so the script is complete before
    // vigilctl starts.
    std::ofstream(script) << rule << "\n";
    // The child inherits the environment as it is at creation, so the variable is set before
    // CreateProcessA and cleared right after it.
    setenv(platform::ui::kUiScriptVariable, script.c_str(), 1);
    std::string command = "C:\\WINDOWS\\SYSTEM\\vigilctl.EXE /P \"Desk Inkjet\" /O \"LPT1:\" /M \"Desk Model\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const BOOL started =
        CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
    unsetenv(platform::ui::kUiScriptVariable);
    // Tells a failed start apart from an exit code of 0.
    if (!started) return -1;
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 20000), WAIT_OBJECT_0);
    DWORD exit_code = 0;
    GetExitCodeProcess(process.hProcess, &exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(exit_code);
  }
  // A missing value reads as "", which is what the tests expect when the icon is off.
  static std::string RunValue() {
    return Registry(HKEY_CURRENT_USER, status::kRunKey, FALSE, KEY_READ).GetString(kDeskPrinter, "", 1024);
  }
  // Polls for about ten seconds at most and returns the count last seen, so a failed expectation
  // shows the real number.
  static std::size_t WaitForIconCount(std::size_t count) {
    for (int i = 0; i < 1000 && platform::ui::ListTrayIcons().size() != count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return platform::ui::ListTrayIcons().size();
  }
  static std::vector<std::string> AutostartFiles() {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(platform::SystemFolder())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("Q_S", 0) == 0) files.push_back(name);
    }
    return files;
  }

  // Built before SetUp and destroyed after TearDown, so the root still exists while the icons are
  // being closed.
  platform::testing::ScopedMachineRoot root_;
};

TEST_F(PreferencesEndToEnd, ConfirmingTheIconOnGivesAutostartAndIconAndOffTakesThemAway) {
  // The new settings key has the icon off; the script switches it on.
  OpenPreferences("dialog 100: click 206; click 1");
  const auto files = AutostartFiles();
  ASSERT_EQ(files.size(), 1u);
  // The program path holds no blank and so stands unquoted, while the file's path is quoted.
  EXPECT_EQ(RunValue(), "C:\\WINDOWS\\SYSTEM\\trayvigil.EXE /A \"C:\\WINDOWS\\SYSTEM\\" + files[0] + "\"");
  ASSERT_EQ(WaitForIconCount(1), 1u);
  EXPECT_NE(platform::ui::ListTrayIcons()[0].tip.find(kDeskPrinter), std::string::npos);

  // The same script has the opposite effect here: the first run saved the icon as on, so this
  // click switches it off.
  OpenPreferences("dialog 100: click 206; click 1");
  EXPECT_EQ(RunValue(), "");
  EXPECT_TRUE(AutostartFiles().empty());
  EXPECT_EQ(WaitForIconCount(0), 0u);
}

TEST_F(PreferencesEndToEnd, CancellingLeavesEverythingAsItWas) {
  OpenPreferences("dialog 100: click 206; click 2");
  EXPECT_EQ(RunValue(), "");
  EXPECT_TRUE(AutostartFiles().empty());
  // An icon that should not come cannot be waited for, so a late one gets a short time to appear.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(platform::ui::ListTrayIcons().empty());
}

}  // namespace
}  // namespace vigilprefs::testing
