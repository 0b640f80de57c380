// The preferences dialog driven as a user would: what it shows from the
// settings key and the model, what it writes, and what it starts.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "common/registry/registry.h"
#include "common/settingskey/settings_key.h"
#include "platform/handle_table.h"
#include "platform/machine_root.h"
#include "platform/testing/golden_picture.h"
#include "platform/message_box.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/raster_dc.h"
#include "platform/ui/screen.h"
#include "platform/ui/scripted_user.h"
#include "platform/ui/shell.h"
#include "platform/ui/window.h"
#include "platform/ui/window_shot.h"
#include "prefs_fixture.h"
#include "status/common/window_table.h"

namespace vigilprefs::testing {
namespace {

// The controls' IDs in the dialog, by which the tests find them.
constexpr int kItemList = 200, kSoundIcon = 201, kSoundBox = 202, kIconPicker = 205, kTrayIconBox = 206;
constexpr int kPreview = 207, kAgentBox = 208;

// Finds the printer's key by name and reads one value. The unlikely default lets a test tell a
// missing value from a stored 0.
DWORD SettingOf(const char* name, DWORD missing = 0xDEADBEEF) {
  std::string path;
  if (status::FindPrinterKey(kPrinter, status::kByPrinter, path) != 0) return missing;
  const Registry key(HKEY_CURRENT_USER, path.c_str(), FALSE, KEY_READ);
  return key.GetDword(name, missing);
}

DWORD NotifyOf(int item) {
  std::string path;
  if (status::FindPrinterKey(kPrinter, status::kByPrinter, path) != 0) return 0xDEADBEEF;
  const Registry key(HKEY_CURRENT_USER, (path + "\\Notify").c_str(), FALSE, KEY_READ);
  char name[8];
  // Values under Notify are named by the item number in three digits, so item 9 is read from
  // "009".
  std::snprintf(name, sizeof name, "%03d", item);
  return key.GetDword(name, 0xDEADBEEF);
}

HWND Control(HWND dialog, int id) { return GetDlgItem(dialog, id); }

int ItemCount(HWND list) { return static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)); }

// The search starts before the first row and gives -1 when nothing is selected.
int SelectedItem(HWND list) { return static_cast<int>(SendMessageA(list, LVM_GETNEXTITEM, -1, LVNI_SELECTED)); }

// A row's parameter is its notification item number, which is unlike its position: row 0 holds
// item 12.
LPARAM RowData(HWND list, int row) {
  LVITEMA item{};
  item.mask = LVIF_PARAM;
  item.iItem = row;
  SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
  return item.lParam;
}

// The row goes in the message's first parameter and the column in iSubItem; column 1 is the "On"
// or "Off" text. The buffer holds up to 63 characters.
std::string RowText(HWND list, int row, int column) {
  char text[64] = {};
  LVITEMA item{};
  item.iSubItem = column;
  item.pszText = text;
  item.cchTextMax = sizeof text;
  SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return text;
}

using PrefsDialog = PrefsTest;

TEST_F(PrefsDialog, ItemsAreListedInTheOrderTheStatusLibraryGivesThem) {
  std::vector<LPARAM> numbers;
  std::vector<std::string> states;
  // The steps only look and never press OK, so the expected result is 1; the tests that confirm
  // the dialog expect 0.
  EXPECT_EQ(Run([&](HWND dialog) {
              const HWND list = Control(dialog, kItemList);
              for (int row = 0; row < ItemCount(list); ++row) {
                numbers.push_back(RowData(list, row));
                states.push_back(RowText(list, row, 1));
              }
            }),
            1);
  EXPECT_EQ(numbers, (std::vector<LPARAM>{12, 11, 14, 9, 13}));
  EXPECT_EQ(states, (std::vector<std::string>(5, "Off")));
}

