// uictl tray from another process: the icon list and the shell's mouse messages.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/processes.h"
#include "platform/testing/child_process.h"
#include "platform/ui/messages.h"
#include "platform/ui/shell.h"
#include "platform/ui/window.h"

namespace {

// Adds a tray icon from the test process and lets uictl, run as a separate process, list it and
// click it. The window procedure appends the lparam of each callback message, which is the mouse
// message, to g_tray_mouse. The test pumps its own queue to receive them, so recording and
// checking happen on one thread without a lock. The callback number is 1024 + 100 = 1124, the
// value the list must print.
constexpr UINT kTrayCallback = WM_USER + 100;

std::vector<LPARAM> g_tray_mouse;

LRESULT CALLBACK tray_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kTrayCallback) {
    g_tray_mouse.push_back(lparam);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

platform::testing::ProgramRun run_uictl_tray(const std::vector<std::string>& args) {
  auto tool = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "uictl";
  return platform::testing::RunProgram(tool, args);
}

TEST(UictlTray, ADoubleClickFromAnotherProcessReachesTheOwnerAndTheListShowsTheCutTip) {
  platform::testing::ScopedMachineRoot root;
  // The vector is global, so a repeated run in the same process would otherwise start with old
  // entries.
  g_tray_mouse.clear();
  // No icon yet: nothing to click.
  EXPECT_EQ(run_uictl_tray({"tray", "--double-click"}).exit_code, 1);

  WNDCLASSA window_class{0, tray_procedure, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, "TrayIconWClass"};
  RegisterClassA(&window_class);
  HWND window = CreateWindowExA(0, "TrayIconWClass", "IVG3 TrayIcon", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  NOTIFYICONDATAA data{};
  data.cbSize = kNotifyIconDataFirstSize;
  data.hWnd = window;
  // Without NIF_ICON the list shows icon 00000000, and the zeroed structure gives id 0.
  data.uFlags = NIF_MESSAGE | NIF_TIP;
  data.uCallbackMessage = kTrayCallback;
  // The first layout of the structure has 64 bytes for the tip, terminator included, so 63 of
  // these 100 letters remain.
  std::string tip(100, 'n');
  std::strncpy(data.szTip, tip.c_str(), sizeof data.szTip - 1);
  ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &data));

  auto listed = run_uictl_tray({"tray"});
  EXPECT_EQ(listed.exit_code, 0);
  char owner[16];
  std::snprintf(owner, sizeof owner, "%08X", platform::ui::HandleValue(window));
  // The whole output is compared, so a second icon or any additional line would fail too.
  EXPECT_EQ(listed.output, std::string(owner) + " id 0 callback 1124 icon 00000000 pid " +
                               std::to_string(GetCurrentProcessId()) + " \"" + std::string(63, 'n') + "\"\n");

  // No window is named here, which works because the root has exactly one icon.
  EXPECT_EQ(run_uictl_tray({"tray", "--double-click"}).exit_code, 0);
  EXPECT_EQ(run_uictl_tray({"tray", "--right-click", owner, "0"}).exit_code, 0);
  // Posts from another process reach the queue through its endpoint's reader,
  // possibly after the poster has ended: wait for all six, a while at most.
  MSG message;
  // Four messages come from the double click and two from the right click.
  for (int i = 0; i < 5000 && g_tray_mouse.size() < 6; ++i) {
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    if (g_tray_mouse.size() < 6) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(g_tray_mouse, (std::vector<LPARAM>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP,
                                               WM_RBUTTONDOWN, WM_RBUTTONUP}));

  struct Case {
    std::vector<std::string> args;
    int exit_code;
  };
  // Malformed arguments give 2. Id 7 is well formed but matches no icon, which gives 1.
  const Case bad[] = {{{"tray", "--triple-click"}, 2},
                      {{"tray", "--click", "zz"}, 2},
                      {{"tray", "--click", owner, "x"}, 2},
                      {{"tray", "--click", owner, "7"}, 1},
                      {{"tray", "--click", owner, "0", "extra"}, 2}};
  for (const auto& c : bad) EXPECT_EQ(run_uictl_tray(c.args).exit_code, c.exit_code) << c.args.back();
  // The window goes first, since a class cannot be unregistered while a window of it exists.
  DestroyWindow(window);
  UnregisterClassA("TrayIconWClass", nullptr);
}

}  // namespace
