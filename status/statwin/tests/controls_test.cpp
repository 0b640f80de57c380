// The status window's own controls: ellipsis texts, the tip list and its
// help topics, the bar meter and the tips button's drawing.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "controls/bar_meter.h"
#include "controls/ellipsis_static.h"
#include "controls/icon_button.h"
#include "controls/tip_list.h"
#include "dialog/start_window.h"
#include "platform/framework/dialog.h"
#include "platform/machine_root.h"
#include "platform/registry.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/screen.h"
#include "statwin_fixture.h"

namespace statwin::testing {
namespace {

class Controls : public StatwinTest {};

int TextWidth(HWND window, const std::string& text) {
  HDC dc = GetDC(window);
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0));
  HGDIOBJ previous = font != nullptr ? SelectObject(dc, font) : nullptr;
  SIZE size{};
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
  if (previous != nullptr) SelectObject(dc, previous);
  ReleaseDC(window, dc);
  return size.cx;
}

std::string WindowText(HWND window) {
  char text[512] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

// A text that fits stays whole; one 10 pixels too wide loses characters
// from its end, ends in "..." and then fits.
TEST_F(Controls, EllipsisTextFitsTheClientWidth) {
  HostWindow(300, 60);
  HWND window = Child("static", 300, 0, 0, 200, 16);
  CEllipsisStatic text;
  ASSERT_TRUE(text.SubclassWindow(window));
  const int letter = TextWidth(window, "M");
  ASSERT_GT(letter, 0);
  const std::string fitting(static_cast<std::size_t>(200 / letter - 1), 'M');
  text.SetTextEllipsis(fitting.c_str());
  EXPECT_EQ(WindowText(window), fitting);

  std::string too_wide = "Status of the printer: ";
  while (TextWidth(window, too_wide) < 210) too_wide += 'x';
  ASSERT_EQ(TextWidth(window, too_wide) % letter, 0);
  text.SetTextEllipsis(too_wide.c_str());
  const std::string shown = WindowText(window);
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown.substr(shown.size() - 3), "...");
  EXPECT_LT(TextWidth(window, shown), 200);
  EXPECT_EQ(too_wide.compare(0, shown.size() - 3, shown, 0, shown.size() - 3), 0);
  // The longest prefix: one more character would not fit.
  EXPECT_GE(TextWidth(window, too_wide.substr(0, shown.size() - 2) + "..."), 200);
  text.UnsubclassWindow();
}