TEST_F(PrefsDialog, ClickingARowNameTogglesItAndClickingBelowTheRowsDoesNot) {
  std::string after_row, after_below;
  LONG below_room = 0;
  ASSERT_EQ(Run([&](HWND dialog) {
              const HWND list = Control(dialog, kItemList);
              RECT row{};
              // Asks for the rectangle of the label only, so that the click lands on the row's
              // name and not on its state image.
              row.left = LVIR_LABEL;
              SendMessageA(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
              // Four pixels into the label, at the middle of the row's height.
              ClickAt(list, POINT{row.left + 4, (row.top + row.bottom) / 2});
              after_row = RowText(list, 1, 1);
              RECT client{};
              GetClientRect(list, &client);
              RECT last{};
              last.left = LVIR_LABEL;
              // Row 4 is the last of the five.
              SendMessageA(list, LVM_GETITEMRECT, 4, reinterpret_cast<LPARAM>(&last));
              below_room = client.bottom - last.bottom;
              // Same horizontal place as before, but halfway between the last row's bottom and the
              // bottom of the list, where no row lies.
              ClickAt(list, POINT{row.left + 4, (last.bottom + client.bottom) / 2});
              // Row 4 is read first and row 1 second, so the expected "OffOn" means the last row
              // stayed off and the clicked row kept its state.
              after_below = RowText(list, 4, 1) + RowText(list, 1, 1);
              ClickOk(dialog);
            }),
            0);
  ASSERT_GT(below_room, 2) << "the list shows room below its rows";
  EXPECT_EQ(after_row, "On");
  EXPECT_EQ(after_below, "OffOn");
  // Row 1 holds item 11; items 12 and 13 are the first and last rows, which must be saved as off.
  EXPECT_EQ(NotifyOf(11), 1u);
  EXPECT_EQ(NotifyOf(12), 0u);
  EXPECT_EQ(NotifyOf(13), 0u);
}

TEST_F(PrefsDialog, WithoutSoundTheSoundControlsAreHiddenAndSoundIsSavedOff) {
  // The model's sound entry is 0, while the printer's settings still hold sound as on, so OK has
  // to overwrite the stored value.
  WriteModel({}, {{"SOUND", "0"}});
  bool sound_box_visible = true, sound_icon_visible = true;
  ASSERT_EQ(Run([&](HWND dialog) {
              sound_box_visible = IsWindowVisible(Control(dialog, kSoundBox));
              sound_icon_visible = IsWindowVisible(Control(dialog, kSoundIcon));
              ClickOk(dialog);
            }),
            0);
  EXPECT_FALSE(sound_box_visible);
  EXPECT_FALSE(sound_icon_visible);
  EXPECT_EQ(SettingOf("SoundNotifyEnable"), 0u) << "stored 1 before";
}

TEST_F(PrefsDialog, AMissingIconChoiceIsTakenFromTheModelAndKeptEvenOnCancel) {
  WriteModel({{"TrayIconSelected", "2"}}, {{"SOUND", "1"}});
  std::string path;
  ASSERT_EQ(status::FindPrinterKey(kPrinter, status::kByPrinter, path), 0);
  // With the value gone from the settings key, the only source left for the choice is the model's
  // 2.
  Registry(HKEY_CURRENT_USER, path.c_str(), FALSE, KEY_ALL_ACCESS).DeleteValue("TrayIconSelected");
  int selected = -1;
  EXPECT_EQ(Run([&](HWND dialog) {
              selected = SelectedItem(Control(dialog, kIconPicker));
              // Cancelling must not undo the choice: it is expected in the key afterwards, though
              // the dialog returns 1.
              platform::ui::ClickControl(dialog, IDCANCEL);
            }),
            1);
  EXPECT_EQ(selected, 2);
  EXPECT_EQ(SettingOf("TrayIconSelected"), 2u);
}

// Icons 0 to 2 exist: a stored 3, the first choice past them, counts as 0 like any larger one.
TEST_F(PrefsDialog, AnIconChoiceBeyondTheThreeIconsShowsAndSavesTheFirst) {
  for (DWORD stored : {3u, 7u}) {
    SCOPED_TRACE(stored);
    // Written again on each pass, because OK in the pass before has saved 0 over the stored
    // choice.
    WriteSettings(kPrinter, "", {{"TrayIconSelected", stored}});
    int selected = -1;
    ASSERT_EQ(Run([&](HWND dialog) {
                selected = SelectedItem(Control(dialog, kIconPicker));
                ClickOk(dialog);
              }),
              0);
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(SettingOf("TrayIconSelected"), 0u);
  }
}

TEST_F(PrefsDialog, SwitchingTheIconOffEmptiesThePickerAndOnAgainShowsTheEarlierIcon) {
  int off_items = -1, on_items = -1, on_selected = -1;
  HANDLE preview_on = nullptr, preview_off = nullptr;
  ASSERT_EQ(Run([&](HWND dialog) {
              const HWND picker = Control(dialog, kIconPicker);
              // Only the bitmap's handle is kept; comparing handles is enough to see that the
              // preview changed.
              preview_on = reinterpret_cast<HANDLE>(SendMessageA(Control(dialog, 207), STM_GETIMAGE, IMAGE_BITMAP, 0));
              platform::ui::ClickControl(dialog, kTrayIconBox);
              Settle();
              off_items = ItemCount(picker);
              preview_off = reinterpret_cast<HANDLE>(SendMessageA(Control(dialog, 207), STM_GETIMAGE, IMAGE_BITMAP, 0));
              platform::ui::ClickControl(dialog, kTrayIconBox);
              Settle();
              on_items = ItemCount(picker);
              on_selected = SelectedItem(picker);
              ClickOk(dialog);
            }),
            0);
  EXPECT_EQ(off_items, 0);
  // Checked first, since an empty preview would also differ from the earlier bitmap.
  EXPECT_NE(preview_off, nullptr);
  EXPECT_NE(preview_off, preview_on) << "bitmap 500 shows while the icon is off";
  EXPECT_EQ(on_items, 3);
  // Emptying the picker deletes its items but leaves `chosen` as it was, so filling it again
  // selects icon 1 once more.
  EXPECT_EQ(on_selected, 1);
  EXPECT_EQ(SettingOf("TrayIconEnable"), 1u);
  EXPECT_EQ(SettingOf("TrayIconSelected"), 1u);
}

TEST_F(PrefsDialog, ThePreferencesSlotHoldsTheDialogWhileItIsOpen) {
  // The dispatcher reserves the slot before it calls the export.
  DWORD reserved = 0;
  HANDLE reservation = nullptr;
  // The reservation's handle stays open until the dialog has ended.
  ASSERT_EQ(status::IvgMapRegisterWindow(kPrinter, kPort, status::kSlotPreferences, status::kSlotReserved, reserved,
                                         reservation),
            0);
  DWORD dialog_value = 0;
  int stored = -1;
  Run([&](HWND dialog) {
    // The slot holds a DWORD, so the window handle is narrowed the same way before the two are
    // compared.
    dialog_value = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(dialog));
    DWORD existing = 0;
    HANDLE table = nullptr;
    // Registering a second time while the dialog is open reports in `existing` what the slot
    // already holds.
    stored = status::IvgMapRegisterWindow(kPrinter, kPort, status::kSlotPreferences, status::kSlotReserved, existing,
                                          table);
    if (table != nullptr) CloseHandle(table);
    // The call's own result is replaced here: the test asks only whether the slot held this
    // dialog's window.
    stored = static_cast<int>(existing == dialog_value);
  });
  EXPECT_NE(dialog_value, 0u);
  EXPECT_EQ(stored, 1);
  CloseHandle(reservation);
}

