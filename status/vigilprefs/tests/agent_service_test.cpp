// The agent box: switching the agent on or off on OK and progserver following
// it on Windows NT, the box of a user without administrator rights, an
// up-to-date progserver left alone, and NWLINK keeping the agent off on
// Windows 95 and 98. progserver here is the recorder: no service ever runs.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/registry/registry.h"
#include "platform/access_tokens.h"
#include "platform/machine_root.h"
#include "platform/message_box.h"
#include "platform/path_mapping.h"
#include "platform/services/services.h"
#include "platform/system_info.h"
#include "platform/testing/installed_modules.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/messages.h"
#include "platform/ui/scripted_user.h"
#include "platform/ui/window.h"
#include "prefs_fixture.h"
#include "statusfix.h"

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
  void TearDown() override {
    // The service these tests may add is never started; it goes with the test.
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (manager != nullptr) {
      SC_HANDLE service = OpenServiceA(manager, "AGPPE_XE_PVJ_64", SERVICE_ALL_ACCESS);
      if (service != nullptr) {
        SERVICE_STATUS status{};
        ControlService(service, SERVICE_CONTROL_STOP, &status);
        DeleteService(service);
        CloseServiceHandle(service);
      }
      CloseServiceHandle(manager);
    }
    PrefsTest::TearDown();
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
  // Makes progserver's copy in the system folder, not older than its source.
  static void CopyUpToDateProgServer() {
    std::filesystem::copy_file(Host(kProgServerSource), Host(kProgServerTarget));
    std::filesystem::last_write_time(Host(kProgServerTarget), std::filesystem::last_write_time(Host(kProgServerSource)) +
                                                                   std::chrono::hours(1));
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
  CopyUpToDateProgServer();
  EXPECT_EQ(Run([](HWND) {}), 1);
  EXPECT_TRUE(Started(0).empty());
}

TEST_F(AgentService, OnWindows98NwlinkKeepsTheAgentOff) {
  ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::k98));
  std::string error;
  ASSERT_TRUE(statusfix::SetNwlink(true, error)) << error;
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

TEST_F(AgentService, OnWindowsNtOkSwitchesTheAgentAndProgServerFollowsIt) {
  ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::k2000));
  struct Case {
    const char* what;
    bool installed_at_start;
    bool service_exists;
    const char* setup_switch;  // linksetup's /Agt=
    const char* progserver;    // progserver's options
    bool copied;               // the source copied over the system folder's progserver
  } const cases[] = {
      {"switched on without the service: the agent on, progserver copied and installed", false, false, "On", "/IS",
       true},
      {"switched off with the service: the agent off, progserver removed", true, true, "Off", "/R", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(platform::StateFolder() / "recorder.log");
    std::filesystem::remove(Host(kProgServerTarget));
    Registry(HKEY_LOCAL_MACHINE, "software\\QUARN\\DAReridiv", FALSE, KEY_ALL_ACCESS).DeleteKey("Wardex");
    if (c.installed_at_start) InstallAgent();
    if (c.service_exists) {
      if (!AddProgServerService()) GTEST_SKIP() << "the service manager takes no service here";
      // Up to date: opening the dialog leaves it alone, so only OK starts anything.
      CopyUpToDateProgServer();
    }
    EXPECT_EQ(Run([](HWND dialog) {
                platform::ui::ClickControl(dialog, 208);
                Settle();
                ClickOk(dialog);
              }),
              0);
    // The setup program, progserver and trayvigil.
    const auto setup = StartsOf("C:\\KLAPI\\linksetup.exe ", 3);
    ASSERT_EQ(setup.size(), 1u);
    EXPECT_NE(setup[0].find(std::string("/Agt=") + c.setup_switch), std::string::npos) << setup[0];
    EXPECT_EQ(StartsOf(std::string(kProgServerTarget) + " ", 3), std::vector<std::string>{c.progserver});
    if (c.copied) {
      EXPECT_EQ(std::filesystem::file_size(Host(kProgServerTarget)), std::filesystem::file_size(Host(kProgServerSource)));
    }
  }
}

TEST_F(AgentService, WithoutAdministratorRightsTheAgentBoxIsDisabledAndProgServerStillFollowsTheAgent) {
  ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::k2000));
  ASSERT_TRUE(platform::SetMachineUserAdministrator(false));
  ASSERT_FALSE(platform::ProcessToken().IsAdministrator());
  InstallAgent();
  bool enabled = true, checked = false;
  EXPECT_EQ(Run([&](HWND dialog) {
              enabled = IsWindowEnabled(GetDlgItem(dialog, 208)) != FALSE;
              checked = IsDlgButtonChecked(dialog, 208) == BST_CHECKED;
              // A click on the disabled box changes nothing.
              platform::ui::ClickControl(dialog, 208);
              Settle();
              ClickOk(dialog);
            }),
            0);
  EXPECT_FALSE(enabled);
  EXPECT_TRUE(checked) << "the box still shows the installed agent";
  // The agent is installed and the service is not: opening installs progserver.
  EXPECT_EQ(StartsOf(std::string(kProgServerTarget) + " ", 2), std::vector<std::string>{"/IS"});
  // Every program was created before the dialog ended; give their logs a moment.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(StartsOf("C:\\KLAPI\\linksetup.exe ", 2).empty()) << "the agent stays as it was";
}

TEST_F(AgentService, ASetupProgramThatNeverAnswersLeavesTheDialogUsable) {
  // Windows 98 with NWLINK: opening switches the installed agent off through
  // the real setup program's stand-in, told never to post its result.
  ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::k98));
  std::string error;
  ASSERT_TRUE(statusfix::SetNwlink(true, error)) << error;
  InstallAgent();
  const auto setup = Host("C:\\KLAPI\\linksetup.exe");
  std::filesystem::remove(setup);
  std::filesystem::create_symlink(platform::testing::ModuleBuildFolder() / "linksetup", setup);
  std::filesystem::create_directories(platform::StateFolder());
  std::ofstream(platform::StateFolder() / "linksetup.ini") << "[linksetup]\nanswer = never\n";
  platform::ClearMessageBoxLog();
  bool setup_ran = false, agent_gone = false;
  std::string state_after_click;
  EXPECT_EQ(Run([&](HWND dialog) {
              // The setup program does its work and ends without a word.
              for (int waited = 0; waited < 1000 && !agent_gone; ++waited) {
                Settle();
                agent_gone = !Registry(HKEY_LOCAL_MACHINE, "software\\QUARN\\DAReridiv\\Wardex").IsOpen();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
              std::ifstream log(platform::StateFolder() / "linksetup.log");
              std::string line;
              setup_ran = std::getline(log, line) && line.find("/Agt=Off") != std::string::npos;
              // The dialog still answers the user.
              const HWND list = GetDlgItem(dialog, 200);
              RECT row{};
              row.left = LVIR_LABEL;
              SendMessageA(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
              ClickAt(list, POINT{row.left + 4, (row.top + row.bottom) / 2});
              char text[16] = {};
              LVITEMA item{};
              item.iSubItem = 1;
              item.pszText = text;
              item.cchTextMax = sizeof text;
              SendMessageA(list, LVM_GETITEMTEXTA, 0, reinterpret_cast<LPARAM>(&item));
              state_after_click = text;
              ClickOk(dialog);
            }),
            0);
  EXPECT_TRUE(setup_ran);
  EXPECT_TRUE(agent_gone);
  EXPECT_EQ(state_after_click, "On");
  // Only the NWLINK notice: no result ever came, so no failure is shown.
  EXPECT_EQ(Boxes().size(), 1u);
}

}  // namespace
}  // namespace vigilprefs::testing
