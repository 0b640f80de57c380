// A dialog of twenty controls, one of every class and kind the programs use,
// made from a rescomp template in another process: its picture through uictl
// shot equals the process's own snapshot and the golden picture, and uictl
// tree's dump of it equals the golden dump. UICTL_UPDATE_GOLDENS=1 rewrites
// the goldens; a mismatch leaves the actual picture and dump, and a
// difference picture, in the build's test-output folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "platform/machine_root.h"
#include "platform/modules.h"
#include "platform/sync.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/gdi.h"
#include "platform/ui/icons.h"
#include "platform/ui/messages.h"
#include "platform/ui/painting.h"
#include "platform/ui/png_writer.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "platform/ui/window_shot.h"
#include "platform/testing/picture_difference.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::ChildProcess;
using platform::testing::ProgramRun;

// A child process builds and fills the dialog, saves a picture of it and sets a named event. The
// test waits for that event and then has uictl photograph and list the same window from outside.
// Both pictures lie in the machine root that the two processes share. The outside picture is first
// compared with the child's own, then picture and dump with the goldens; in update mode the
// goldens are written and that last step is left out.
constexpr int kTwentyControlsDialog = 170;

// Columns are inserted before rows, because the text of a subitem belongs to a column that must
// already exist.
void fill_list(HWND list) {
  const struct {
    const char* title;
    int width;
  } columns[] = {{"Document", 110}, {"Pages", 60}};
  for (int i = 0; i < 2; ++i) {
    LVCOLUMNA column{};
    column.mask = LVCF_WIDTH | LVCF_TEXT;
    column.cx = columns[i].width;
    // The structure is shared with messages that write text, so its pointer is not const; an
    // insertion just reads it.
    column.pszText = const_cast<char*>(columns[i].title);
    SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
  }
  const char* rows[][2] = {{"report.doc", "3"}, {"photo.jpg", "1"}};
  for (int row = 0; row < 2; ++row) {
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_STATE;
    item.iItem = row;
    item.pszText = const_cast<char*>(rows[row][0]);
    // Row 0 gets LVIS_SELECTED as both state and mask, row 1 gets 0 for both, so report.doc is the
    // selected row.
    item.state = item.stateMask = row == 0 ? LVIS_SELECTED : 0;
    SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    // An insertion takes the text of column 0 alone. The page count needs a second message, for
    // which the same structure is pointed at subitem 1.
    item.mask = LVIF_TEXT;
    item.iSubItem = 1;
    item.pszText = const_cast<char*>(rows[row][1]);
    SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  }
}