// No settings exist for this printer name, so the notice must be the only box, the result 1, and
// no Run value may be left behind.
TEST_F(PrefsDialog, WithoutASettingsKeyTheDialogSaysSoAndCloses) {
  platform::ClearMessageBoxLog();
  bool steps_ran = false;
  EXPECT_EQ(Run([&](HWND) { steps_ran = true; }, "Unknown Jet"), 1);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"The printer status program could not be started.|"
                                              "The printer settings could not be read."});
  EXPECT_EQ(RunValue("Unknown Jet"), "");
}

TEST_F(PrefsDialog, SwitchingTheAgentOnRunsTheSetupProgramWithTheDialogToAnswer) {
  DWORD dialog_value = 0;
  ASSERT_EQ(Run([&](HWND dialog) {
              dialog_value = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(dialog));
              platform::ui::ClickControl(dialog, kAgentBox);
              Settle();
              ClickOk(dialog);
            }),
            0);
  char expected[160];
  // The window to answer and the message number are both in hexadecimal: 40a is 1034, the message
  // that the next test posts to the dialog.
  std::snprintf(expected, sizeof expected, "C:\\KLAPI\\linksetup.exe /Act=Ch /KLP=A:NC /Ret=WM:%x;40a /Agt=On",
                dialog_value);
  const auto started = Started(2);
  ASSERT_GE(started.size(), 1u);
  // Other programs may be in the log as well, so the line is searched for and not expected at a
  // fixed place.
  EXPECT_NE(std::find(started.begin(), started.end(), expected), started.end()) << started[0];
}

