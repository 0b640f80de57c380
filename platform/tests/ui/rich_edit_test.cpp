// The rich edit control as the wizard pages use it: made after its module
// loads, one character format, a background colour, scroll information.
#include <cstring>

#include "platform/last_error.h"
#include "platform/modules.h"
#include "platform/testing/installed_modules.h"
#include "platform/tests/ui/ui_fixture.h"
#include "platform/ui/richedit.h"
#include "platform/ui/window_shot.h"

namespace platform::ui::testing {
namespace {

// Fixture that puts the control on a visible page window. module_ stays null until a test loads
// RichEd32.Dll, and MakeText passes whatever it holds as the instance, so the same helper serves
// before loading, while loaded and after unloading.
class RichEdit : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ::platform::testing::InstallBuiltModules();
    page_ = MakeWindow("page", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 0, RECT{100, 100, 500, 400});
  }
  // Returns null when the window class is not registered, and leaves the check to the caller
  // because one test expects that failure. WS_VSCROLL is only a request: the control itself
  // decides whether the bar shows.
  HWND MakeText(const char* text = "") {
    return CreateWindowExA(0, RICHEDIT_CLASS10A, text,
                           WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_GROUP | WS_TABSTOP | ES_READONLY |
                               ES_AUTOVSCROLL | ES_MULTILINE,
                           10, 10, 300, 100, page_, nullptr, module_, nullptr);
  }
  HWND page_ = nullptr;
  HMODULE module_ = nullptr;
};

TEST_F(RichEdit, TheClassLivesWhileItsModuleIsLoaded) {
  // Cleared so that the code read below can only come from the failed creation.
  SetLastError(0);
  EXPECT_EQ(MakeText(), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
  module_ = LoadLibraryA("RichEd32.Dll");
  ASSERT_NE(module_, nullptr) << GetLastError();
  HWND text = MakeText("Bem-vindo");
  ASSERT_NE(text, nullptr);
  char buffer[32];
  GetWindowTextA(text, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "Bem-vindo");
  EXPECT_TRUE(FreeLibrary(module_));
  // No DestroyWindow is called: unloading the module has to take the live control with it, and the
  // class as well, so the next MakeText fails again.
  EXPECT_FALSE(IsWindow(text)) << "the module's windows go with it";
  EXPECT_EQ(MakeText(), nullptr);
}

TEST_F(RichEdit, FormatColourSelectionAndScrollInformation) {
  module_ = LoadLibraryA("RichEd32.Dll");
  ASSERT_NE(module_, nullptr);
  HWND text = MakeText();
  ASSERT_NE(text, nullptr);

  CHARFORMATA format{};
  format.cbSize = sizeof format;
  // The mask says which fields count. CFM_COLOR with CFE_AUTOCOLOR left out of dwEffects makes
  // crTextColor the colour in use.
  format.dwMask = CFM_BOLD | CFM_SIZE | CFM_COLOR | CFM_FACE;
  format.dwEffects = CFE_BOLD;
  // Heights are in twips, twenty to a point, so 200 is 10 points.
  format.yHeight = 200;
  format.crTextColor = RGB(0, 0, 128);
  std::strcpy(format.szFaceName, "Arial");
  EXPECT_TRUE(SendMessageA(text, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&format)));
  CHARFORMATA read{};
  read.cbSize = sizeof read;
  SendMessageA(text, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&read));
  EXPECT_TRUE(read.dwEffects & CFE_BOLD);
  EXPECT_FALSE(read.dwEffects & CFE_AUTOCOLOR) << "a colour was given";
  EXPECT_EQ(read.yHeight, 200);
  EXPECT_EQ(read.crTextColor, RGB(0, 0, 128));
  EXPECT_STREQ(read.szFaceName, "Arial");
  // A copy of the accepted format that differs only in cbSize, so the size alone can cause the
  // refusal.
  CHARFORMATA wrong_size = format;
  wrong_size.cbSize = 12;
  EXPECT_FALSE(SendMessageA(text, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&wrong_size)));

  COLORREF face = GetSysColor(COLOR_BTNFACE);
  SendMessageA(text, EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(face));
  // The message returns the previous colour, so the second send reads back what the first one set.
  EXPECT_EQ(static_cast<COLORREF>(SendMessageA(text, EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(face))), face);

  SetWindowTextA(text, "A short page text.");
  SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
  EXPECT_FALSE(GetScrollInfo(text, SB_VERT, &info)) << "no scroll range while the text fits";
  // MakeText asked for WS_VSCROLL, so its absence shows that the control drops the style while the
  // text fits.
  EXPECT_FALSE(GetWindowLongA(text, GWL_STYLE) & WS_VSCROLL);

  std::string long_text;
  for (int i = 0; i < 20; ++i) long_text += "Linha " + std::to_string(i) + " do texto da página.\r\n";
  SetWindowTextA(text, long_text.c_str());
  ASSERT_TRUE(GetScrollInfo(text, SB_VERT, &info));
  // nMax is inclusive, hence the + 1. A range larger than one page means there is something to
  // scroll.
  EXPECT_GT(info.nMax - info.nMin + 1, static_cast<int>(info.nPage));

  // cpMax is exclusive: 2 to 7 selects five characters.
  CHARRANGE range{2, 7};
  SendMessageA(text, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
  CHARRANGE selected{};
  SendMessageA(text, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&selected));
  EXPECT_EQ(selected.cpMin, 2);
  EXPECT_EQ(selected.cpMax, 7);
  range = CHARRANGE{0, -1};
  SendMessageA(text, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
  SendMessageA(text, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&selected));
  // The range 0 to -1 selects everything, and reading it back gives the real end, not -1.
  EXPECT_EQ(selected.cpMax, static_cast<LONG>(long_text.size()));
  // Read-only: typing changes nothing.
  SendMessageA(text, WM_CHAR, 'x', 0);
  EXPECT_EQ(GetWindowTextLengthA(text), static_cast<int>(long_text.size()));
  FreeLibrary(module_);
}

// A focused control draws its selection unless the selection is hidden.
TEST_F(RichEdit, HiddenSelectionIsNotDrawnEvenWithTheFocus) {
  module_ = LoadLibraryA("RichEd32.Dll");
  ASSERT_NE(module_, nullptr);
  HWND text = MakeText("Selected words here");
  ASSERT_NE(text, nullptr);
  SetFocus(text);
  SendMessageA(text, EM_SETSEL, 0, -1);
  // Highlighted pixels inside the control (the caption has the same colour).
  auto highlighted = [&] {
    RasterPicture picture;
    EXPECT_TRUE(ShootWindowTree(page_, picture));
    // Both rectangles are in screen coordinates. Subtracting the page's corner turns them into
    // positions in the picture, which starts at that corner.
    RECT page{}, control{};
    GetWindowRect(page_, &page);
    GetWindowRect(text, &control);
    int count = 0;
    for (int y = control.top - page.top; y < control.bottom - page.top; ++y)
      for (int x = control.left - page.left; x < control.right - page.left; ++x)
        count += picture.At(x, y) == GetSysColor(COLOR_HIGHLIGHT);
    return count;
  };
  EXPECT_GT(highlighted(), 0) << "a focused control shows its selection";
  EXPECT_EQ(SendMessageA(text, EM_HIDESELECTION, TRUE, 0), 0);
  EXPECT_EQ(highlighted(), 0);
  SendMessageA(text, EM_HIDESELECTION, FALSE, 0);
  // The highlight returns without a new EM_SETSEL, so hiding kept the selection.
  EXPECT_GT(highlighted(), 0);
  FreeLibrary(module_);
}

}  // namespace
}  // namespace platform::ui::testing