void fill_toolbar(HWND toolbar) {
  // The toolbar must know the size of TBBUTTON before buttons are added, as it uses it to tell the
  // version of the structure.
  SendMessageA(toolbar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  SendMessageA(toolbar, TB_SETBUTTONSIZE, 0, MAKELONG(50, 20));
  // The list of strings ends with two nulls, the written one after Stop and the literal's own. The
  // result is the index of the first new string, so Print is first and Stop is first + 1.
  int first = static_cast<int>(SendMessageA(toolbar, TB_ADDSTRINGA, 0, reinterpret_cast<LPARAM>("Print\0Stop\0")));
  TBBUTTON buttons[2] = {};
  for (int i = 0; i < 2; ++i) {
    buttons[i].iBitmap = -1;
    buttons[i].idCommand = 2001 + i;
    // Print is enabled and Stop, with state 0, is disabled, which puts both looks into the
    // picture.
    buttons[i].fsState = static_cast<BYTE>(i == 0 ? TBSTATE_ENABLED : 0);
    buttons[i].fsStyle = TBSTYLE_BUTTON;
    buttons[i].iString = first + i;
  }
  SendMessageA(toolbar, TB_ADDBUTTONSA, 2, reinterpret_cast<LPARAM>(buttons));
}

// Sets the states a template cannot hold and paints the owner-drawn control. TRUE for
// WM_INITDIALOG leaves the initial focus to the dialog manager.
INT_PTR CALLBACK twenty_controls(HWND dialog, UINT message, WPARAM, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      // The first two ids bound the radio group and the third is the one to check, so 1006 is
      // cleared and 1007 set.
      CheckRadioButton(dialog, 1006, 1007, 1007);
      CheckDlgButton(dialog, 1008, BST_CHECKED);
      CheckDlgButton(dialog, 1009, BST_INDETERMINATE);
      fill_list(GetDlgItem(dialog, 1013));
      fill_toolbar(GetDlgItem(dialog, 1017));
      return TRUE;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      if (item->CtlID != 1010) return FALSE;
      HBRUSH teal = CreateSolidBrush(RGB(0, 128, 128));
      FillRect(item->hDC, &item->rcItem, teal);
      // FillRect does not take over the brush, so it is deleted here, once for each painting.
      DeleteObject(teal);
      // DrawTextA wants a rectangle it may change, while the item is const, hence the copy.
      RECT text = item->rcItem;
      // Without this the letters would stand on boxes of the background colour instead of on the
      // teal.
      SetBkMode(item->hDC, TRANSPARENT);
      SetTextColor(item->hDC, RGB(255, 255, 255));
      DrawTextA(item->hDC, "Ink", 3, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// Shows dialog 170, writes its own snapshot to <root>/inprocess.png, says so
// and pumps until killed.
INKHOST_CHILD_MAIN(uictl_twenty_controls_owner) {
  // Loading the library registers the rich edit class, which must exist before a dialog using it
  // is created. The exit codes 2, 3 and 4 tell which stage failed.
  if (!LoadLibraryA("RichEd32.Dll")) return 2;
  InitCommonControls();
  HWND dialog = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(kTwentyControlsDialog), nullptr, twenty_controls, 0);
  if (!dialog) return 3;
  platform::ui::RasterPicture picture;
  std::string error;
  if (!platform::ui::ShootWindowTree(dialog, picture) ||
      !platform::ui::WritePng(picture, platform::MachineRoot() / "inprocess.png", error))
    return 4;
  // Signalled after the picture is written, so the test can read the file as soon as its wait
  // succeeds.
  if (HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, "uictl-twenty-ready")) SetEvent(ready);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    // The dialog is asked first, for keys such as Tab; a message it has handled must not be
    // dispatched a second time.
    if (!IsDialogMessageA(dialog, &message)) DispatchMessageA(&message);
  }
  return 0;
}

ProgramRun run_uictl_tool(const std::vector<std::string>& args) {
  auto tool = fs::read_symlink("/proc/self/exe").parent_path() / "uictl";
  return platform::testing::RunProgram(tool, args);
}

// Nothing but the exact value 1 switches updating on; an unset variable or "true" leaves the
// goldens alone.
bool updating_goldens() {
  const char* update = std::getenv("UICTL_UPDATE_GOLDENS");
  return update && std::string(update) == "1";
}

// Creates the folder on demand, and an existing one is no error.
fs::path output_folder() {
  fs::path folder = platform::testing::ModuleBuildFolder().parent_path() / "test-output";
  fs::create_directories(folder);
  return folder;
}

// The tree's lines of one process, with its handles and pid in words, so the
// dump reads the same in every run.
std::string dump_of_process(const std::string& tree, int pid) {
  // The line break belongs to the header, so pid 12 does not match the start of "process 123".
  std::string header = "process " + std::to_string(pid) + "\n";
  std::size_t start = tree.find(header);
  // An empty result means that the process is not in the tree, and the caller asserts against it.
  if (start == std::string::npos) return {};
  start += header.size();
  std::size_t end = tree.find("\nprocess ", start);
  // The 1 added keeps the line break before the next header: with start 20 and that break at 30,
  // 11 characters are taken. The last process runs to the end of the text.
  std::string lines = tree.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
  // Replaces whole words of eight upper-case hex digits, such as 0001A2B4.
  lines = std::regex_replace(lines, std::regex("\\b[0-9A-F]{8}\\b"), "HWND");
  return std::regex_replace(lines, std::regex("pid " + std::to_string(pid) + "\\b"), "pid PID");
}