TEST_F(PrefsDialog, TheSetupProgramsResultWordIsShownOnlyWhenItFailed) {
  struct Case {
    LPARAM word;
    std::size_t boxes;
  };
  // The two words that stay silent both have bit 0x1 set. 0x403 also has 0x2 set, so that bit
  // alone does not make a result a failure.
  for (const Case& c : {Case{0x2, 1}, Case{0x1, 0}, Case{0x403, 0}}) {
    SCOPED_TRACE(c.word);
    platform::ClearMessageBoxLog();
    Run([&](HWND dialog) {
      PostMessageA(dialog, 1034, 0, c.word);
      // The message is posted, not sent, so the dialog has to work through its queue before the
      // boxes are counted.
      Settle();
    });
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), c.boxes);
    if (c.boxes == 1) {
      EXPECT_EQ(boxes[0], "The printer status program could not be started.|The printer was removed.");
    }
  }
}

TEST_F(PrefsDialog, HelpOnThePickerAsksForItsTopic) {
  platform::ui::ClearShellCallLog();
  Run([&](HWND dialog) {
    // F1 goes to the window with the focus, and that decides which control's topic is asked for.
    SetFocus(Control(dialog, kIconPicker));
    platform::ui::PressKeys({VK_F1});
    Settle();
  });
  bool found = false;
  for (const auto& call : platform::ui::ShellCallLog()) {
    // Command 12 is HELP_WM_HELP, whose data is an array of control and topic numbers.
    if (call.call != "WinHelp" || call.args.size() < 4 || call.args[2] != "command=12") continue;
    // After the first five characters the argument is the array's address in decimal; it can be
    // read here because the call was made in this process.
    const auto* pairs = reinterpret_cast<const DWORD*>(std::stoull(call.args[3].substr(5)));
    // The array holds pairs of control ID and topic number and ends with a control ID of 0.
    for (; pairs[0] != 0; pairs += 2) {
      if (pairs[0] == kIconPicker) found = pairs[1] == 0x3010;
    }
  }
  EXPECT_TRUE(found);
}

