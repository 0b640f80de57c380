// linksetup as the status window and the preferences start it: a real
// process that reads its switches and script, changes the stack's registry
// and posts its result word to a window of this process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/registry/registry.h"
#include "platform/clock.h"
#include "platform/handle_table.h"
#include "platform/last_error.h"
#include "platform/processes.h"
#include "platform/sync.h"
#include "platform/system_info.h"
#include "platform/threads.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "platform/ui/user.h"
#include "setup_program.h"
#include "stack_registry.h"

namespace linksetup {
namespace {

constexpr const char* kInstallDir = "C:\\Program Files\\QUARN\\KLAPI";
constexpr const char* kReceiverClass = "SetupResultReceiver";
// The 4C8 of the tests' /Ret= switches in decimal: 4 * 256 + 12 * 16 + 8 = 1224.
constexpr UINT kFixResult = 1224;
// Hexadecimal 40A: 4 * 256 + 10 = 1034.
constexpr UINT kAgentResult = 1034;

struct Received {
  UINT message;
  LPARAM word;
};
// Global because the window procedure has no fixture to reach; SetUp empties it for each test.
std::vector<Received> received;

LRESULT CALLBACK ReceiverProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kFixResult || message == kAgentResult) {
    received.push_back({message, lparam});
    // The routes must be in place when the word arrives.
    Registry router(HKEY_LOCAL_MACHINE, kRouterKey);
    // Folds the registry's state on arrival into a bit that the scripted words leave clear: 0x1 is
    // kept as 0x10000001 when KLP03 is IPX, so one comparison checks both the word and the order
    // of the work.
    received.back().word |= router.GetString("KLP03", "") == "IPX" ? 0x10000000 : 0;
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

class LinkSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    // The suite shares one machine root, so keys left by the test before must go first; several
    // checks count on keys being absent.
    Registry(HKEY_LOCAL_MACHINE, "software", FALSE, KEY_ALL_ACCESS).DeleteKey("QUARN");
    platform::testing::InstallBuiltModules();
    ASSERT_TRUE(testing::PlaceSetupProgram(kInstallDir));
    ASSERT_TRUE(testing::WriteSetupScript(""));
    // Registered once per process: RegisterClassA returns 0 for a class name already taken, which
    // would fail the SetUp of the second test.
    static const ATOM registered = [] {
      WNDCLASSA receiver{0, ReceiverProcedure, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, kReceiverClass};
      return RegisterClassA(&receiver);
    }();
    ASSERT_NE(registered, 0);
    window_ = CreateWindowExA(0, kReceiverClass, "receiver", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    received.clear();
  }
  void TearDown() override {
    // SetUp may have stopped at a failed assertion before the window was made.
    if (window_) DestroyWindow(window_);
  }

  // The caller's format picks the spelling, padded "%08X" or bare "%x"; eight digits and the
  // closing null fit in the 16 characters.
  std::string WindowHex(const char* format) const {
    char text[16];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(platform::ui::HandleValue(window_)));
    return text;
  }

  // Runs the setup program with these switches to its end (at most ten
  // seconds) and then takes what it posted; its exit code.
  int Run(const std::string& switches) {
    // The quotes keep the blank in the folder's name from ending the program's name early.
    std::string line = std::string("\"") + kInstallDir + "\\linkinstall.exe\" " + switches;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
      ADD_FAILURE() << "cannot start " << line << ": " << GetLastError();
      return -1;
    }
    CloseHandle(process.hThread);
    DWORD code = STILL_ACTIVE;
    // Up to 1000 waits of 10 ms, with the queue pumped in between so that a word can be handled
    // while the program still runs. On a timeout `code` stays STILL_ACTIVE and the result is -1.
    for (int i = 0; i < 1000 && code == STILL_ACTIVE; ++i) {
      if (WaitForSingleObject(process.hProcess, 10) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &code);
      Pump();
    }
    CloseHandle(process.hProcess);
    // A post made just before the end may still be on its way.
    for (int i = 0; i < 20; ++i) {
      Sleep(10);
      Pump();
    }
    return code == STILL_ACTIVE ? -1 : static_cast<int>(code);
  }

  // The null window takes messages for any window of this thread; dispatching them is what lets
  // ReceiverProcedure fill `received`.
  static void Pump() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  }

  // One machine root for the suite: this process's windows stay in the root
  // they were first made in.
  static void SetUpTestSuite() { root_ = new platform::testing::ScopedMachineRoot(); }
  static void TearDownTestSuite() {
    delete root_;
    root_ = nullptr;
  }
  static inline platform::testing::ScopedMachineRoot* root_ = nullptr;
  HWND window_ = nullptr;
};

