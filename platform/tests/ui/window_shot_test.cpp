// Window-tree snapshots: erasing paints the class background, WM_PAINT
// handlers draw through the raster back end, children over their parent.
#include <thread>

#include "platform/last_error.h"
#include "platform/testing/installed_modules.h"
#include "platform/tests/ui/ui_fixture.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window_shot.h"

namespace platform::ui::testing {
namespace {

using Shot = UiTest;

TEST_F(Shot, ATreeRepaintsIntoAPictureWithBackgroundsAndChildren) {
  ::platform::testing::InstallBuiltModules();
  WNDCLASSA parent_class{0, DefWindowProcA, 0, 0, nullptr, nullptr, nullptr,
                         reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_BTNFACE + 1)), nullptr,
                         "ShotParent"};
  RegisterClassA(&parent_class);
  HWND parent = CreateWindowExA(0, "ShotParent", "shot", WS_POPUP | WS_VISIBLE, 50, 60, 80, 40, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(parent, nullptr);
  HWND child = MakeWindow("child", WS_CHILD | WS_VISIBLE, parent, 1, RECT{10, 5, 30, 25});
  ASSERT_NE(child, nullptr);
  HWND hidden = MakeWindow("hidden", WS_CHILD, parent, 2, RECT{40, 5, 60, 25});
  MessageLog::Instance().handler = [&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message != WM_PAINT) return std::nullopt;
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT all{0, 0, 20, 20};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &all, red);
    DeleteObject(red);
    EndPaint(window, &paint);
    return 0;
  };
  RasterPicture picture;
  ASSERT_TRUE(ShootWindowTree(parent, picture));
  EXPECT_EQ(picture.width, 80);
  EXPECT_EQ(picture.height, 40);
  EXPECT_EQ(picture.At(2, 2), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(picture.At(10, 5), RGB(255, 0, 0));
  EXPECT_EQ(picture.At(29, 24), RGB(255, 0, 0));
  EXPECT_EQ(picture.At(30, 25), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(picture.At(45, 10), GetSysColor(COLOR_BTNFACE));  // the hidden child draws nothing
  (void)hidden;
  // Drawing after the shot records again: the process's factory came back.
  HDC dc = GetDC(parent);
  EXPECT_EQ(GetPixel(dc, 2, 2), CLR_INVALID);
  ReleaseDC(parent, dc);

  bool other_thread_refused = false;
  std::thread other([&] {
    RasterPicture elsewhere;
    other_thread_refused = !ShootWindowTree(parent, elsewhere) && GetLastError() == ERROR_WINDOW_OF_OTHER_THREAD;
  });
  other.join();
  EXPECT_TRUE(other_thread_refused);
  RasterPicture none;
  EXPECT_FALSE(ShootWindowTree(reinterpret_cast<HWND>(0x7FFF0001), none));
}

}  // namespace
}  // namespace platform::ui::testing