TEST_F(PrefsDialog, SpaceFlipsEverySelectedRowAndNoOther) {
  std::vector<std::string> after_space, after_second_space;
  ASSERT_EQ(Run([&](HWND dialog) {
              const HWND list = Control(dialog, kItemList);
              const auto states = [list] {
                std::vector<std::string> shown;
                for (int row = 0; row < ItemCount(list); ++row) shown.push_back(RowText(list, row, 1));
                return shown;
              };
              // The template's list takes one selected row; with several allowed, every one flips.
              SetWindowLongA(list, GWL_STYLE, GetWindowLongA(list, GWL_STYLE) & ~static_cast<LONG>(LVS_SINGLESEL));
              // The two rows are not neighbours, so flipping the whole range between them would
              // show up in rows 1 and 2.
              for (int row : {0, 3}) {
                LVITEMA item{};
                item.stateMask = LVIS_SELECTED;
                item.state = LVIS_SELECTED;
                SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
              }
              // The key press is delivered to the focused window, so the list must have the focus
              // first.
              SetFocus(list);
              platform::ui::PressKeys({VK_SPACE});
              Settle();
              after_space = states();
              // Row 0 alone: only it flips back.
              LVITEMA item{};
              // The state stays 0 while the mask names the selection, which deselects row 3 and
              // leaves its "On" text alone.
              item.stateMask = LVIS_SELECTED;
              SendMessageA(list, LVM_SETITEMSTATE, 3, reinterpret_cast<LPARAM>(&item));
              platform::ui::PressKeys({VK_SPACE});
              Settle();
              after_second_space = states();
              ClickOk(dialog);
            }),
            0);
  EXPECT_EQ(after_space, (std::vector<std::string>{"On", "Off", "Off", "On", "Off"}));
  // Row 3 stays on because it was no longer selected at the second press.
  EXPECT_EQ(after_second_space, (std::vector<std::string>{"Off", "Off", "Off", "On", "Off"}));
  // Rows 12, 11, 14, 9, 13: the fourth is item 9.
  EXPECT_EQ(NotifyOf(9), 1u);
  EXPECT_EQ(NotifyOf(12), 0u);
}

// Reads single pixels out of a picture of the dialog and compares each square's colour with what
// focus and choice call for. Icon 1 is the one chosen when the dialog opens.
TEST_F(PrefsDialog, ThePickerFramesEachIconAndHighlightsTheChosenOne) {
  struct Case {
    const char* what;
    bool picker_focused;
    int clicked;              // the icon the user clicks first, or -1
    int chosen;               // the icon then chosen
    int highlighted_squares;  // of the chosen icon, from the outside in
  } const cases[] = {
      {"the picker has the focus: all five squares of the chosen icon", true, -1, 1, 5},
      {"another control has the focus: the outer two", false, -1, 1, 2},
      {"a click on another icon moves the highlight there", true, 2, 2, 5},
  };
  const COLORREF window_colour = GetSysColor(COLOR_WINDOW);
  const COLORREF highlight_colour = GetSysColor(COLOR_HIGHLIGHT);
  // With equal colours every comparison below would pass or fail without saying anything about the
  // frames.
  ASSERT_NE(window_colour, highlight_colour);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // For each icon, the colours of its five squares from the inside out,
    // read on their left edges at the icon's middle height.
    std::vector<std::vector<COLORREF>> squares;
    Run([&](HWND dialog) {
      const HWND picker = Control(dialog, kIconPicker);
      if (c.clicked >= 0) {
        RECT icon{};
        icon.left = LVIR_ICON;
        SendMessageA(picker, LVM_GETITEMRECT, static_cast<WPARAM>(c.clicked), reinterpret_cast<LPARAM>(&icon));
        // The click falls on the centre of the icon itself, in the picker's client coordinates.
        ClickAt(picker, POINT{(icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2});
      }
      // Set after the click, which may move the focus itself, so that each case is shot with the
      // focus it names.
      SetFocus(c.picker_focused ? picker : Control(dialog, kItemList));
      Settle();
      platform::ui::RasterPicture picture;
      // A failed assertion leaves only this lambda, not the test; the count of three after Run
      // then catches the missing icons.
      ASSERT_TRUE(platform::ui::ShootWindowTree(dialog, picture));
      RECT frame{};
      GetWindowRect(dialog, &frame);
      for (int index = 0; index < ItemCount(picker); ++index) {
        RECT icon{};
        icon.left = LVIR_ICON;
        SendMessageA(picker, LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&icon));
        // Square n lies n + 1 pixels left of the icon, so the five reads go outward from the
        // icon's left edge at half its height.
        POINT middle{icon.left, (icon.top + icon.bottom) / 2};
        // The picture starts at the dialog's upper left corner, so the point goes to screen
        // coordinates first and the dialog's origin is then subtracted.
        ClientToScreen(picker, &middle);
        std::vector<COLORREF> colours;
        for (int square = 0; square < 5; ++square)
          colours.push_back(picture.At(middle.x - frame.left - 1 - square, middle.y - frame.top));
        squares.push_back(colours);
      }
    });
    ASSERT_EQ(squares.size(), 3u);
    for (int index = 0; index < 3; ++index) {
      for (int square = 0; square < 5; ++square) {
        // Square 0 is the innermost. Two highlighted squares therefore mean numbers 3 and 4, and
        // five mean all of them.
        const bool highlighted = index == c.chosen && square >= 5 - c.highlighted_squares;
        EXPECT_EQ(squares[static_cast<std::size_t>(index)][static_cast<std::size_t>(square)],
                  highlighted ? highlight_colour : window_colour)
            << "icon " << index << ", square " << square;
      }
    }
  }
}

