// Every button and label of every dialog the system's and the stand-ins'
// resource scripts hold shows its whole text: each script's dialogs are
// compiled, laid out in pixels from their font as the dialog manager lays
// them out, and each control's text (its '&' prefixes taken out) is measured
// with the window system's font metrics against the room the control gives
// it. Every language's script is checked, so a translation longer than its
// control is found before a picture shows it cut.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/mul_div.h"
#include "platform/testing/child_process.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/gdi.h"
#include "tools/rescomp/resource_script.h"

namespace {

namespace fs = std::filesystem;

// The script's code page (its first statement may name one) and a script of
// its code page, language and dialog statements only: the other statements
// name files that only the build makes.
struct DialogScript {
  UINT code_page = 1252;
  std::string text;
};

DialogScript DialogsOf(const fs::path& script) {
  std::ifstream in(script, std::ios::binary);
  DialogScript out;
  std::string line;
  bool in_dialog = false;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first == "codepage") words >> out.code_page;
    if (first == "dialog") in_dialog = true;
    if (in_dialog || first == "codepage" || first == "language") out.text += line + "\n";
    if (in_dialog && first == "end") in_dialog = false;
  }
  return out;
}

// The resource scripts of the system and of the stand-ins; the tests' own are left out.
std::vector<fs::path> ShippedScripts() {
  std::vector<fs::path> scripts;
  for (const char* folder : {"bidi", "outside", "print", "status", "platform", "tools"})
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(INKHOST_SOURCE_DIR) / folder)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".rsc") continue;
      const std::string path = entry.path().generic_string();
      if (path.find("/tests/") != std::string::npos || path.find("/fuzz/") != std::string::npos) continue;
      scripts.push_back(entry.path());
    }
  return scripts;
}

// The text as drawn: a single '&' marks the mnemonic and is not shown.
std::string ShownText(const std::string& text, bool prefixes) {
  std::string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (prefixes && text[i] == '&' && i + 1 < text.size()) ++i;
    shown += text[i];
  }
  return shown;
}

// The width a control leaves its text, by kind (0: the control draws no text
// of its own). A push button keeps its focus rectangle 4 pixels in and a pixel
// clear of the text on each side; a check box or radio button draws its text
// 4 pixels right of its 13-pixel box, with a pixel of focus rectangle after
// it; a group box's label starts 10 pixels in and takes 2 more on the right
// before the frame.
int RoomForText(const platform::ui::DialogItem& item, int width) {
  using namespace platform::ui;
  if (item.class_name == "Button") {
    if (item.style & (BS_ICON | BS_BITMAP)) return 0;
    switch (item.style & BS_TYPEMASK) {
      case BS_PUSHBUTTON:
      case BS_DEFPUSHBUTTON: return width - 2 * 5;
      case BS_CHECKBOX:
      case BS_AUTOCHECKBOX:
      case BS_3STATE:
      case BS_AUTO3STATE:
      case BS_RADIOBUTTON:
      case BS_AUTORADIOBUTTON: return width - 13 - 4 - 1;
      case BS_GROUPBOX: return width - 10 - 3;
      default: return 0;
    }
  }
  if (item.class_name == "Static") {
    switch (item.style & SS_TYPEMASK) {
      case SS_LEFT:
      case SS_CENTER:
      case SS_RIGHT:
      case SS_SIMPLE:
      case SS_LEFTNOWORDWRAP: return width;
      default: return 0;
    }
  }
  return 0;
}

TEST(DialogTexts, EveryButtonAndLabelOfEveryShippedDialogShowsItsWholeText) {
  using namespace platform::ui;
  platform::testing::ScopedMachineRoot root;  // the window system's settings live in a machine root
  const std::vector<fs::path> scripts = ShippedScripts();
  ASSERT_FALSE(scripts.empty());
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  int dialogs = 0, measured = 0;
  std::string cut;
  for (const fs::path& script : scripts) {
    const DialogScript dialog_script = DialogsOf(script);
    const std::string name = fs::relative(script, INKHOST_SOURCE_DIR).generic_string();
    const rescomp::ParseResult parsed = rescomp::ParseResourceScript(
        dialog_script.text, name, [](const std::string&, std::vector<std::uint8_t>&, std::string&) { return false; });
    ASSERT_TRUE(parsed.script) << parsed.error;
    for (const rescomp::ScriptResource& resource : parsed.script->resources) {
      if (resource.type.id != 5) continue;  // RT_DIALOG
      const auto layout = ReadDialogTemplate(resource.data, dialog_script.code_page);
      ASSERT_TRUE(layout) << name << ": dialog " << resource.name.id;
      ++dialogs;
      // The dialog's font and its base units, as the dialog manager takes them.
      LOGFONTA logical{};
      logical.lfHeight = -MulDiv(layout->point_size, 96, 72);
      logical.lfWeight = layout->weight ? layout->weight : FW_NORMAL;
      HFONT font = CreateFontIndirectA(&logical);
      HGDIOBJ previous = SelectObject(dc, font);
      TEXTMETRICA metrics{};
      ASSERT_TRUE(GetTextMetricsA(dc, &metrics));
      for (const DialogItem& item : layout->items) {
        const int width = MulDiv(item.cx, metrics.tmAveCharWidth, 4);
        const int room = RoomForText(item, width);
        if (room == 0 || item.title.is_ordinal || item.title.text.empty()) continue;
        const bool prefixes = item.class_name != "Static" || !(item.style & SS_NOPREFIX);
        const std::string shown = ShownText(item.title.text, prefixes);
        SIZE extent{};
        ASSERT_TRUE(GetTextExtentPoint32A(dc, shown.c_str(), static_cast<int>(shown.size()), &extent));
        ++measured;
        if (extent.cx > room)
          cut += name + ": dialog " + std::to_string(resource.name.id) + ", control " + std::to_string(item.id) +
                 " \"" + item.title.text + "\": " + std::to_string(item.cx) + " units (" + std::to_string(width) +
                 " px) leave " + std::to_string(room) + " px for a text " + std::to_string(extent.cx) +
                 " px wide\n";
      }
      SelectObject(dc, previous);
      DeleteObject(font);
    }
  }
  DeleteDC(dc);
  EXPECT_GE(dialogs, 10) << "the scripts' dialogs were found";
  EXPECT_GT(measured, 50);
  EXPECT_EQ(cut, "") << "texts wider than the room their controls give them";
}

}  // namespace