// Reads the bytes unchanged. A file that cannot be opened gives an empty text, which then shows up
// as a difference.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class UictlTwentyControls : public ::testing::Test {
 protected:
  platform::testing::ScopedMachineRoot root_;
};

TEST_F(UictlTwentyControls, TheDialogsPictureAndDumpMatchTheirGoldens) {
  // Comes before the owner starts, because the owner loads a module by name as its first step.
  platform::testing::InstallBuiltModules();
  // Must exist before the child runs: the child merely opens it, and without it would skip the
  // signal and let the wait run out.
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, "uictl-twenty-ready");
  ChildProcess owner("uictl_twenty_controls_owner", {});
  ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
  CloseHandle(ready);
  // #32770 is the system's window class for dialogs.
  HWND dialog = FindWindowA("#32770", "Twenty controls");
  ASSERT_NE(dialog, nullptr);
  char handle[16];
  std::snprintf(handle, sizeof handle, "%08X", platform::ui::HandleValue(dialog));

  auto shot_path = platform::MachineRoot() / "shot.png";
  ProgramRun shot_run = run_uictl_tool({"shot", handle, shot_path.string()});
  ASSERT_EQ(shot_run.exit_code, 0) << shot_run.output;
  ProgramRun tree_run = run_uictl_tool({"tree"});
  ASSERT_EQ(tree_run.exit_code, 0) << tree_run.output;
  std::string dump = dump_of_process(tree_run.output, owner.pid());
  ASSERT_FALSE(dump.empty()) << tree_run.output;
  // One line a window (the dialog and its 21 controls), a multi-line title included.
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 22) << dump;
  // A line break in a title is printed as backslash letters, so it adds nothing to the count of
  // lines above.
  EXPECT_NE(dump.find("\"Line one\\r\\nLine two\""), std::string::npos) << dump;

  platform::ui::RasterPicture shot, own;
  std::string error;
  ASSERT_TRUE(platform::ui::ReadPng(shot_path, shot, error)) << error;
  ASSERT_TRUE(platform::ui::ReadPng(platform::MachineRoot() / "inprocess.png", own, error)) << error;
  EXPECT_EQ(shot.width, own.width);
  EXPECT_EQ(shot.height, own.height);
  // Compared inside EXPECT_TRUE, so a failure prints the sentence and not every pixel.
  EXPECT_TRUE(shot.pixels == own.pixels) << "uictl shot equals the process's own snapshot";

  const fs::path data = UICTL_TEST_DATA;
  const fs::path golden_picture = data / "twenty_controls.png";
  const fs::path golden_dump = data / "twenty_controls.txt";
  // The comparison with the child's own picture has already been made, so it counts in update mode
  // too.
  if (updating_goldens()) {
    ASSERT_TRUE(platform::ui::WritePng(shot, golden_picture, error)) << error;
    std::ofstream(golden_dump, std::ios::binary) << dump;
    return;
  }
  // An EXPECT and not an ASSERT, so the test goes on to the picture and one run can leave both
  // actual files.
  EXPECT_EQ(dump, read_text(golden_dump)) << "the dump differs from " << golden_dump;
  if (dump != read_text(golden_dump)) std::ofstream(output_folder() / "twenty_controls-actual.txt", std::ios::binary) << dump;
  platform::ui::RasterPicture expected;
  ASSERT_TRUE(platform::ui::ReadPng(golden_picture, expected, error)) << error;
  // The sizes are compared as well, since 2 by 6 and 3 by 4 pixels can hold the same sequence of
  // 12.
  if (expected.width == shot.width && expected.height == shot.height && expected.pixels == shot.pixels) return;
  const platform::testing::PictureDifference difference = platform::testing::DifferenceOf(shot, expected);
  fs::path folder = output_folder();
  platform::ui::WritePng(shot, folder / "twenty_controls-actual.png", error);
  platform::ui::WritePng(difference.picture, folder / "twenty_controls-difference.png", error);
  // Reaching this line is itself the failure; the pictures are written first so that the named
  // folder already holds them.
  ADD_FAILURE() << difference.differing << " pixels differ from " << golden_picture << "; see " << folder;
}

}  // namespace
