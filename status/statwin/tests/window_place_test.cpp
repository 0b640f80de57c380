// Size and place of the views of a printer that has no settings key (each
// view still takes its own size, at its default place, and nothing is
// stored), and the caption's close box as each view's system menu has it.
#include <gtest/gtest.h>

#include "platform/registry.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "polled_window.h"

namespace statwin::testing {
namespace {

SIZE WindowSize(const CStatusDialog& dialog) {
  RECT rect{};
  GetWindowRect(dialog.m_hWnd, &rect);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

TEST_F(PolledWindow, WithoutASettingsKeyEachViewIsSizedAtItsDefaultPlace) {
  // The sizes of the simple view and of the detailed view it turns into, with the key.
  SIZE simple{}, detailed{};
  Open(1, [&](CStatusDialog& d) {
    simple = WindowSize(d);
    RunFor(400);
    ASSERT_EQ(d.View(), 2);
    detailed = WindowSize(d);
  });
  ASSERT_GT(detailed.cy, 0);

  ASSERT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, kPolledKey.c_str()), ERROR_SUCCESS);
  const int screen_width = GetSystemMetrics(SM_CXFULLSCREEN);
  Open(1, [&](CStatusDialog& d) {
    EXPECT_EQ(d.KeyPath(), "");
    for (int view : {1, 2}) {
      SCOPED_TRACE(view);
      if (view == 2) RunFor(400);
      ASSERT_EQ(d.View(), view);
      const SIZE size = WindowSize(d);
      EXPECT_EQ(size.cx, (view == 1 ? simple : detailed).cx);
      EXPECT_EQ(size.cy, (view == 1 ? simple : detailed).cy) << "the view's height, not the template's";
      RECT rect{};
      GetWindowRect(d.m_hWnd, &rect);
      EXPECT_NEAR(rect.left, (screen_width - size.cx) / 2, 1) << "centred";
    }
  });
  HKEY key = nullptr;
  EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, kPolledKey.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS)
      << "nothing is stored";
  if (key != nullptr) RegCloseKey(key);
}

// The close box closes the detailed view only: it is drawn enabled there and
// greyed in the simple view, whose system menu has its close item disabled.
TEST_F(PolledWindow, TheCloseBoxIsDrawnAsTheSystemMenuHasIt) {
  struct Case {
    int view;
    const char* golden;
  } const cases[] = {{1, "close_box_disabled"}, {2, "close_box_enabled"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.view);
    Open(c.view, [&](CStatusDialog& d) { ExpectGolden(CloseBoxCorner(Shoot(d.m_hWnd)), c.golden); });
  }
}

}  // namespace
}  // namespace statwin::testing
