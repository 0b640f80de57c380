// uictl shot over a real process: the picture equals the owner's own snapshot.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/machine_root.h"
#include "platform/sync.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "platform/ui/gdi.h"
#include "platform/ui/messages.h"
#include "platform/ui/painting.h"
#include "platform/ui/png_writer.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "platform/ui/window_shot.h"

namespace {

using platform::testing::ChildProcess;
using platform::testing::ProgramRun;

// Paints the same content each time, so two separate repaints can be compared pixel by pixel.
// FillRect leaves out the right and bottom edges: the box covers x 4 to 39 and y 4 to 19, which
// includes the point (10,10) the test reads.
LRESULT CALLBACK painting_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT box{4, 4, 40, 20};
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 200));
    FillRect(dc, &box, blue);
    DeleteObject(blue);
    TextOutA(dc, 5, 25, "Total : 12", 10);
    EndPaint(window, &paint);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

// A process with a painted window: writes its own snapshot to
// <root>/inprocess.png, says so, and pumps until killed.
INKHOST_CHILD_MAIN(uictl_painted_owner) {
  // A class background may be a system colour index plus one in place of a brush; the test's check
  // of the pixel at (100,50) rests on this background.
  WNDCLASSA window_class{0, painting_procedure, 0, 0, nullptr, nullptr, nullptr,
                         reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOW + 1)), nullptr,
                         "PaintedOwner"};
  RegisterClassA(&window_class);
  // WS_POPUP without a border or caption makes the client area the full 120 by 60, the size the
  // test expects.
  HWND top = CreateWindowExA(0, "PaintedOwner", "painted", WS_POPUP | WS_VISIBLE, 30, 40, 120, 60, nullptr, nullptr,
                             nullptr, nullptr);
  if (!top) return 2;
  platform::ui::RasterPicture picture;
  std::string error;
  if (!platform::ui::ShootWindowTree(top, picture) ||
      !platform::ui::WritePng(picture, platform::MachineRoot() / "inprocess.png", error))
    return 3;
  // Signalled only after the PNG is written, so the test can read the file once its wait ends.
  if (HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, "uictl-shot-ready")) SetEvent(ready);
  // The loop also lets uictl's request through: a message sent from another process is handled
  // while this thread waits in GetMessageA.
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  return 0;
}

// Expects the uictl program in the same folder as the running test program.
ProgramRun run_uictl_shot(const std::vector<std::string>& args) {
  auto tool = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "uictl";
  return platform::testing::RunProgram(tool, args);
}

class UictlShot : public ::testing::Test {
 protected:
  platform::testing::ScopedMachineRoot root_;
};

TEST_F(UictlShot, ThePictureOfAnotherProcessesWindowEqualsItsOwnSnapshot) {
  platform::testing::InstallBuiltModules();
  // Must exist before the child starts, since the child only opens the event and skips the signal
  // if it finds none.
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, "uictl-shot-ready");
  ChildProcess owner("uictl_painted_owner", {});
  ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
  HWND window = FindWindowA("PaintedOwner", nullptr);
  ASSERT_NE(window, nullptr);
  char handle[16];
  // Written without 0x, because uictl refuses a handle with that prefix.
  std::snprintf(handle, sizeof handle, "%08X", platform::ui::HandleValue(window));
  auto out = platform::MachineRoot() / "shot.png";
  ProgramRun run = run_uictl_shot({"shot", handle, out.string()});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  platform::ui::RasterPicture shot, own;
  std::string error;
  ASSERT_TRUE(platform::ui::ReadPng(out, shot, error)) << error;
  ASSERT_TRUE(platform::ui::ReadPng(platform::MachineRoot() / "inprocess.png", own, error)) << error;
  EXPECT_EQ(shot.width, 120);
  EXPECT_EQ(shot.height, 60);
  EXPECT_EQ(shot.pixels, own.pixels);
  EXPECT_EQ(shot.At(10, 10), RGB(0, 0, 200));
  EXPECT_EQ(shot.At(100, 50), GetSysColor(COLOR_WINDOW));
  // Nothing is left behind in the state folder.
  EXPECT_TRUE(!std::filesystem::exists(platform::StateFolder() / "shots") ||
              std::filesystem::is_empty(platform::StateFolder() / "shots"));

  // The handle is within the parser's limit of 7FFFFFFF, so the failure comes from sending the
  // message and gives 1, not the 2 of a bad argument.
  ProgramRun missing = run_uictl_shot({"shot", "7FFF0001", out.string()});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.output.find("no such window"), std::string::npos) << missing.output;
  EXPECT_EQ(run_uictl_shot({"shot", handle}).exit_code, 2);
  // "zz" is not hexadecimal, so parsing fails before any message is sent.
  EXPECT_EQ(run_uictl_shot({"shot", "zz", out.string()}).exit_code, 2);
  // The window is drawn as before, but the folder "no" does not exist, so the final move fails.
  ProgramRun nowhere = run_uictl_shot({"shot", handle, (platform::MachineRoot() / "no" / "such.png").string()});
  EXPECT_EQ(nowhere.exit_code, 1);
  CloseHandle(ready);
}

}  // namespace
