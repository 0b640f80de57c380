// Status display: texts, frames, ink meters, help and sounds of a status.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "common/settingskey/settings_key.h"
#include "dialog/display_tables.h"
#include "dialog/resource_text.h"
#include "platform/machine_root.h"
#include "platform/path_mapping.h"
#include "platform/registry.h"
#include "platform/ui/shell.h"
#include "polled_window.h"

namespace statwin::testing {
namespace {

namespace fs = std::filesystem;
using namespace status_ids;

TEST(DisplayTables, InkPicturesAddAFramePerMarkedInkInTheirOrder) {
  struct Case {
    int picture;
    WORD flags;
    std::vector<UINT> frames;
  } const cases[] = {
      {2, 0x0080, {526, 527, 533}},                               // ink 1 ended
      {2, 0x1000, {526, 527, 528, 533, 531, 532, 530, 529}},     // no ink data: all six
      {10, 0x0005, {526, 527, 528, 531}},                         // inks 0 and 2 near their end
      {10, 0x0000, {526, 527, 528, 533, 531, 532, 530, 529}},     // none marked: all six
      {8, 0x0208, {526, 527, 529}},                               // ink 3 near its end and ended: once
      {6, 0x0001, {516, 517}},
      {17, 0, {559, 560}},
      {4, 0, {10000}},
  };
  for (const auto& c : cases) EXPECT_EQ(FramesOfPicture(c.picture, c.flags), c.frames) << c.picture << " " << c.flags;
  EXPECT_EQ(LookOfStatus(3).text, 3024u);
  EXPECT_EQ(LookOfStatus(7).picture, 7);
  EXPECT_EQ(LookOfStatus(99).text, 10000u);
  EXPECT_EQ(MediaTypeString(265), 1561u);
  EXPECT_EQ(MediaTypeString(0x10000 + 272), 1581u) << "only the low 16 bits count";
}

// The text of a status: ended inks after 3024, near-end inks after 3018.
TEST_F(PolledWindow, TextsAndPicturesOfAStatus) {
  struct Case {
    int status;
    WORD flags;
    std::vector<UINT> text;  // string ids, joined
    int picture;
  } const cases[] = {
      {3, 0x0080, {3024, 3053}, 2},
      {3, 0x1000, {3011}, 2},
      {2, 0x0000, {3011}, 10},
      {12, 0x0005, {3018, 3052, 3054}, 10},
      {13, 0x1005, {3018}, 10},
      {0, 0, {2002}, 6},
      {21, 0, {3005}, 17},
  };
  Open(2, [&](CStatusDialog& d) {
    for (const auto& c : cases) {
      std::string expected;
      for (UINT id : c.text) expected += ResourceText(id);
      d.UpdateStatusDisplay(0, c.status, c.flags);
      EXPECT_EQ(Text(d, kStatusText), expected) << c.status;
      EXPECT_EQ(d.PictureIndex(), c.picture) << c.status;
    }
  });
}

// The ink names follow each other in a text without running together, in
// each language library: each brings its own separator, as the text is the
// message's string followed by the names.
TEST_F(StatwinTest, EachLanguageLibraryKeepsTheInksOfATextApart) {
  const struct {
    const char* library;
    std::string low_light_inks;  // 3018 + 3056 + 3057, in the library's code page
    std::string black_and_yellow_out;  // 3024 + 3052 + 3055
  } cases[] = {
      {"modelres.DLL", "Ink is running low: - light cyan - light magenta", "Ink has run out: - black - yellow"},
      {"modelptg.DLL", "A tinta est\xE1 a acabar: - ciano claro - magenta claro",
       "A tinta acabou: - preto - amarelo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.library);
    HMODULE library = Load(c.library);
    ASSERT_NE(library, nullptr);
    UseResources(library);
    EXPECT_EQ(ResourceText(3018) + ResourceText(3056) + ResourceText(3057), c.low_light_inks);
    EXPECT_EQ(ResourceText(3024) + ResourceText(3052) + ResourceText(3055), c.black_and_yellow_out);
  }
}

// A failure shows status 36 where the model asks for it, from the first poll
// on: also for a printer that cannot be read from the start.
TEST_F(PolledWindow, AFailureShowsTheUnreadableStatusWhereTheModelAsksForIt) {
  struct Case {
    const char* what;
    const char* profile;
    bool readable_first;
    int status, picture;
    UINT text;
  } const cases[] = {
      {"asked, after a good status", "EnableGetStatusErr=1\n", true, 36, 17, 3058},
      {"asked, unreadable from the start", "EnableGetStatusErr=1\n", false, 36, 17, 3058},
      {"not asked, unreadable from the start", "EnableGetStatusErr=0\n", false, 0, 6, 2002},
      {"missing, unreadable from the start", "", false, 0, 6, 2002},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteProfile(c.profile);
    WritePrinterScript(c.readable_first ? std::string("reply = ") + kIdleReply + "\n" : "reply = x\nunreachable = yes\n");
    Open(2, [&](CStatusDialog& d) {
      RunFor(500);
      if (c.readable_first) {
        EXPECT_EQ(d.Status(), 1);
        WritePrinterScript("reply = x\nunreachable = yes\n");
        RunFor(10000);
      }
      EXPECT_EQ(d.Status(), c.status);
      EXPECT_EQ(d.PictureIndex(), c.picture);
      EXPECT_EQ(Text(d, kStatusText), ResourceText(c.text));
    });
  }
}

// A binary reply: status 35, picture 6, no help, text 3058.
TEST_F(PolledWindow, ABinaryChannelShowsItsOwnStatus) {
  WritePrinterScript("channel = 0x02000001 0x0004 1\nreply = hbm\\x00\\x01\n");
  Open(2, [&](CStatusDialog& d) {
    RunFor(500);
    EXPECT_EQ(d.Status(), 35);
    EXPECT_EQ(d.PictureIndex(), 6);
    EXPECT_EQ(Text(d, kStatusText), ResourceText(3058));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d.m_hWnd, kHelpButton)));
  });
}