// Each case starts from two routes and compares the word together with the route seen on arrival.
// The last case expects no word: the program still exits with 0 and adds its route, but posts
// nothing.
TEST_F(LinkSetup, PostsTheScriptedWordAfterAddingTheRoutes) {
  struct Case {
    const char* script;
    std::optional<LPARAM> word;  // with 0x10000000 when IPX was KLP03 on arrival
  } const cases[] = {
      {"[linksetup]\nresult = 0x1\nroutes = IPX\n", 0x10000001},
      {"[linksetup]\nresult = 0x200001\ndelay = 200\n", 0x200001},
      {"[linksetup]\nresult = 0x80400\n", 0x80400},
      {"", 0x1},
      {"[linksetup]\nanswer = never\nroutes = IPX\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    {
      Registry stack(HKEY_LOCAL_MACHINE, "software\\QUARN\\DAReridiv", TRUE);
      // Drops the KLP03 of the case before; left in place, it would add 0x10000000 to a word whose
      // script adds no route.
      stack.DeleteKey("KLRequestRouter");
      Registry router(HKEY_LOCAL_MACHINE, kRouterKey, TRUE);
      // With KLP01 and KLP02 taken, an added route lands in KLP03, the name the receiver looks at.
      router.SetString("KLP01", "LPT");
      router.SetString("KLP02", "iplink");
    }
    ASSERT_TRUE(testing::WriteSetupScript(c.script));
    received.clear();
    // The quoted value holds blanks and has to stay one token; the message is written with leading
    // zeros.
    const std::string switches =
        "/Act=Ch /AN=\"QUARN Model-X Driver\" /Ret=WM:" + WindowHex("%08X") + ";000004C8 /KLP=A:On";
    EXPECT_EQ(Run(switches), 0);
    if (c.word) {
      ASSERT_EQ(received.size(), 1u);
      EXPECT_EQ(received[0].message, kFixResult);
      EXPECT_EQ(received[0].word, *c.word);
    } else {
      EXPECT_TRUE(received.empty());
    }
    EXPECT_NE(testing::SetupLog().find("linkinstall.exe\" " + switches + "\n"), std::string::npos);
  }
  // "never" did its work all the same; a second run adds no second IPX route.
  EXPECT_EQ(Registry(HKEY_LOCAL_MACHINE, kRouterKey).GetString("KLP03", ""), "IPX");
  // IPX is already in KLP03 and LPT in KLP01, so KLP04 must stay absent.
  ASSERT_TRUE(testing::WriteSetupScript("[linksetup]\nroutes = IPX LPT\n"));
  EXPECT_EQ(Run("/Act=Ch /KLP=A:On"), 0);
  EXPECT_EQ(Registry(HKEY_LOCAL_MACHINE, kRouterKey).GetString("KLP04", "none"), "none");
}

