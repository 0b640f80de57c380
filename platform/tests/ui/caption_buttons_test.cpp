// The buttons at the right end of a caption as the window's system menu and
// styles have them: no buttons without a system menu, a close box greyed
// while the menu's Close is greyed, disabled or gone (and then neither it nor
// Alt+F4 closes the window), and minimise and maximise boxes greyed when the
// window lacks their style.
#include <functional>

#include "platform/testing/golden_picture.h"
#include "platform/testing/installed_modules.h"
#include "platform/tests/ui/ui_fixture.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/menus.h"
#include "platform/ui/window_shot.h"

namespace platform::ui::testing {
namespace {

constexpr const char* kCaptionClass = "CaptionButtons";
constexpr const char* kNoCloseClass = "CaptionButtonsNoClose";

class CaptionButtons : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ::platform::testing::InstallBuiltModules();
    auto face = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_BTNFACE + 1));
    WNDCLASSA plain{0, LoggingProcedure, 0, 0, nullptr, nullptr, nullptr, face, nullptr, kCaptionClass};
    RegisterClassA(&plain);
    WNDCLASSA no_close{CS_NOCLOSE, LoggingProcedure, 0, 0, nullptr, nullptr, nullptr, face, nullptr, kNoCloseClass};
    RegisterClassA(&no_close);
  }
};

void pump_caption_messages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

// The right end of the caption, where its buttons are.
RasterPicture caption_end(HWND window) {
  RasterPicture whole;
  EXPECT_TRUE(ShootWindowTree(window, whole));
  constexpr int kWidth = 64, kHeight = 22;
  return ::platform::testing::PartOfPicture(whole, RECT{whole.width - kWidth, 0, whole.width, kHeight});
}

using SystemMenuChange = std::function<void(HWND window)>;

void grey_close(HWND w) { EnableMenuItem(GetSystemMenu(w, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED); }

TEST_F(CaptionButtons, TheCloseBoxIsDrawnAndWorksAsTheSystemMenuHasClose) {
  constexpr DWORD kDialog = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
  struct Case {
    const char* what;
    DWORD style;
    const char* window_class;
    SystemMenuChange change;
    const char* golden;
    bool box_closes;  // a click on the close box closes the window
    bool keys_close;  // Alt+F4 does, where the box did not
  } const cases[] = {
      {"no system menu", WS_POPUP | WS_CAPTION | WS_VISIBLE, kCaptionClass, nullptr, "caption_no_buttons", false, true},
      {"the menu untouched", kDialog, kCaptionClass, nullptr, "caption_close_enabled", true, true},
      {"the menu read, not changed", kDialog, kCaptionClass, [](HWND w) { GetSystemMenu(w, FALSE); },
       "caption_close_enabled", true, true},
      {"Close greyed", kDialog, kCaptionClass, grey_close, "caption_close_greyed", false, false},
      {"Close disabled", kDialog, kCaptionClass,
       [](HWND w) { EnableMenuItem(GetSystemMenu(w, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_DISABLED); },
       "caption_close_greyed", false, false},
      {"Close greyed, then enabled", kDialog, kCaptionClass,
       [](HWND w) {
         grey_close(w);
         EnableMenuItem(GetSystemMenu(w, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_ENABLED);
       },
       "caption_close_enabled", true, true},
      {"Close removed", kDialog, kCaptionClass,
       [](HWND w) { RemoveMenu(GetSystemMenu(w, FALSE), SC_CLOSE, MF_BYCOMMAND); }, "caption_close_greyed", false, false},
      {"Close deleted by its place", kDialog, kCaptionClass,
       [](HWND w) {
         HMENU menu = GetSystemMenu(w, FALSE);
         DeleteMenu(menu, static_cast<UINT>(GetMenuItemCount(menu) - 1), MF_BYPOSITION);
       },
       "caption_close_greyed", false, false},
      {"Close deleted, then the menu reverted", kDialog, kCaptionClass,
       [](HWND w) {
         DeleteMenu(GetSystemMenu(w, FALSE), SC_CLOSE, MF_BYCOMMAND);
         GetSystemMenu(w, TRUE);
       },
       "caption_close_enabled", true, true},
      {"a class without close", kDialog, kNoCloseClass, nullptr, "caption_close_greyed", false, false},
      // The status window's progress view: a minimise box but no maximise box, Close greyed.
      {"minimise box only, Close greyed", kDialog | WS_MINIMIZEBOX, kCaptionClass, grey_close,
       "caption_minimise_only_close_greyed", false, false},
      {"an overlapped window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, kCaptionClass, nullptr, "caption_all_enabled", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWND window = MakeWindow("Caption", c.style, nullptr, 0, RECT{40, 40, 240, 140}, c.window_class);
    ASSERT_NE(window, nullptr);
    if (c.change) c.change(window);
    ::platform::testing::ExpectGoldenPicture(caption_end(window), UI_TEST_DATA, c.golden, "UI_UPDATE_GOLDENS");

    // A click on the box, then Alt+F4.
    MessageLog::Instance().Clear();
    const RECT box = CloseBoxRect(window);
    InjectClick(POINT{(box.left + box.right) / 2, (box.top + box.bottom) / 2});
    pump_caption_messages();
    EXPECT_EQ(!IsWindow(window), c.box_closes) << "by the close box";
    if (IsWindow(window)) {
      SetForegroundWindow(window);
      InjectKey(VK_MENU, true);
      InjectKeyPress(VK_F4);
      InjectKey(VK_MENU, false);
      pump_caption_messages();
      EXPECT_EQ(!IsWindow(window), c.keys_close) << "by Alt+F4";
      if (!c.keys_close && c.window_class != kNoCloseClass) {
        EXPECT_TRUE(MessageLog::Instance().Of({WM_SYSCOMMAND}).empty()) << "no SC_CLOSE was sent";
      }
    }
    if (IsWindow(window)) DestroyWindow(window);
  }
}

}  // namespace
}  // namespace platform::ui::testing
