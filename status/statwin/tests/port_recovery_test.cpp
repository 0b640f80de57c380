// Port recovery: the request router's routes, the setup program started
// with its command line, and what its result word (or its silence) leaves.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "dialog/port_recovery.h"
#include "dialog/resource_text.h"
#include "dialog/setup_command.h"
#include "platform/access_tokens.h"
#include "platform/machine_root.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/spooler/spooler.h"
#include "platform/sync.h"
#include "platform/system_info.h"
#include "polled_window.h"
#include "setup_program.h"

namespace statwin::testing {
namespace {

namespace fs = std::filesystem;
using namespace status_ids;

const std::string kRouterKey = "software\\QUARN\\DAReridiv\\KLRequestRouter";

void SetRoutes(const std::vector<std::string>& routes) {
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kRouterKey.c_str());
  for (std::size_t i = 0; i < routes.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "KLP%02u", static_cast<unsigned>(i % 100));
    SetRegistryText(HKEY_LOCAL_MACHINE, kRouterKey, name, routes[i]);
  }
}

std::string Handle(HWND window) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(window)));
  return text;
}

TEST(SetupCommand, NamesTheDriverAndTheWindowAndRefusesAQuote) {
  EXPECT_EQ(BuildSetupCommandLine("C:\\KLAPI", "Desk Driver", 0x1234ABCD, 1224),
            "C:\\KLAPI\\linkinstall.exe /Act=Ch /AN=\"Desk Driver\" /Ret=WM:1234ABCD;000004C8 /KLP=A:On");
  EXPECT_EQ(BuildSetupCommandLine("C:\\Program Files\\KLAPI", "D", 0x10, 1224),
            "\"C:\\Program Files\\KLAPI\\linkinstall.exe\" /Act=Ch /AN=\"D\" /Ret=WM:00000010;000004C8 /KLP=A:On");
  for (const char* driver : {"Desk\" /Agt=Off \"", "Desk\tDriver", "Desk\nDriver", "Desk\x7f"})
    EXPECT_FALSE(BuildSetupCommandLine("C:\\KLAPI", driver, 1, 1224).has_value()) << driver;
}

class PortRecovery : public PolledWindow {
 public:
  void SetUp() override {
    PolledWindow::SetUp();
    // A printer that does not answer: every poll fails.
    WritePrinterScript("reply = x\nunreachable = yes\n");
    ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::k98));
    SetRegistryText(HKEY_LOCAL_MACHINE, "software\\QUARN\\KLAPIInfo", "InstallDir", "C:\\KLAPI");
    SetRegistryNumber(HKEY_LOCAL_MACHINE, kCommonFlagsKey, "KLAPIRECOVER", 1);
    ASSERT_TRUE(linksetup::testing::PlaceSetupProgram("C:\\KLAPI"));
    SetRoutes({"LPT route", "iplink route"});
  }

  // Runs polls, with real time for the setup program, until the recovery
  // state leaves 1 (or 60 s pass). A word the setup program posted before it
  // ended travels on after its end; when one is expected, no poll runs once
  // the program has ended until the word is in (on the virtual clock the next
  // polls would otherwise come within milliseconds of real time).
  void WaitWhileRunning(CStatusDialog& d, bool word_expected = false) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (d.RecoveryStateNow() == kRecoveryRunning && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      HANDLE setup = d.SetupProcess();
      if (word_expected && setup != nullptr && WaitForSingleObject(setup, 0) == WAIT_OBJECT_0) {
        PumpMessages();
      } else {
        RunFor(1000);
      }
    }
  }
};