// The script also asks for a route and a long delay, and the switches for the agent and a word;
// "answer = exit" has to win over them. Run gives up after about ten seconds with -1, so 0 shows
// that the program ended by itself.
TEST_F(LinkSetup, EndsAtOnceWithoutDoingAnything) {
  ASSERT_TRUE(testing::WriteSetupScript("[linksetup]\nanswer = exit\nroutes = IPX\ndelay = 60000\n"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run("/Act=Ch /Agt=On /Ret=WM:" + WindowHex("%08X") + ";4C8"), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_TRUE(received.empty());
  EXPECT_FALSE(Registry(HKEY_LOCAL_MACHINE, kRouterKey).IsOpen());
  EXPECT_FALSE(Registry(HKEY_LOCAL_MACHINE, kAgentKey).IsOpen());
  // The command line is logged even when nothing else is done.
  EXPECT_NE(testing::SetupLog().find("/Agt=On"), std::string::npos);
}

TEST_F(LinkSetup, SwitchesTheAgentOnAndOffAsThePreferencesAsk) {
  // The agent's path checked below is this folder with "\wardexnt.exe" added.
  Registry(HKEY_LOCAL_MACHINE, "software\\QUARN\\KLAPIInfo", TRUE).SetString("InstallDir", kInstallDir);
  // Ends in "/Agt=" so that each run appends its own state; 40a is kAgentResult in lower case.
  const std::string ret = " /Ret=WM:" + WindowHex("%x") + ";40a /Agt=";
  ASSERT_EQ(Run("/Act=Ch /KLP=A:NC" + ret + "On"), 0) << testing::SetupLog();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].message, kAgentResult);
  // No route is added here, so the word comes without 0x10000000.
  EXPECT_EQ(received[0].word, 0x1);
  {
    Registry agent(HKEY_LOCAL_MACHINE, kAgentKey);
    ASSERT_TRUE(agent.IsOpen());
    EXPECT_EQ(agent.GetString("WardexNTExePath", ""), std::string(kInstallDir) + "\\wardexnt.exe");
    EXPECT_EQ(agent.GetString("WardeNTInternalName", ""), "Wardex");
    EXPECT_EQ(Registry(agent.key(), "Mailslot").GetDword("MailslotMaxLen", 0), 400u);
  }
  ASSERT_EQ(Run("/Act=Ch /KLP=A:NC" + ret + "Off"), 0);
  // Off removes the agent's key, while the stack's own key must survive.
  EXPECT_FALSE(Registry(HKEY_LOCAL_MACHINE, kAgentKey).IsOpen());
  EXPECT_TRUE(Registry(HKEY_LOCAL_MACHINE, "software\\QUARN\\DAReridiv").IsOpen());
  // `received` is not cleared between the runs: one word for On and one for Off.
  EXPECT_EQ(received.size(), 2u);
}

// The first five cases break the switches, the last three the script. In those three "/Agt=On" is
// valid, so the absent agent key shows that the script is checked before the registry is changed.
TEST_F(LinkSetup, BadSwitchesOrScriptsAreReportedAndChangeNothing) {
  struct Case {
    const char* switches;
    const char* script;
    const char* error;
  } const cases[] = {
      {"/Act=Ch /Agt=On /Ret=WM:0001", "", "/Ret=WM:0001"},
      {"/Act=Ch /Agt=On /Ret=WM:;4C8", "", "/Ret=WM:;4C8"},
      {"/Act=Ch /Agt=Yes", "", "/Agt=Yes"},
      {"/Act=Ch /AN=\"open /Agt=On", "", "not made of /switches"},
      {"Act=Ch /Agt=On", "", "not made of /switches"},
      {"/Act=Ch /Agt=On", "[linksetup]\nresult = lots\n", "result = 'lots'"},
      {"/Act=Ch /Agt=On", "[linksetup]\nanswer = maybe\n", "answer = 'maybe'"},
      {"/Act=Ch /Agt=On", "[linksetup]\ndelay = -5\n", "delay = '-5'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.switches);
    ASSERT_TRUE(testing::WriteSetupScript(c.script));
    // Exit code 2 stands for refused input; failures of Run itself give -1.
    EXPECT_EQ(Run(c.switches), 2);
    EXPECT_NE(testing::SetupLog().find(std::string("error: ")), std::string::npos);
    EXPECT_NE(testing::SetupLog().find(c.error), std::string::npos);
    EXPECT_FALSE(Registry(HKEY_LOCAL_MACHINE, kAgentKey).IsOpen());
  }
  EXPECT_TRUE(received.empty());
}

}  // namespace
}  // namespace linksetup