// The meters get the reply's levels: above 100 is 100; an unknown level of
// inks 1 to 5 disables all five. A reply that does not parse after a good one
// disables every meter, which then draws no level, its text kept.
TEST_F(PolledWindow, InkMetersTakeTheReplysLevels) {
  auto meter = [](CStatusDialog& d, int id) {
    char text[64] = {};
    GetWindowTextA(GetDlgItem(d.m_hWnd, id), text, sizeof text);
    return std::string(text);
  };
  auto drawn_in = [this](CStatusDialog& d, int id, COLORREF ink) {
    const auto part = ChildPart(Shoot(d.m_hWnd), d.m_hWnd, GetDlgItem(d.m_hWnd, id));
    int count = 0;
    for (int y = 0; y < part.height; ++y)
      for (int x = 0; x < part.width; ++x) count += part.At(x, y) == ink ? 1 : 0;
    return count;
  };
  constexpr COLORREF kInk2 = RGB(0, 160, 220);
  WritePrinterScript("reply = @BDC ST\\r\\nST:04;IQ:783220104605;\\f\n");
  Open(2, [&](CStatusDialog& d) {
    RunFor(500);
    EXPECT_EQ(meter(d, 314), "ink 1: 100%");
    EXPECT_EQ(meter(d, 321), "ink 2: 50%");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d.m_hWnd, 325)));
    EXPECT_GT(drawn_in(d, 321, kInk2), 0) << "ink 2's level";
    WritePrinterScript("reply = x\n");
    RunFor(10000);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d.m_hWnd, 321)));
    EXPECT_EQ(meter(d, 321), "ink 2: 50%");
    EXPECT_EQ(drawn_in(d, 321, kInk2), 0) << "a disabled meter draws no level";
  });
  WritePrinterScript("reply = @BDC ST\\r\\nST:04;IQ:3232NA323232;\\f\n");
  Open(2, [&](CStatusDialog& d) {
    RunFor(500);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d.m_hWnd, 314)));
    for (int id : {321, 322, 323, 324, 325}) EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d.m_hWnd, id))) << id;
  });
}

// A sound plays when the class changes while printing; the same class again
// after printing stopped and started sounds again.
TEST_F(PolledWindow, OneSoundPerClassWhilePrinting) {
  WriteProfile("", "WVV001=ready.wav\n");
  {
    auto host = platform::HostPathFromWindowsPath("C:\\WINDOWS\\SYSTEM\\ready.wav", true);
    ASSERT_TRUE(host.has_value());
    std::ofstream(*host, std::ios::binary) << "RIFF" << std::string(4, '\0') << "WAVE";
  }
  SetRegistryNumber(HKEY_CURRENT_USER, kPolledKey, "SoundNotifyEnable", 1);
  SetRegistryNumber(HKEY_CURRENT_USER, kPolledKey + "\\Notify", "001", 1);
  auto sounds = [] {
    int count = 0;
    for (const auto& call : platform::ui::ShellCallLog()) count += call.call == "PlaySound" ? 1 : 0;
    return count;
  };
  const std::string ready = "@BDC ST\r\nST:04;\f";
  auto store = [&] {
    status::StoreStatusReply(kPolledPrinter, kPolledPort, reinterpret_cast<const BYTE*>(ready.data()),
                             static_cast<DWORD>(ready.size()));
    status::StoreComStatus(kPolledPrinter, kPolledPort, status::kComNewReply);
  };
  platform::ui::ClearShellCallLog();
  Open(2, [&](CStatusDialog& d) {
    SetPrinting(true);
    store();
    RunFor(500);
    EXPECT_EQ(d.Status(), 1);
    EXPECT_EQ(sounds(), 1);
    store();
    RunFor(1000);
    EXPECT_EQ(sounds(), 1) << "the same class while printing";
    SetPrinting(false);
    RunFor(1000);
    EXPECT_EQ(sounds(), 1) << "idle: no sound";
    SetPrinting(true);
    store();
    RunFor(10000);
    EXPECT_EQ(sounds(), 2) << "printing again";
  });
}