TEST_F(PortRecovery, ByRoutesViewAndSystem) {
  struct Case {
    const char* what;
    std::vector<std::string> routes;
    int view;
    int state;  // after the first failed poll (the simple view's: as it opens, before it turns detailed)
    bool started;
    std::vector<UINT> boxes;
  } const cases[] = {
      {"routes complete: nothing to repair", {"LPT1", "iplink", "IPX"}, 2, kRecoveryNothingToDo, false, {}},
      {"the simple view only tells", {"LPT1", "iplink"}, 1, kRecoveryGivenUp, false, {1228}},
      {"the detailed view starts the setup program", {"LPT1", "iplink"}, 2, kRecoveryRunning, true, {}},
  };
  UseResources(Load("C:\\WINDOWS\\SYSTEM\\modelres.DLL"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetRoutes(c.routes);
    linksetup::testing::WriteSetupScript("[linksetup]\nanswer = never\n");
    fs::remove(platform::StateFolder() / "linksetup.log");
    boxes_.clear();
    std::string handle;
    Open(c.view, [&](CStatusDialog& d) {
      handle = Handle(d.m_hWnd);
      if (c.view == 1) {
        // Without a job the simple view turns detailed at 400 ms: the attempt is made as it opens.
        d.StartPortRecovery();
      } else {
        RunFor(500);
      }
      EXPECT_EQ(d.RecoveryStateNow(), c.state);
      if (c.started) WaitWhileRunning(d);
    });
    std::vector<std::string> expected;
    for (UINT id : c.boxes) expected.push_back(ResourceText(id));
    EXPECT_EQ(boxes_, expected);
    const std::string log = linksetup::testing::SetupLog();
    if (c.started) {
      EXPECT_EQ(log, "C:\\KLAPI\\linkinstall.exe /Act=Ch /AN=\"Desk Driver\" /Ret=WM:" + handle +
                         ";000004C8 /KLP=A:On\n");
    } else {
      EXPECT_EQ(log, "");
    }
  }
}

// What the setup program's word, or its silence, leaves: each ends the
// attempt for this window, and polling goes on. The setup program posts to
// the window: a process's windows live in the machine root they were first
// made in, so this suite runs in a process of its own.
class PortRecoveryResult : public PortRecovery {};

TEST_F(PortRecoveryResult, TheResultWordOrItsAbsence) {
  struct Case {
    const char* what;
    std::string script;
    std::vector<UINT> boxes;
    int state;
  } const cases[] = {
      {"a restart is needed: 1233 only", "result = 0x200001\n", {1233}, kRecoveryGivenUp},
      {"files not replaced and another failure: 1234", "result = 0x80400\n", {1234}, kRecoveryGivenUp},
      {"success with the routes now complete", "result = 0x1\nroutes = IPX\n", {1229}, kRecoveryNothingToDo},
      {"success with routes still missing gives up", "result = 0x1\n", {1229}, kRecoveryGivenUp},
      {"a setup program that ends without a word", "answer = exit\n", {}, kRecoveryGivenUp},
  };
  UseResources(Load("C:\\WINDOWS\\SYSTEM\\modelres.DLL"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetRoutes({"LPT1", "iplink"});
    linksetup::testing::WriteSetupScript("[linksetup]\n" + c.script);
    boxes_.clear();
    Open(2, [&](CStatusDialog& d) {
      RunFor(500);
      // Under load the setup program may already have answered: the boxes
      // below show that the attempt was made.
      const int first = d.RecoveryStateNow();
      ASSERT_TRUE(first == kRecoveryRunning || first == c.state) << first;
      WaitWhileRunning(d, !c.boxes.empty());
      EXPECT_EQ(d.RecoveryStateNow(), c.state);
      const int asked = Calls("KLGetDeviceID");
      RunFor(10000);
      EXPECT_GT(Calls("KLGetDeviceID"), asked) << "polling goes on";
      EXPECT_EQ(d.RecoveryStateNow(), c.state) << "no second attempt";
    });
    std::vector<std::string> expected;
    for (UINT id : c.boxes) expected.push_back(ResourceText(id));
    EXPECT_EQ(boxes_, expected) << linksetup::testing::SetupLog();
  }
}

// A success word while the routes are still missing leaves nothing to wait
// for: the window gives up at once instead of stopping its polls for good.
TEST_F(PortRecoveryResult, ASuccessThatLeftRoutesMissingGivesUpAtOnce) {
  linksetup::testing::WriteSetupScript("[linksetup]\nanswer = never\ndelay = 3000\n");
  Open(2, [&](CStatusDialog& d) {
    RunFor(500);
    ASSERT_EQ(d.RecoveryStateNow(), kRecoveryRunning) << "the setup program runs for three seconds";
    SendMessageA(d.m_hWnd, WM_IVG_FIXRESULT, 0, 0x1);
    EXPECT_EQ(d.RecoveryStateNow(), kRecoveryGivenUp);
    const int asked = Calls("KLGetDeviceID");
    RunFor(10000);
    EXPECT_GT(Calls("KLGetDeviceID"), asked) << "polling goes on";
  });
}

// The setup program killed while it works: the next poll finds it ended
// without a word, the window gives up on the port and polls on, silently.
TEST_F(PortRecoveryResult, ASetupProgramKilledMidwayGivesUpAndPollingGoesOn) {
  linksetup::testing::WriteSetupScript("[linksetup]\nanswer = post\nresult = 0x1\ndelay = 30000\n");
  fs::remove(platform::StateFolder() / "linksetup.log");
  boxes_.clear();
  Open(2, [&](CStatusDialog& d) {
    RunFor(500);
    ASSERT_EQ(d.RecoveryStateNow(), kRecoveryRunning);
    ASSERT_NE(d.SetupProcess(), nullptr);
    // Its command line logged: it is running, not still starting.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (linksetup::testing::SetupLog().empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(linksetup::testing::SetupLog().empty()) << "the setup program never started";
    ASSERT_TRUE(TerminateProcess(d.SetupProcess(), 9));
    WaitWhileRunning(d);
    EXPECT_EQ(d.RecoveryStateNow(), kRecoveryGivenUp);
    const int asked = Calls("KLGetDeviceID");
    RunFor(10000);
    EXPECT_GT(Calls("KLGetDeviceID"), asked) << "polling goes on";
    EXPECT_EQ(d.RecoveryStateNow(), kRecoveryGivenUp) << "no second attempt";
  });
  EXPECT_TRUE(boxes_.empty());
}

// A driver name that would end the quoted name and add switches: nothing starts.
TEST_F(PortRecovery, ADriverNameWithAQuoteStartsNothing) {
  PRINTER_INFO_2A info{};
  info.pPrinterName = const_cast<LPSTR>("Quoted Inkjet");
  info.pPortName = const_cast<LPSTR>("LPT2:");
  info.pDriverName = const_cast<LPSTR>("Desk\" /Agt=Off /X=\"");
  info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
  HANDLE printer = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  ASSERT_NE(printer, nullptr);
  ClosePrinter(printer);
  SetRegistryText(HKEY_LOCAL_MACHINE, std::string("software\\QUARN\\IVG3\\Driver\\") + info.pDriverName, "InstallPath",
                  "C:\\WINDOWS\\SYSTEM");
  fs::remove(platform::StateFolder() / "linksetup.log");
  printer_name_ = "Quoted Inkjet";
  Open(2, [&](CStatusDialog& d) {
    RunFor(500);
    EXPECT_EQ(d.RecoveryStateNow(), kRecoveryGivenUp);
  });
  EXPECT_EQ(linksetup::testing::SetupLog(), "");
}

// The installation messages come once per window however many polls fail,
// and never in the progress view, which tries no recovery either.
TEST_F(PortRecovery, InstallationMessagesOncePerWindowAndNeverInTheProgressView) {
  SetRegistryNumber(HKEY_LOCAL_MACHINE, kCommonFlagsKey, "RST_FREPLACE", 1);
  SetRegistryNumber(HKEY_LOCAL_MACHINE, kCommonFlagsKey, "ERR_KLAPIINUSE", 1);
  SetRegistryNumber(HKEY_LOCAL_MACHINE, kCommonFlagsKey, "KLAPIRECOVER", 0);
  Open(2, [&](CStatusDialog& d) {
    RunFor(500 + 5 * 10000);
    EXPECT_EQ(d.RecoveryStateNow(), kRecoveryGivenUp) << "KLAPIRECOVER 0";
  });
  UseResources(Load("C:\\WINDOWS\\SYSTEM\\modelres.DLL"));
  EXPECT_EQ(boxes_, (std::vector<std::string>{ResourceText(1233), ResourceText(1234)}));
  boxes_.clear();
  // A failure the user is not notified of keeps the progress view as it is.
  {
    std::ifstream in(root_.path() / "drive_c" / "IVG3" / "desk.ini");
    std::stringstream text;
    text << in.rdbuf();
    std::string profile = text.str();
    profile.replace(profile.find("ITEM011=1"), 9, "ITEM011=0");
    std::ofstream(root_.path() / "drive_c" / "IVG3" / "desk.ini", std::ios::trunc) << profile;
  }
  const DWORD job = HoldJob();
  ASSERT_NE(job, 0u);
  Open(
      3,
      [&](CStatusDialog& d) {
        RunFor(500 + 2 * 10000);
        EXPECT_EQ(d.View(), 3);
        EXPECT_EQ(d.RecoveryStateNow(), kRecoveryNone);
      },
      kPolledPort, static_cast<int>(job));
  EXPECT_TRUE(boxes_.empty());
}

// On Windows NT only an administrator may repair the stack. The account is
// settled when the process first asks, so this suite runs in its own process.
class PortRecoveryWithoutAdministrator : public PortRecovery {};

TEST_F(PortRecoveryWithoutAdministrator, OnNtAUserWhoIsNoAdministratorIsToldAndNothingStarts) {
  ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::kNt4));
  ASSERT_TRUE(platform::SetMachineUserAdministrator(false));
  if (IsUserAdmin()) GTEST_SKIP() << "this process settled its account as an administrator already";
  fs::remove(platform::StateFolder() / "linksetup.log");
  Open(2, [&](CStatusDialog& d) {
    RunFor(500);
    EXPECT_EQ(d.RecoveryStateNow(), kRecoveryGivenUp);
  });
  UseResources(Load("C:\\WINDOWS\\SYSTEM\\modelres.DLL"));
  EXPECT_EQ(boxes_, std::vector<std::string>{ResourceText(1235)});
  EXPECT_EQ(linksetup::testing::SetupLog(), "");
}

}  // namespace
}  // namespace statwin::testing
