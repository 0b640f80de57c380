// Window-tree snapshots: erasing paints the class background, WM_PAINT
// handlers draw through the raster back end, children over their parent.
#include <thread>

#include "platform/last_error.h"
#include "platform/testing/golden_picture.h"
#include "platform/testing/installed_modules.h"
#include "platform/tests/ui/ui_fixture.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menus.h"
#include "platform/ui/screen.h"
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

// A top-level window's picture holds its frame and caption as the window
// system draws them, and a window's scroll bars where its client area gave
// them room; a window without these draws nothing outside its client area.
TEST_F(Shot, FramesCaptionsAndScrollBarsAreDrawnOutsideTheClientArea) {
  ::platform::testing::InstallBuiltModules();
  WNDCLASSA white_class{0, DefWindowProcA, 0, 0, nullptr, nullptr, nullptr,
                        reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOW + 1)), nullptr, "ShotFramed"};
  RegisterClassA(&white_class);
  const COLORREF captions[] = {GetSysColor(COLOR_ACTIVECAPTION), GetSysColor(COLOR_INACTIVECAPTION)};
  const struct {
    const char* what;
    DWORD style;
    bool caption;
    int frame;
  } cases[] = {
      {"overlapped", WS_OVERLAPPEDWINDOW | WS_VISIBLE, true, 4},
      {"dialog frame", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, true, 3},
      {"popup", WS_POPUP | WS_VISIBLE, false, 0},
  };
  for (const auto& c : cases) {
    HWND window = CreateWindowExA(0, "ShotFramed", "Framed", c.style, 20, 30, 200, 120, nullptr, nullptr, nullptr,
                                  nullptr);
    ASSERT_NE(window, nullptr) << c.what;
    RasterPicture picture;
    ASSERT_TRUE(ShootWindowTree(window, picture)) << c.what;
    const COLORREF white = RGB(255, 255, 255);
    if (c.frame > 0) {
      for (int i = 0; i < c.frame; ++i) {
        // The second ring's left and top are the edge's white highlight.
        if (i != 1) {
          EXPECT_NE(picture.At(i, 60), white) << c.what << ": left frame " << i;
        }
        EXPECT_NE(picture.At(199 - i, 60), white) << c.what << ": right frame " << i;
        EXPECT_NE(picture.At(100, 119 - i), white) << c.what << ": bottom frame " << i;
      }
    } else {
      EXPECT_EQ(picture.At(0, 60), white) << c.what;
    }
    const COLORREF band = picture.At(c.frame + 60, c.frame + 3);
    if (c.caption) {
      EXPECT_TRUE(band == captions[0] || band == captions[1]) << c.what << ": caption band";
      // The close button: button face at the band's right end.
      EXPECT_EQ(picture.At(200 - c.frame - 4, c.frame + 3), GetSysColor(COLOR_BTNFACE)) << c.what;
    } else {
      EXPECT_EQ(band, white) << c.what;
    }
    DestroyWindow(window);
  }

  // Scroll bars of a child: the arrows and the thumb in button face, the track lighter.
  HWND parent = CreateWindowExA(0, "ShotFramed", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr, nullptr,
                                nullptr);
  HWND child = CreateWindowExA(0, "ShotFramed", "", WS_CHILD | WS_VISIBLE, 10, 10, 200, 150, parent, nullptr, nullptr,
                               nullptr);
  ASSERT_NE(child, nullptr);
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 999, 100, 0, 0};
  SetScrollInfo(child, SB_VERT, &info, TRUE);
  SetScrollInfo(child, SB_HORZ, &info, TRUE);
  RECT client{};
  GetClientRect(child, &client);
  ASSERT_EQ(client.right, 200 - GetSystemMetrics(SM_CXVSCROLL)) << "the bars took their room";
  RasterPicture picture;
  ASSERT_TRUE(ShootWindowTree(parent, picture));
  const int bar_x = 10 + client.right + 8, bar_y = 10 + client.bottom + 8;
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  EXPECT_EQ(picture.At(bar_x, 10 + 3), face) << "the up arrow";
  EXPECT_EQ(picture.At(bar_x, 10 + client.bottom - 3), face) << "the down arrow";
  EXPECT_EQ(picture.At(bar_x, 10 + 16 + 4), face) << "the thumb at the top";
  EXPECT_EQ(picture.At(bar_x, 10 + client.bottom / 2 + 10), RGB(224, 224, 224)) << "the track";
  EXPECT_EQ(picture.At(10 + 3, bar_y), face) << "the left arrow";
  EXPECT_EQ(picture.At(10 + client.right / 2 + 20, bar_y), RGB(224, 224, 224)) << "the horizontal track";
  EXPECT_EQ(picture.At(bar_x, bar_y), face) << "the corner";
  DestroyWindow(parent);
}

// A pop-up menu's picture: its default item in bold, the others plain.
TEST_F(Shot, APopupMenuShowsItsDefaultItemInBold) {
  ::platform::testing::InstallBuiltModules();
  HMENU menu = CreatePopupMenu();
  ASSERT_TRUE(AppendMenuA(menu, MF_STRING, 900, "Printer One"));
  ASSERT_TRUE(AppendMenuA(menu, MF_SEPARATOR, 0, nullptr));
  ASSERT_TRUE(AppendMenuA(menu, MF_STRING, 901, "Preferences..."));
  ASSERT_TRUE(SetMenuDefaultItem(menu, 900, FALSE));
  RasterPicture picture;
  ASSERT_TRUE(ShootPopupMenu(menu, picture));
  ::platform::testing::ExpectGoldenPicture(picture, UI_TEST_DATA, "popup_menu_default_bold", "UI_UPDATE_GOLDENS");
  DestroyMenu(menu);
}

// A vertical bar shorter than two arrows gives each arrow half of it, so the
// two arrows look alike (as beside a two-line read-only edit).
TEST_F(Shot, ABarShorterThanTwoArrowsSplitsItBetweenThem) {
  ::platform::testing::InstallBuiltModules();
  HWND parent = CreateWindowExA(0, kLoggingClass, "", WS_POPUP | WS_VISIBLE, 0, 0, 120, 40, nullptr, nullptr, nullptr,
                                nullptr);
  HWND edit = CreateWindowExA(0, WC_EDIT, "one line\r\ntwo lines\r\nthree lines",
                              WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY, 4, 4, 100,
                              26, parent, nullptr, nullptr, nullptr);
  ASSERT_NE(edit, nullptr);
  RasterPicture picture;
  ASSERT_TRUE(ShootWindowTree(parent, picture));
  ::platform::testing::ExpectGoldenPicture(::platform::testing::PartOfShot(picture, parent, edit), UI_TEST_DATA,
                                           "short_vertical_scroll_bar", "UI_UPDATE_GOLDENS");
  DestroyWindow(parent);
}

}  // namespace
}  // namespace platform::ui::testing