// A switch into the detailed view shows the help of the status on show at
// once, not only at the next status display.
TEST_F(PolledWindow, TheHelpButtonComesWithTheSwitchIntoTheDetailedView) {
  WriteProfile("", "TSS002=1\n");
  struct Case {
    const char* what;
    int view;
    std::function<void(CStatusDialog&)> to_detail;
  } const cases[] = {
      {"the progress step of a simple window without a job", 1, [this](CStatusDialog&) { RunFor(400); }},
      {"the dispatcher's request to a hidden progress window", 3,
       [](CStatusDialog& d) { SendMessageA(d.m_hWnd, WM_IVG_SHOWDETAIL, 0, 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Open(c.view, [&](CStatusDialog& d) {
      d.UpdateStatusDisplay(0, 6, 0);  // status 6 offers the guide
      c.to_detail(d);
      ASSERT_EQ(d.View(), 2);
      EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d.m_hWnd, kHelpButton)));
      EXPECT_NE(GetWindowLongA(GetDlgItem(d.m_hWnd, kHelpButton), GWL_STYLE) & WS_VISIBLE, 0);
      EXPECT_NE(GetWindowLongA(GetDlgItem(d.m_hWnd, kHelpLabel), GWL_STYLE) & WS_VISIBLE, 0);
    });
  }
}

// The help button: a page through the shell, the model's utility library
// for an ink status, or the guide of the language library.
TEST_F(PolledWindow, TheHelpButtonOpensPageUtilityOrGuide) {
  SetRegistryText(HKEY_CLASSES_ROOT, ".HTM", "", "htmlfile");
  SetRegistryText(HKEY_LOCAL_MACHINE, kPolledDriverKey, "HTMLInstallPath", "C:\\HELP");
  fs::create_directories(root_.path() / "drive_c" / "help");
  std::ofstream(root_.path() / "drive_c" / "help" / "paper.htm") << "<p>paper</p>";
  struct Case {
    const char* what;
    std::string language;
    int status;
    bool shown;
    std::string shell;    // the page opened, if any
    std::string utility;  // the ink kind the utility library was given, if any
    std::vector<int> dialogs;
  } const cases[] = {
      {"the guide for status 6", "TSS002=1\n", 6, true, "", "", {103}},
      {"an existing page", "TSS002=1\nTSF002=paper.htm\n", 6, true, "C:\\HELP\\paper.htm", "", {}},
      {"a missing page falls back to the guide", "TSS002=1\nTSF002=gone.htm\n", 6, true, "", "", {103}},
      {"ink kind 0", "TSS001=1\nUTILITY=modelutil.DLL\n", 2, true, "", "0", {}},
      {"ink kind 1", "TSS001=1\nUTILITY=modelutil.DLL\n", 3, true, "", "1", {}},
      {"ink kind 2", "TSS001=1\nUTILITY=modelutil.DLL\n", 13, true, "", "2", {}},
      {"help switched off", "TSS002=0\n", 6, false, "", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteProfile("", c.language);
    fs::remove(platform::StateFolder() / "modelutil.log");
    platform::ui::ClearShellCallLog();
    dialogs_.clear();
    Open(2, [&](CStatusDialog& d) {
      d.UpdateStatusDisplay(0, c.status, 0);
      EXPECT_EQ(IsWindowEnabled(GetDlgItem(d.m_hWnd, kHelpButton)) != FALSE, c.shown);
      EXPECT_EQ((GetWindowLongA(GetDlgItem(d.m_hWnd, kHelpLabel), GWL_STYLE) & WS_VISIBLE) != 0, c.shown);
      if (c.shown) SendMessageA(d.m_hWnd, WM_COMMAND, kHelpCommand, 0);
    });
    std::string opened;
    for (const auto& call : platform::ui::ShellCallLog())
      if (call.call == "ShellExecute")
        for (const auto& arg : call.args)
          if (arg.find(".htm") != std::string::npos) opened = arg;
    if (c.shell.empty()) {
      EXPECT_EQ(opened, "");
    } else {
      EXPECT_NE(opened.find(c.shell), std::string::npos) << opened;
    }
    std::ifstream log(platform::StateFolder() / "modelutil.log");
    std::string line;
    std::getline(log, line);
    if (c.utility.empty()) {
      EXPECT_EQ(line, "");
    } else {
      EXPECT_NE(line.find("printer=\"Desk Inkjet\""), std::string::npos) << line;
      EXPECT_NE(line.find("driver=\"Desk Driver\""), std::string::npos) << line;
      EXPECT_NE(line.find("port=\"LPT1:\""), std::string::npos) << line;
      EXPECT_NE(line.find("model=\"Desk Model\""), std::string::npos) << line;
      EXPECT_NE(line.find("ink=" + c.utility), std::string::npos) << line;
    }
    EXPECT_EQ(dialogs_, c.dialogs);
  }
}

}  // namespace
}  // namespace statwin::testing
