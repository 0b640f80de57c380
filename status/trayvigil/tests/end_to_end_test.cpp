// The status programs together, each case in its own machine root: the icon
// started at log-on opens the real status window (vigilshow, vigilhub,
// statwin) on a double click, raises it on the next, and vigilctl /U closes
// what other processes hold open.
#include <chrono>
#include <thread>

#include "platform/directories.h"
#include "platform/testing/background_program.h"
#include "platform/ui/messages.h"
#include "platform/ui/shell.h"
#include "platform/ui/window.h"
#include "status/common/command_options.h"
#include "status/common/window_table.h"
#include "real_components.h"
#include "status_program_fixture.h"

namespace status::program_testing {
namespace {

constexpr const char* kDesk = kDeskPrinter;
constexpr const char* kTitle = kDeskTitle;

// Each test gets a fresh root_, built before SetUp and destroyed after TearDown, so TearDown has
// to end the programs while their machine root still exists.
class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(InstallRealStatusComponents(error)) << error;
  }
  void TearDown() override {
    // Icons go first, so that no tray is left to open another status window.
    for (const auto& icon : platform::ui::ListTrayIcons()) PostMessageA(icon.owner, WM_CLOSE, 0, 0);
    // Several windows may share the title and a close takes time, so the search is repeated every
    // 50 ms. It gives up after 101 rounds, about five seconds, and a stuck window cannot hang the
    // run.
    for (HWND window = FindWindowA(nullptr, kTitle); window; window = FindWindowA(nullptr, kTitle)) {
      PostMessageA(window, WM_CLOSE, 0, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (++closing_rounds_ > 100) break;
    }
  }
  static HWND WaitForWindow(const char* title, int timeout_ms = 10000) {
    // Counts only the sleeps, so the default means 1000 looks and the real wait can be somewhat
    // longer.
    for (int waited = 0; waited < timeout_ms; waited += 10) {
      if (HWND window = FindWindowA(nullptr, title)) return window;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return nullptr;
  }
  static int CountWindows(const char* title) {
    int count = 0;
    // Each search continues behind the window found last, so every top-level window with the title
    // is counted once.
    for (HWND w = FindWindowExA(nullptr, nullptr, nullptr, title); w; w = FindWindowExA(nullptr, w, nullptr, title))
      ++count;
    return count;
  }
  // Returns as soon as there are at least this many icons. After about ten seconds it returns
  // whatever is there, so callers must check the size.
  static std::vector<platform::ui::TrayIcon> WaitForIcons(size_t count) {
    for (int i = 0; i < 1000; ++i) {
      auto icons = platform::ui::ListTrayIcons();
      if (icons.size() >= count) return icons;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return platform::ui::ListTrayIcons();
  }
  static int TempFiles() {
    char temp[260] = {};
    GetTempPathA(sizeof temp, temp);
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(HostPath(temp))) count += entry.exists();
    return count;
  }
  // Reads the slot by trying to register in it. Result 0 means it was free and the probe has just
  // taken it, so the entry is removed at once and 0 is returned; otherwise the holder's handle
  // comes back.
  static DWORD StatusSlot() {
    DWORD existing = 0;
    HANDLE table = nullptr;
    const int result = IvgMapRegisterWindow(kDesk, "LPT1:", kSlotDetailed, 5, existing, table);
    if (result == 0) IvgMapRemoveWindow(table, kDesk, "LPT1:", kSlotDetailed, 0);
    if (table) CloseHandle(table);
    return result == 0 ? 0 : existing;
  }

  platform::testing::ScopedMachineRoot root_;
  int closing_rounds_ = 0;
};

TEST_F(EndToEnd, LogOnIconDoubleClickOpensRaisesAndClosingFreesTheSlot) {
  auto logon = platform::testing::RunProgram(platform::testing::ToolBuildPath("machine"), {"logon"});
  ASSERT_EQ(logon.exit_code, 0) << logon.output;
  auto icons = WaitForIcons(1);
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].tip, kDesk);

