// Code page 932 text on a Japanese machine: the locale brings the code page,
// and a window draws its double-byte characters with their own glyphs.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/system_info.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "platform/testing/picture_difference.h"
#include "platform/tests/ui/ui_fixture.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/png_writer.h"
#include "platform/ui/window_shot.h"

namespace platform::ui::testing {
namespace {

// Compares with tests/ui/data/NAME.png; UI_UPDATE_GOLDENS=1 rewrites it, and a
// mismatch leaves the actual picture and the difference in the build's test-output.
void ExpectGolden(const RasterPicture& actual, const std::string& name) {
  namespace fs = std::filesystem;
  const fs::path golden = fs::path(UI_TEST_DATA) / (name + ".png");
  std::string error;
  const char* update = std::getenv("UI_UPDATE_GOLDENS");
  if (update != nullptr && std::string(update) == "1") {
    ASSERT_TRUE(WritePng(actual, golden, error)) << error;
    return;
  }
  RasterPicture expected;
  ASSERT_TRUE(ReadPng(golden, expected, error)) << error;
  const bool same = actual.width == expected.width && actual.height == expected.height;
  const ::platform::testing::PictureDifference difference = ::platform::testing::DifferenceOf(actual, expected);
  if (same && difference.differing == 0) return;
  const fs::path folder = ::platform::testing::ModuleBuildFolder().parent_path() / "test-output";
  fs::create_directories(folder);
  WritePng(actual, folder / (name + "-actual.png"), error);
  WritePng(difference.picture, folder / (name + "-difference.png"), error);
  ADD_FAILURE() << difference.differing << " pixels differ from " << golden << "; see " << folder;
}

class DoubleByteText : public UiTest {};

TEST_F(DoubleByteText, TheLocaleBringsItsAnsiCodePage) {
  struct Case {
    LCID locale;
    UINT code_page;
  };
  // In one machine, one after another: each change is seen at once.
  const Case cases[] = {{0x0411, 932}, {0x0409, 1252}, {0x0411, 932}, {0x0816, 1252}};
  for (const Case& c : cases) {
    ASSERT_TRUE(::platform::SetMachineLocale(c.locale));
    EXPECT_EQ(GetACP(), c.code_page) << std::hex << c.locale;
  }
}

// "インク 印刷中" in code page 932: katakana, a space, kanji.
constexpr const char* kJapanese = "\x83\x43\x83\x93\x83\x4E \x88\xF3\x8D\xFC\x92\x86";

TEST_F(DoubleByteText, AWindowOnAJapaneseMachineDrawsEachCharactersGlyph) {
  ASSERT_TRUE(::platform::SetMachineLocale(0x0411));
  ASSERT_EQ(GetACP(), 932u);
  ::platform::testing::InstallBuiltModules();
  HWND top = CreateWindowExA(0, kLoggingClass, "", WS_POPUP | WS_VISIBLE, 50, 50, 88, 19, nullptr, nullptr, nullptr,
                             nullptr);
  HWND label = CreateWindowExA(0, WC_STATIC, kJapanese, WS_CHILD | WS_VISIBLE | SS_LEFT, 3, 3, 82, 13, top,
                               reinterpret_cast<HMENU>(100), nullptr, nullptr);
  ASSERT_NE(label, nullptr);
  HFONT font = CreateFontA(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, 0, 0, "MS Sans Serif");
  SendMessageA(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  RasterPicture picture;
  ASSERT_TRUE(ShootWindowTree(top, picture));
  ExpectGolden(picture, "double_byte_text");
  DestroyWindow(top);
  DeleteObject(font);
}

}  // namespace
}  // namespace platform::ui::testing
