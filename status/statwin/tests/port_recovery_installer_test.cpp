// Port recovery through the real setup program: the stack installed from
// its package, a route lost, and the window's repair run by linkinstall.exe
// with the installer library, whose word the window receives.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "dialog/port_recovery.h"
#include "dialog/resource_text.h"
#include "klapipack.h"
#include "platform/last_error.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/sync.h"
#include "platform/system_info.h"
#include "platform/testing/child_process.h"
#include "polled_window.h"

namespace statwin::testing {
namespace {

using namespace status_ids;

const std::string kStackRouterKey = "software\\QUARN\\DAReridiv\\KLRequestRouter";

std::string InstalledRouteValue(const char* name) {
  char text[64] = {};
  DWORD size = sizeof text;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kStackRouterKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
  const LSTATUS status = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? std::string(text) : "<none>";
}

class PortRecoveryThroughTheInstaller : public PolledWindow {
 public:
  void SetUp() override {
    PolledWindow::SetUp();
    // Replaces the idle script that the base SetUp has just written, so it has to come after it.
    // With the printer unreachable the polls fail, and a failed poll is what leads the window to
    // try a recovery.
    WritePrinterScript("reply = x\nunreachable = yes\n");
    ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::k98));
    std::string error;
    ASSERT_TRUE(klapipack::WritePackage("C:\\KLSETUP", klapipack::DefaultPackage(),
                                        platform::testing::ModuleBuildFolder(), error))
        << error;
    // The stack without its agent, installed as a driver's setup would.
    std::string line = "C:\\KLSETUP\\linkinstall.exe /Act=In /KLP=A:On /Agt=Off /AN=\"Desk Driver\"";
    // CreateProcessA takes a writable command line, hence the std::string and its data() rather
    // than a literal.
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, "C:\\KLSETUP", &startup,
                               &process))
        << GetLastError();
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 120000), WAIT_OBJECT_0);
    // Starts as a failure, so an exit code that could not be read does not pass for success.
    DWORD exit_code = 1;
    GetExitCodeProcess(process.hProcess, &exit_code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    ASSERT_EQ(exit_code, 0u);
    // Shows that the route exists before the test removes it; otherwise finding it at the end
    // would prove nothing about the repair.
    ASSERT_EQ(InstalledRouteValue("KLP03"), "IPX");
    // With this value at 0 the window gives up on recovery at its first failed poll.
    SetRegistryNumber(HKEY_LOCAL_MACHINE, kCommonFlagsKey, "KLAPIRECOVER", 1);
  }
};

TEST_F(PortRecoveryThroughTheInstaller, TheInstallerRestoresALostRouteAndTheWindowHearsOfIt) {
  // The IPX provider's route lost.
  HKEY key = nullptr;
  // Only the one value is deleted. The key and the other two routes stay, so the router is
  // incomplete rather than absent.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kStackRouterKey.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  RegDeleteValueA(key, "KLP03");
  RegCloseKey(key);
  UseResources(Load("C:\\WINDOWS\\SYSTEM\\modelres.DLL"));
  Open(2, [&](CStatusDialog& d) {
    RunFor(500);
    ASSERT_EQ(d.RecoveryStateNow(), kRecoveryRunning);
    // The setup program is a real process and needs real time, while the window's polls follow the
    // virtual clock. The deadline is therefore real: each turn sleeps 20 ms and moves the virtual
    // clock 1000 ms, which allows at most about 3000 turns in the 60 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (d.RecoveryStateNow() == kRecoveryRunning && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      RunFor(1000);
    }
    // The word carried SETUP_OK: the routes are complete again.
    EXPECT_EQ(d.RecoveryStateNow(), kRecoveryNothingToDo);
  });
  // Comparing the whole list also rules out a second message or a failure message beside the
  // success text.
  EXPECT_EQ(boxes_, std::vector<std::string>{ResourceText(1229)});
  // The other two routes are checked as well, since a repair that brought back KLP03 but damaged
  // them would not be a restored stack.
  EXPECT_EQ(InstalledRouteValue("KLP03"), "IPX");
  EXPECT_EQ(InstalledRouteValue("KLP01"), "LPT");
  EXPECT_EQ(InstalledRouteValue("KLP02"), "iplink");
}

}  // namespace
}  // namespace statwin::testing