// In code page 932 the cut falls between double-byte characters, never inside one.
TEST_F(Controls, EllipsisNeverCutsADoubleByteCharacter) {
  platform::testing::ScopedMachineRoot japanese;
  SetRegistryText(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", "ACP", "932");
  ASSERT_EQ(GetACP(), 932u);
  std::string text = "A";
  for (int i = 0; i < 60; ++i) text += "\x82\xa0";  // hiragana a
  const int letter = 8;
  auto measure = [&](const std::string& candidate) { return static_cast<int>(candidate.size()) * letter; };
  for (int width = 40; width < 200; width += 1) {
    const std::string shown = FitWithEllipsis(text, width, measure);
    ASSERT_GE(shown.size(), 3u);
    const std::string kept = shown.substr(0, shown.size() - 3);
    EXPECT_EQ(kept.size() % 2, 1u) << "width " << width << ": the cut splits a character";
    EXPECT_LT(measure(shown), width);
  }
  EXPECT_EQ(FitWithEllipsis(text, 4, measure), "...") << "nothing fits: the dots alone";
}

// The cut as the text shows it being made: while the text with its dots is
// not narrower than the client, the last character goes (stepping back over
// double-byte characters) and the dots follow what is left.
std::string CutOneByOne(const std::string& text, int client_width,
                        const std::function<int(const std::string&)>& measure) {
  std::string kept = text, shown = text;
  while (measure(shown) >= client_width && !kept.empty()) {
    const char* end = kept.c_str() + kept.size();
    kept.resize(static_cast<std::size_t>(CharPrevA(kept.c_str(), end) - kept.c_str()));
    shown = kept + "...";
  }
  return shown;
}

// Seeded random texts, character widths and client widths give the same
// cut as taking one character at a time, in a single-byte and in a
// double-byte code page.
TEST_F(Controls, EllipsisCutMatchesTakingOneCharacterAtATime) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (const char* code_page : {"1252", "932"}) {
    SCOPED_TRACE(code_page);
    platform::testing::ScopedMachineRoot machine;
    SetRegistryText(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", "ACP", code_page);
    const bool double_byte = std::string(code_page) == "932";
    for (int round = 0; round < 300; ++round) {
      // Widths per byte value, all positive, so that widths grow with the prefix.
      int widths[256];
      for (int& width : widths) width = 1 + static_cast<int>(random() % 12);
      auto measure = [&widths](const std::string& candidate) {
        int total = 0;
        for (unsigned char c : candidate) total += widths[c];
        return total;
      };
      std::string text;
      const int characters = static_cast<int>(random() % 60);
      for (int i = 0; i < characters; ++i) {
        if (double_byte && random() % 3 == 0) {
          text += static_cast<char>(0x82);
          text += static_cast<char>(0x9F + random() % 0x50);
        } else {
          text += static_cast<char>('A' + random() % 26);
        }
      }
      const int client = static_cast<int>(random() % (measure(text) + 20));
      EXPECT_EQ(FitWithEllipsis(text, client, measure), CutOneByOne(text, client, measure))
          << "client " << client << " text " << text;
    }
  }
}

struct TipCase {
  const char* module;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> tips;
  std::uint32_t extra_title;
};

TEST_F(Controls, TipListFollowsTheStringTable) {
  const TipCase cases[] = {
      {"swtipsplain.dll", {{2300, 2400}, {2301, 2401}, {2302, 2402}}, 0},
      {"swtipsextra.dll", {{2300, 2400}, {2301, 2401}}, 2201},
      {"swtipsgap.dll", {{2300, 2400}, {2302, 2402}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    UseResources(Load(c.module));
    CTipList tips;
    ASSERT_TRUE(tips.Load(""));
    ASSERT_EQ(tips.Count(), static_cast<int>(c.tips.size()));
    for (int i = 0; i < tips.Count(); ++i) EXPECT_EQ(tips.Tip(i), c.tips[static_cast<std::size_t>(i)]);
    EXPECT_EQ(tips.ExtraTitleId(), c.extra_title);
    EXPECT_EQ(tips.ExtraHelpId(), c.extra_title ? 2202u : 0u);
  }
  // No count string: no tips.
  UseResources(Load("vigilrecv.EXE"));
  CTipList none;
  EXPECT_FALSE(none.Load(""));
}

TEST_F(Controls, NextContinuesFromTheStoredIndexAndStoresIt) {
  UseResources(Load("swtipsplain.dll"));
  const std::string key = "Software\\QUARN\\IVG3\\Printers\\Desk";
  SetRegistryNumber(HKEY_CURRENT_USER, key, "TipIndex", 1);
  CTipList tips;
  ASSERT_TRUE(tips.Load(key.c_str()));
  DWORD stored = 0;
  tips.Next();
  EXPECT_EQ(tips.Current(), 2);
  ASSERT_TRUE(ReadRegistryNumber(HKEY_CURRENT_USER, key, "TipIndex", stored));
  EXPECT_EQ(stored, 2u);
  EXPECT_EQ(tips.GetTitle(), "Tip 2");
  EXPECT_EQ(tips.GetHelpId(), 102);
  tips.Next();
  EXPECT_EQ(tips.Current(), 0);
  ASSERT_TRUE(ReadRegistryNumber(HKEY_CURRENT_USER, key, "TipIndex", stored));
  EXPECT_EQ(stored, 0u);

  // Without a key the list starts at the first tip and stores nothing.
  CTipList keyless;
  ASSERT_TRUE(keyless.Load(""));
  keyless.Next();
  EXPECT_EQ(keyless.Current(), 0);
}

TEST(HelpIds, HexadecimalAfter0xElseDecimal) {
  struct Case {
    const char* text;
    int id;
  } const cases[] = {{"0x1A", 26}, {"0x1G", 0}, {"120", 120}, {"0X1a", 26}, {"0x", 0},      {"", 0},
                     {"12ab", 12}, {"-5", -5},  {"0xFFFFFFFF", -1}, {"99999999999", 0x7FFFFFFF}};
  for (const auto& c : cases) EXPECT_EQ(ParseHelpId(c.text), c.id) << '"' << c.text << '"';
}

TEST(BarSplits, PositionAlongEachOrientation) {
  const RECT client{0, 0, 101, 20};
  struct Case {
    int orientation, minimum, maximum, value;
    bool empty;
    RECT bar;
  } const cases[] = {
      {0, 0, 100, 50, false, {0, 0, 51, 20}},    // the left 51 pixels
      {0, 0, 100, 0, true, {0, 0, 101, 20}},     // no bar
      {0, 0, 100, 100, false, {0, 0, 101, 20}},  // all of it
      {0, 0, 100, 150, false, {0, 0, 101, 20}},  // the value is held at the maximum
      {0, 100, 100, 50, true, {0, 0, 101, 20}},  // no range
      {2, 0, 100, 50, false, {50, 0, 101, 20}},  // from the right
      {1, 0, 19, 19, false, {0, 0, 101, 20}},    // top to bottom, full
      {3, 0, 19, 0, true, {0, 0, 101, 20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.orientation << " " << c.value);
    const BarSplit split = SplitBar(c.orientation, c.minimum, c.maximum, std::min(c.value, c.maximum), client);
    EXPECT_EQ(split.empty, c.empty);
    EXPECT_EQ(split.bar.left, c.bar.left);
    EXPECT_EQ(split.bar.right, c.bar.right);
    EXPECT_EQ(split.bar.top, c.bar.top);
    EXPECT_EQ(split.bar.bottom, c.bar.bottom);
  }
}

TEST_F(Controls, BarMeterPaintsTheBarAndTheRest) {
  HostWindow(200, 60);
  HWND window = Child("static", 305, 10, 10, 101, 12);
  CBarMeter meter(0);
  ASSERT_TRUE(meter.SubclassWindow(window));
  meter.SetBarColour(RGB(0, 0, 200), FALSE);
  meter.SetBackColour(RGB(255, 255, 255), FALSE);
  struct Case {
    int value;
    int filled;
  } const cases[] = {{50, 51}, {0, 0}, {100, 101}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    meter.SetRange(0, 100, FALSE);
    meter.SetValue(c.value, TRUE);
    auto part = ChildPart(Shoot(host_), host_, window);
    ASSERT_EQ(part.width, 101);
    int filled = 0;
    for (int x = 0; x < part.width; ++x) filled += part.At(x, 5) == RGB(0, 0, 200);
    EXPECT_EQ(filled, c.filled);
    if (c.filled > 0) {
      EXPECT_EQ(part.At(0, 5), RGB(0, 0, 200));
    }
  }
  meter.UnsubclassWindow();
}

// The tips button as the status window sets it up (icon 641 at 18 x 18,
// margin 3, string 1604), drawn plain, focused and pressed.
TEST_F(Controls, IconButtonDrawings) {
  UseResources(Load("modelres.DLL"));
  HMODULE pictures = Load("swpictures.dll");
  CDialog host;
  AfxSetResourceHandle(pictures);
  ASSERT_TRUE(host.Create(300u));
  AfxSetResourceHandle(GetModuleHandleA("modelres.DLL"));
  CIconButton button;
  ASSERT_TRUE(button.SubclassDlgItem(317, &host));
  button.SetIcon(MAKEINTRESOURCEA(641), 18, 18, 3);
  button.LoadText(1604);
  EXPECT_EQ(button.Text(), "Tips");
  ASSERT_NE(button.Icon(), nullptr);
  host.ShowWindow(SW_SHOW);
  ::SetFocus(GetDlgItem(host.m_hWnd, 318));
  ExpectGolden(ChildPart(Shoot(host.m_hWnd), host.m_hWnd, button.m_hWnd), "tips_button");
  ::SetFocus(button.m_hWnd);
  ExpectGolden(ChildPart(Shoot(host.m_hWnd), host.m_hWnd, button.m_hWnd), "tips_button_focused");
  button.SetState(TRUE);
  ExpectGolden(ChildPart(Shoot(host.m_hWnd), host.m_hWnd, button.m_hWnd), "tips_button_pressed");
  button.SetState(FALSE);
  button.UnsubclassWindow();
  host.DestroyWindow();
  ReleaseTemporaryWrappers();
}

}  // namespace
}  // namespace statwin::testing
