// The guide dialog run from its resource by a scripted user: the buttons of
// each page, the pictures, the title, and guides that do not fit their
// resource, which end the dialog at once.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "guide/guide_dialog.h"
#include "guide/guide_resource.h"
#include "platform/clock.h"
#include "platform/ui/controls.h"
#include "platform/ui/messages.h"
#include "platform/ui/responder.h"
#include "statwin_fixture.h"

namespace statwin::testing {
namespace {

// What the user sees of one button.
struct ButtonState {
  bool visible = false, enabled = false, is_default = false, focused = false;
  bool operator==(const ButtonState&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ButtonState& s) {
  return out << "{visible " << s.visible << ", enabled " << s.enabled << ", default " << s.is_default << ", focused "
             << s.focused << "}";
}

ButtonState StateOf(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  ButtonState state;
  state.visible = (GetWindowLongA(button, GWL_STYLE) & WS_VISIBLE) != 0;
  state.enabled = IsWindowEnabled(button) != FALSE;
  state.is_default = (GetWindowLongA(button, GWL_STYLE) & 0xF) == BS_DEFPUSHBUTTON;
  state.focused = GetFocus() == button;
  return state;
}

std::string TextOf(HWND window) {
  char text[256] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

void Command(HWND dialog, int id) { SendMessageA(dialog, WM_COMMAND, static_cast<WPARAM>(id), 0); }

class Guide : public StatwinTest {
 protected:
  // Runs the guide `id` of `module` with `act` as the user; -2 when the
  // dialog never showed.
  int Run(HMODULE module, UINT id, const std::function<void(HWND, CGuideDialog&)>& act) {
    UseResources(module);
    HRSRC guide = FindResourceA(module, MAKEINTRESOURCEA(static_cast<WORD>(id)), RT_RCDATA);
    CGuideDialog dialog(nullptr);
    bool shown = false;
    platform::ui::SetResponder([&](platform::ui::ModalEvent& event) {
      if (event.kind != platform::ui::ModalKind::dialog || event.template_id != 103) return;
      shown = true;
      act(event.window, dialog);
    });
    const int result = dialog.Run(guide);
    platform::ui::SetResponder(nullptr);
    return shown ? result : -2;
  }
  const ButtonState hidden{false, true, false, false};
};

TEST_F(Guide, ThreePagesShowTheirButtons) {
  platform::VirtualClock clock;
  HMODULE model = Load("modelres.DLL");
  const int result = Run(model, 11011, [&](HWND d, CGuideDialog& dialog) {
    EXPECT_EQ(TextOf(d), "Replacing an ink cartridge") << "the text after the last record";
    // Page 1 (0x02): Next enabled, default and focused; Back disabled; Close and OK hidden.
    EXPECT_EQ(dialog.CurrentPage(), 0);
    EXPECT_EQ(TextOf(GetDlgItem(d, CGuideDialog::kText)), "Open the cover; wait for the holder.");
    EXPECT_EQ(StateOf(d, CGuideDialog::kNext), (ButtonState{true, true, true, true}));
    EXPECT_FALSE(StateOf(d, CGuideDialog::kBack).enabled);
    EXPECT_FALSE(StateOf(d, CGuideDialog::kClose).visible);
    EXPECT_FALSE(StateOf(d, IDOK).visible);
    // Its picture animates 420, 421, 422.
    EXPECT_TRUE(StateOf(d, CGuideDialog::kPicture).visible);
    std::vector<UINT> frames{dialog.Picture().CurrentBitmap()};
    for (int step = 0; step < 3; ++step) {
      ASSERT_TRUE(platform::ui::AdvanceToNextTimer(clock));
      PumpMessages();
      frames.push_back(dialog.Picture().CurrentBitmap());
    }
    EXPECT_EQ(frames, (std::vector<UINT>{420, 421, 422, 420}));
    // Back never leaves the first page.
    Command(d, CGuideDialog::kBack);
    EXPECT_EQ(dialog.CurrentPage(), 0);

    // Page 2 (0x06): Next and Back enabled; no picture, no animation.
    Command(d, CGuideDialog::kNext);
    EXPECT_EQ(dialog.CurrentPage(), 1);
    EXPECT_TRUE(StateOf(d, CGuideDialog::kNext).enabled);
    EXPECT_TRUE(StateOf(d, CGuideDialog::kNext).visible);
    EXPECT_TRUE(StateOf(d, CGuideDialog::kBack).enabled);
    EXPECT_FALSE(StateOf(d, CGuideDialog::kPicture).visible);
    EXPECT_FALSE(dialog.Picture().Animating());

    // Page 3 (0x0D): OK default and focused, Back enabled, Close shown, Next hidden.
    Command(d, CGuideDialog::kNext);
    EXPECT_EQ(dialog.CurrentPage(), 2);
    EXPECT_EQ(StateOf(d, IDOK), (ButtonState{true, true, true, true}));
    EXPECT_TRUE(StateOf(d, CGuideDialog::kBack).enabled);
    EXPECT_TRUE(StateOf(d, CGuideDialog::kClose).visible);
    EXPECT_TRUE(StateOf(d, CGuideDialog::kClose).enabled);
    EXPECT_FALSE(StateOf(d, CGuideDialog::kNext).visible);
    EXPECT_TRUE(StateOf(d, CGuideDialog::kPicture).visible);
    EXPECT_EQ(dialog.Picture().CurrentBitmap(), 423u);
    EXPECT_FALSE(dialog.Picture().Animating()) << "one picture stands still";
    // Next never leaves the last page.
    Command(d, CGuideDialog::kNext);
    EXPECT_EQ(dialog.CurrentPage(), 2);
    Command(d, CGuideDialog::kBack);
    EXPECT_EQ(dialog.CurrentPage(), 1);
    Command(d, CGuideDialog::kNext);
    Command(d, CGuideDialog::kClose);
  });
  EXPECT_EQ(result, IDOK) << "Close ends with IDOK";
}

// What a person sees of the guide: the caption's close box on the first page
// (while its picture animates) as on the last, and pictures with nothing in
// their corners but the cartridge's way into the printer.
TEST_F(Guide, EveryPageShowsTheCloseBoxAndItsPictureWhole) {
  platform::VirtualClock clock;
  HMODULE model = Load("modelres.DLL");
  Run(model, 11011, [&](HWND d, CGuideDialog& dialog) {
    const HWND picture = GetDlgItem(d, CGuideDialog::kPicture);
    auto shot = Shoot(d);
    ExpectGolden(CloseBoxCorner(shot), "close_box_enabled");
    ExpectGolden(ChildPart(shot, d, picture), "guide_picture_first");
    ASSERT_TRUE(platform::ui::AdvanceToNextTimer(clock));
    PumpMessages();
    ASSERT_EQ(dialog.Picture().CurrentBitmap(), 421u);
    ExpectGolden(CloseBoxCorner(Shoot(d)), "close_box_enabled");
    Command(d, CGuideDialog::kNext);
    Command(d, CGuideDialog::kNext);
    ASSERT_EQ(dialog.CurrentPage(), 2);
    shot = Shoot(d);
    ExpectGolden(CloseBoxCorner(shot), "close_box_enabled");
    ExpectGolden(ChildPart(shot, d, picture), "guide_picture_last");
    Command(d, CGuideDialog::kClose);
  });
}

// The Portuguese guide's first page: Back and Next show their whole texts
// inside their focus rectangles, longer as they are than the English ones.
TEST_F(Guide, ThePortugueseButtonsShowTheirWholeTexts) {
  HMODULE model = Load("modelptg.DLL");
  Run(model, 11011, [&](HWND d, CGuideDialog&) {
    const auto shot = Shoot(d);
    const struct {
      int button;
      const char* golden;
    } buttons[] = {{CGuideDialog::kBack, "guide_back_portuguese"}, {CGuideDialog::kNext, "guide_next_portuguese"}};
    for (const auto& b : buttons) ExpectGolden(ChildPart(shot, d, GetDlgItem(d, b.button)), b.golden);
    Command(d, IDCANCEL);
  });
}

TEST_F(Guide, APageWithoutFlagsLeavesOnlyBackOrCancel) {
  HMODULE pictures = Load("swpictures.dll");
  const int result = Run(pictures, 11024, [&](HWND d, CGuideDialog& dialog) {
    EXPECT_EQ(TextOf(d), "No way on");
    Command(d, CGuideDialog::kNext);
    EXPECT_EQ(dialog.CurrentPage(), 1);
    const ButtonState next = StateOf(d, CGuideDialog::kNext);
    EXPECT_TRUE(next.visible);
    EXPECT_FALSE(next.enabled);
    EXPECT_FALSE(StateOf(d, IDOK).visible);
    EXPECT_FALSE(StateOf(d, CGuideDialog::kBack).enabled);
    PostMessageA(d, WM_KEYDOWN, VK_ESCAPE, 0);
  });
  EXPECT_EQ(result, IDCANCEL) << "Escape cancels";
}

TEST_F(Guide, ATitleWithoutItsNulEndsAtTheResourcesEnd) {
  HMODULE pictures = Load("swpictures.dll");
  std::string title;
  Run(pictures, 11020, [&](HWND d, CGuideDialog&) {
    title = TextOf(d);
    Command(d, IDOK);
  });
  EXPECT_EQ(title, "Cut title");
}

// A guide whose page records run past its resource, or that has none, ends
// the dialog at once with IDOK before it shows, as one that cannot be loaded does.
TEST_F(Guide, AGuideThatDoesNotFitEndsAtOnce) {
  HMODULE pictures = Load("swpictures.dll");
  for (UINT id : {11021u, 11022u, 11099u}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Run(pictures, id, [](HWND d, CGuideDialog&) { Command(d, IDCANCEL); }), -2) << "never shown";
    UseResources(pictures);
    HRSRC guide = FindResourceA(pictures, MAKEINTRESOURCEA(static_cast<WORD>(id)), RT_RCDATA);
    CGuideDialog dialog(nullptr);
    EXPECT_EQ(dialog.Run(guide), IDOK);
  }
}

TEST(GuideResources, RecordsAndTitleInsideTheResource) {
  const std::uint8_t two_pages[] = {2, 0, 0xA1, 0x0F, 3, 0, 0xF4, 1, 2, 0, 0xA2, 0x0F, 0, 0, 0, 0, 0x0D, 0, 'T', 'i', 0};
  auto guide = ReadGuideResource(two_pages, sizeof two_pages);
  ASSERT_TRUE(guide.has_value());
  ASSERT_EQ(guide->pages.size(), 2u);
  EXPECT_EQ(guide->pages[0].text_id, 4001);
  EXPECT_EQ(guide->pages[0].bitmap_count, 3);
  EXPECT_EQ(guide->pages[0].first_bitmap, 500);
  EXPECT_EQ(guide->pages[0].flags, 2);
  EXPECT_EQ(guide->pages[1].flags, 0x0D);
  EXPECT_EQ(guide->title, "Ti");
  // Cut anywhere inside the records: refused; inside the title: the title ends there.
  for (std::size_t size = 0; size < 18; ++size) EXPECT_FALSE(ReadGuideResource(two_pages, size)) << size;
  EXPECT_EQ(ReadGuideResource(two_pages, 19)->title, "T");
  EXPECT_EQ(ReadGuideResource(two_pages, 18)->title, "");
}

}  // namespace
}  // namespace statwin::testing
