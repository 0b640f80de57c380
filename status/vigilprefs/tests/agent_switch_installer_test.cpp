// The agent switched off through the real setup program: on Windows 98 with
// NWLINK the dialog switches an installed agent off as it opens, and the
// installer's word comes back to it while it is open.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/registry/registry.h"
#include "klapipack.h"
#include "platform/last_error.h"
#include "platform/processes.h"
#include "platform/profile.h"
#include "platform/sync.h"
#include "platform/system_info.h"
#include "platform/testing/child_process.h"
#include "prefs_fixture.h"

namespace vigilprefs::testing {
namespace {

constexpr const char* kStackAgentKey = "SOFTWARE\\QUARN\\DAReridiv\\Wardex";

bool RunInstallerFromPackage(const std::string& switches) {
  std::string line = "C:\\KLSETUP\\linkinstall.exe " + switches;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, "C:\\KLSETUP", &startup, &process))
    return false;
  const bool ended = WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0;
  DWORD exit_code = 1;
  GetExitCodeProcess(process.hProcess, &exit_code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return ended && exit_code == 0;
}

bool AgentKeyPresent() { return Registry(HKEY_LOCAL_MACHINE, kStackAgentKey).IsOpen() != FALSE; }

class AgentSwitchThroughTheInstaller : public PrefsTest {
 protected:
  void SetUp() override {
    PrefsTest::SetUp();
    ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::k98));
    std::string error;
    ASSERT_TRUE(klapipack::WritePackage("C:\\KLSETUP", klapipack::DefaultPackage(),
                                        platform::testing::ModuleBuildFolder(), error))
        << error;
    ASSERT_TRUE(RunInstallerFromPackage("/Act=In /KLP=A:On /Agt=On /AN=\"Pref Driver\""));
    ASSERT_TRUE(AgentKeyPresent());
    // The model names the real setup program, which the installation put in its folder.
    ASSERT_TRUE(WritePrivateProfileStringA(kModel, "KLAPISetup", "linkinstall.exe", "C:\\IVG3\\pref.ini"));
    Registry(HKEY_LOCAL_MACHINE, "Enum\\Network\\NWLINK", TRUE, KEY_ALL_ACCESS);
  }
};

TEST_F(AgentSwitchThroughTheInstaller, TheWordReachesTheOpenDialog) {
  const std::string nwlink =
      "The printer status program could not be started.|"
      "Other computers cannot ask this printer for its status while NWLINK is installed.";
  const struct {
    const char* what;
    bool router_registered;
    bool agent_removed;
    std::vector<std::string> boxes;
  } cases[] = {
      {"the installer switches the agent off", true, true, {nwlink}},
      {"the installer fails without the router's path", false, false,
       {nwlink, "The printer status program could not be started.|The printer was removed."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.router_registered) {
      Registry(HKEY_LOCAL_MACHINE, kStackAgentKey, TRUE, KEY_ALL_ACCESS);
      Registry(HKEY_LOCAL_MACHINE, "Software\\QUARN\\DAReridiv\\KLRequestRouter", FALSE, KEY_ALL_ACCESS)
          .DeleteValue("EXEPath");
    }
    platform::ClearMessageBoxLog();
    Run([&](HWND) {
      // The setup program runs while the dialog stays open; its word comes
      // back as message 1034 once it is done.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      auto done = [&] { return c.agent_removed ? !AgentKeyPresent() : Boxes().size() >= c.boxes.size(); };
      while (!done() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Settle();
      }
      for (int settle = 0; settle < 20; ++settle) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Settle();
      }
    });
    EXPECT_EQ(Boxes(), c.boxes);
    EXPECT_EQ(AgentKeyPresent(), !c.agent_removed);
  }
}

}  // namespace
}  // namespace vigilprefs::testing
