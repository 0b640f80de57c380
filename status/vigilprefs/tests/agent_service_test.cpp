// The agent box: an up-to-date progserver left alone on Windows NT, and
// NWLINK keeping the agent off on Windows 95 and 98.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "common/registry/registry.h"
#include "platform/access_tokens.h"
#include "platform/machine_root.h"
#include "platform/message_box.h"
#include "platform/path_mapping.h"
#include "platform/services/services.h"
#include "platform/system_info.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/scripted_user.h"
#include "platform/ui/window.h"
#include "prefs_fixture.h"

namespace vigilprefs::testing {
namespace {

constexpr const char* kProgServerSource = "C:\\IVG3\\progserver.EXE";
constexpr const char* kProgServerTarget = "C:\\WINDOWS\\SYSTEM\\progserver.EXE";

std::filesystem::path Host(const char* windows_path) {
  return platform::HostPathFromWindowsPath(windows_path, true).value();
}

class AgentService : public PrefsTest {
 protected:
  void SetUp() override {
    PrefsTest::SetUp();
    // The model's progserver: the recorder, so that its starts are seen.
    std::filesystem::create_directories(Host("C:\\IVG3"));
    std::filesystem::copy_file(platform::testing::TestModuleBuildFolder() / "hubrecorder", Host(kProgServerSource));
    Registry driver(HKEY_LOCAL_MACHINE, (std::string("software\\QUARN\\IVG3\\Driver\\") + kDriver).c_str(), FALSE,
                    KEY_ALL_ACCESS);
    driver.SetString("ProgServer", kProgServerSource);
    // No real job-progress service may start from these tests.
    std::filesystem::remove(platform::SystemFolder() / "progserver");
  }
  static void InstallAgent() {
    Registry(HKEY_LOCAL_MACHINE, "software\\QUARN\\DAReridiv\\Wardex", TRUE, KEY_ALL_ACCESS);
  }
  static bool AddProgServerService() {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (manager == nullptr) return false;
    SC_HANDLE service = CreateServiceA(manager, "AGPPE_XE_PVJ_64", "progserver", SERVICE_ALL_ACCESS,
                                       SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                       kProgServerTarget, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (service != nullptr) CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return service != nullptr;
  }
  // The recorder's lines that name a program, after the programs had time to start.
  static std::vector<std::string> StartsOf(const std::string& program, std::size_t expected) {
    std::vector<std::string> found;
    for (const std::string& line : Started(expected)) {
      if (line.rfind(program, 0) == 0) found.push_back(line.substr(program.size()));
    }
    return found;
  }
};

TEST_F(AgentService, OnWindowsNtAnUpToDateProgServerIsLeftAlone) {
  ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::k2000));
  InstallAgent();
  if (!AddProgServerService()) GTEST_SKIP() << "the service manager takes no service here";
  std::filesystem::copy_file(Host(kProgServerSource), Host(kProgServerTarget));
  std::filesystem::last_write_time(Host(kProgServerTarget),
                                   std::filesystem::last_write_time(Host(kProgServerSource)) + std::chrono::hours(1));
  EXPECT_EQ(Run([](HWND) {}), 1);
  EXPECT_TRUE(Started(0).empty());
}

TEST_F(AgentService, OnWindows98NwlinkKeepsTheAgentOff) {
  ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::k98));
  Registry(HKEY_LOCAL_MACHINE, "Enum\\Network\\NWLINK", TRUE, KEY_ALL_ACCESS);
  InstallAgent();
  platform::ClearMessageBoxLog();
  bool checked_at_opening = true, checked_after_click = true;
  EXPECT_EQ(Run([&](HWND dialog) {
              checked_at_opening = IsDlgButtonChecked(dialog, 208) == BST_CHECKED;
              platform::ui::ClickControl(dialog, 208);
              Settle();
              checked_after_click = IsDlgButtonChecked(dialog, 208) == BST_CHECKED;
            }),
            1);
  EXPECT_FALSE(checked_at_opening);
  EXPECT_FALSE(checked_after_click);
  const std::string nwlink =
      "The printer status program could not be started.|"
      "Other computers cannot ask this printer for its status while NWLINK is installed.";
  EXPECT_EQ(Boxes(), (std::vector<std::string>{nwlink, nwlink}));
  // Installed when the dialog opened: switched off at once.
  const auto switches = StartsOf("C:\\KLAPI\\linksetup.exe ", 1);
  ASSERT_EQ(switches.size(), 1u);
  EXPECT_NE(switches[0].find("/Agt=Off"), std::string::npos) << switches[0];
}

}  // namespace
}  // namespace vigilprefs::testing