  ASSERT_TRUE(platform::ui::ClickTrayIcon(icons[0].owner, 0, WM_LBUTTONDBLCLK));
  HWND window = WaitForWindow(kTitle);
  ASSERT_NE(window, nullptr) << ReadText(platform::StateFolder() / "messagebox.log");
  EXPECT_EQ(TempFiles(), 0) << "vigilshow read and deleted its parameter file";
  // The window can be found before its handle is in the table, so the slot is polled for up to two
  // seconds.
  for (int i = 0; i < 200 && StatusSlot() != platform::ui::HandleValue(window); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(StatusSlot(), platform::ui::HandleValue(window));

  // A second double click raises the window instead of opening another.
  ASSERT_TRUE(platform::ui::ClickTrayIcon(icons[0].owner, 0, WM_LBUTTONDBLCLK));
  // A window that must not appear gives nothing to wait for, hence a fixed pause before counting.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(CountWindows(kTitle), 1);

  PostMessageA(window, WM_CLOSE, 0, 0);
  for (int i = 0; i < 500 && IsWindow(window); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(IsWindow(window));
  // The slot may be freed a little after the window is gone, so it is polled separately.
  for (int i = 0; i < 200 && StatusSlot() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(StatusSlot(), 0u);
  // An empty log shows that no program put up a message box along the way.
  EXPECT_EQ(ReadText(platform::StateFolder() / "messagebox.log"), "");
}

// The window and the icon belong to two different processes, and vigilctl runs as a third, so it
// has to reach both from outside.
TEST_F(EndToEnd, VigilCtlCloseEndsTheWindowAndIconOfOtherProcesses) {
  auto logon = platform::testing::RunProgram(platform::testing::ToolBuildPath("machine"), {"logon"});
  ASSERT_EQ(logon.exit_code, 0) << logon.output;
  auto icons = WaitForIcons(1);
  ASSERT_EQ(icons.size(), 1u);
  ASSERT_TRUE(platform::ui::ClickTrayIcon(icons[0].owner, 0, WM_LBUTTONDBLCLK));
  HWND window = WaitForWindow(kTitle);
  ASSERT_NE(window, nullptr);
  auto control = platform::testing::RunProgram(platform::SystemFolder() / "vigilctl", {"/U"});
  EXPECT_EQ(control.exit_code, 0);
  // Keeps waiting while either one remains, for at most about five seconds.
  for (int i = 0; i < 500 && (IsWindow(window) || !platform::ui::ListTrayIcons().empty()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(IsWindow(window));
  EXPECT_TRUE(platform::ui::ListTrayIcons().empty());
}


TEST_F(EndToEnd, AfterVigilShowWasKilledWithItsWindowOpenTheNextDoubleClickOpensOne) {
  auto logon = platform::testing::RunProgram(platform::testing::ToolBuildPath("machine"), {"logon"});
  ASSERT_EQ(logon.exit_code, 0) << logon.output;
  auto icons = WaitForIcons(1);
  ASSERT_EQ(icons.size(), 1u);
  // vigilshow started as the icon starts it, then killed while its window is open.
  std::string command = "C:\\WINDOWS\\SYSTEM\\vigilshow.EXE /P \"Desk Inkjet\" /O \"LPT1:\" /M \"Desk Model\"";
  // Started directly because the test needs the process handle to kill it; the tray's own Launch
  // closes its handle at once.
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION show{};
  ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &show));
  HWND first = WaitForWindow(kTitle);
  ASSERT_NE(first, nullptr);
  // A terminated process runs none of its closing code, so it cannot clear its slot in the table.
  TerminateProcess(show.hProcess, 9);
  WaitForSingleObject(show.hProcess, 10000);
  CloseHandle(show.hThread);
  CloseHandle(show.hProcess);
  // The old window must be gone first, or the search by title below could find it and pass without
  // a new one.
  for (int i = 0; i < 500 && IsWindow(first); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(IsWindow(first));

  // The dead window's slot is taken over: a new window opens (the time it takes is the dispatcher's).
  ASSERT_TRUE(platform::ui::ClickTrayIcon(icons[0].owner, 0, WM_LBUTTONDBLCLK));
  // Allows 15 seconds instead of the usual ten, because taking over the dead slot costs extra
  // time.
  EXPECT_NE(WaitForWindow(kTitle, 15000), nullptr);
}

}  // namespace
}  // namespace status::program_testing