// What a person sees of each control in each of its states: the rows with
// their state images, the task-bar box with its tick, the picker with its
// icons spread across its width, and the preview of the chosen icon.
TEST_F(PrefsDialog, EachControlIsDrawnAsItsStateSays) {
  // Cases that differ only in the icon being on or off keep the same chosen icon, such as 2 for
  // both previews, so the difference in the pictures comes from the box alone.
  struct Case {
    const char* golden;
    DWORD tray_icon;  // TrayIconEnable
    DWORD chosen;     // TrayIconSelected
    int control;
  } const cases[] = {
      {"notify_rows", 1, 1, kItemList},
      {"tray_icon_box_on", 1, 1, kTrayIconBox},
      {"tray_icon_box_off", 0, 1, kTrayIconBox},
      {"icon_picker_chosen_1", 1, 1, kIconPicker},
      {"icon_picker_off", 0, 1, kIconPicker},
      {"preview_icon_2", 1, 2, kPreview},
      {"preview_no_icon", 0, 2, kPreview},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    // Every case starts from freshly written settings, so none depends on what an earlier dialog
    // left.
    WriteSettings(kPrinter, "", {{"TrayIconEnable", c.tray_icon}, {"TrayIconSelected", c.chosen}});
    Run([&](HWND dialog) {
      // The second row is switched on, and the picker holds the focus, as after a click on it.
      const HWND list = Control(dialog, kItemList);
      RECT label{};
      label.left = LVIR_LABEL;
      SendMessageA(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&label));
      // The click on the label switches row 1 on, so the row picture shows both states. It comes
      // before SetFocus because it can take the focus to the list.
      ClickAt(list, POINT{label.left + 4, (label.top + label.bottom) / 2});
      SetFocus(Control(dialog, kIconPicker));
      Settle();
      platform::ui::RasterPicture picture;
      ASSERT_TRUE(platform::ui::ShootWindowTree(dialog, picture));
      // The whole dialog is shot, but only the part covered by the case's control is compared, so
      // a change elsewhere in the dialog does not fail it.
      platform::testing::ExpectGoldenPicture(platform::testing::PartOfShot(picture, dialog, Control(dialog, c.control)),
                                             VIGILPREFS_TEST_DATA, c.golden, "VIGILPREFS_UPDATE_GOLDENS");
    });
  }
}

}  // namespace
}  // namespace vigilprefs::testing
