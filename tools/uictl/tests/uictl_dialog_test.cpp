// A child process's dialogs answered by its UI script and by uictl from
// another process: click, key, choose and answer, and the control state dump.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/machine_root.h"
#include "platform/sync.h"
#include "platform/clock.h"
#include "platform/testing/child_process.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/input.h"
#include "platform/ui/menus.h"
#include "platform/ui/messages.h"
#include "platform/ui/ui_script.h"
#include "platform/ui/window.h"

namespace {

using platform::testing::ChildProcess;
using platform::testing::ProgramRun;

// A push button as the dialog manager needs one: it tells it is a (default)
// push button and reports clicks to its dialog.
LRESULT CALLBACK push_button(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_GETDLGCODE:
      return DLGC_BUTTON | (((GetWindowLongA(w, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) ? DLGC_DEFPUSHBUTTON
                                                                                               : DLGC_UNDEFPUSHBUTTON);
    case WM_LBUTTONUP:
      SendMessageA(GetParent(w), WM_COMMAND, static_cast<WPARAM>(MAKELONG(static_cast<WORD>(GetDlgCtrlID(w)), BN_CLICKED)),
                   reinterpret_cast<LPARAM>(w));
      return 0;
    default:
      return DefWindowProcA(w, m, wp, lp);
  }
}

void register_controls() {
  for (const char* name : {"Button", "Static"}) {
    WNDCLASSA info;
    if (GetClassInfoA(nullptr, name, &info)) continue;
    WNDCLASSA wc{0, std::strcmp(name, "Button") == 0 ? push_button : DefWindowProcA, 0, 0, nullptr, nullptr, nullptr,
                 nullptr, nullptr, name};
    RegisterClassA(&wc);
  }
}

INT_PTR CALLBACK close_confirm(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) {
    if (HANDLE shown = OpenEventA(EVENT_MODIFY_STATE, FALSE, "uictl-dialog-shown")) {
      SetEvent(shown);
      CloseHandle(shown);
    }
    return TRUE;
  }
  if (message == WM_COMMAND && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) {
    EndDialog(dialog, LOWORD(wparam));
    return TRUE;
  }
  return FALSE;
}

// Runs dialog 159 of the program's resources, then a box captioned "Alloc";
// exits with 10 x the dialog's result + the box's answer. args[0]: the UI script, if any.
INKHOST_CHILD_MAIN(uictl_dialog_owner) {
  if (!args.empty() && !args[0].empty()) setenv(platform::ui::kUiScriptVariable, args[0].c_str(), 1);
  register_controls();
  INT_PTR result = DialogBoxParamA(nullptr, MAKEINTRESOURCEA(159), nullptr, close_confirm, 0);
  if (result < 0) return 99;
  int box = MessageBoxA(nullptr, "size = 12", "Alloc", MB_OKCANCEL);
  return static_cast<int>(result) * 10 + box;
}

LRESULT CALLBACK command_window(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_COMMAND) {
    PostQuitMessage(LOWORD(wp) == 900 ? 9 : 1);
    return 0;
  }
  return DefWindowProcA(w, m, wp, lp);
}

// Shows one window of its own class, tells the test through the
// "uictl-dialog-shown" event and runs its messages; the quit code is the result.
int RunOwnerWindow(WNDPROC procedure, const char* class_name, const char* title, RECT place) {
  WNDCLASSA wc{0, procedure, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, class_name};
  RegisterClassA(&wc);
  CreateWindowExA(0, class_name, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, place.left, place.top,
                  place.right - place.left, place.bottom - place.top, nullptr, nullptr, nullptr, nullptr);
  if (HANDLE shown = OpenEventA(EVENT_MODIFY_STATE, FALSE, "uictl-dialog-shown")) SetEvent(shown);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  return static_cast<int>(message.wParam);
}

// A window whose menu command 900 ends the process with 9.
INKHOST_CHILD_MAIN(uictl_command_owner) {
  return RunOwnerWindow(command_window, "CommandOwner", "commands", RECT{0, 0, 200, 100});
}

LRESULT CALLBACK popup_window(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  // The menu is about to show: the test may act on it now.
  if (m == WM_INITMENUPOPUP) {
    if (HANDLE shown = OpenEventA(EVENT_MODIFY_STATE, FALSE, "uictl-dialog-shown")) {
      SetEvent(shown);
      CloseHandle(shown);
    }
  }
  return DefWindowProcA(w, m, wp, lp);
}

// Tracks the "Tray" popup of menu 801 on a window; exits with the command
// chosen less 890 (0 when none). args[0]: the UI script, if any.
INKHOST_CHILD_MAIN(uictl_popup_owner) {
  if (!args.empty() && !args[0].empty()) setenv(platform::ui::kUiScriptVariable, args[0].c_str(), 1);
  WNDCLASSA wc{0, popup_window, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, "PopupOwner"};
  RegisterClassA(&wc);
  HWND owner = CreateWindowExA(0, "PopupOwner", "tray", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                               nullptr, nullptr, nullptr);
  HMENU menu = LoadMenuA(nullptr, MAKEINTRESOURCEA(801));
  if (!owner || !menu) return 99;
  UINT chosen = static_cast<UINT>(TrackPopupMenu(GetSubMenu(menu, 0), TPM_RETURNCMD, 10, 10, 0, owner, nullptr));
  DestroyMenu(menu);
  return chosen ? static_cast<int>(chosen) - 890 : 0;
}

// Logs the left button's messages as "down x,y", "move x,y" (with the button
// held: "move x,y held") and "up x,y"; capture from the press to the release.
LRESULT CALLBACK drag_window(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  static std::string log;
  const auto at = [lp] {
    return std::to_string(static_cast<SHORT>(LOWORD(static_cast<DWORD>(lp)))) + "," +
           std::to_string(static_cast<SHORT>(HIWORD(static_cast<DWORD>(lp))));
  };
  switch (m) {
    case WM_LBUTTONDOWN:
      SetCapture(w);
      log += "down " + at() + "\n";
      return 0;
    case WM_MOUSEMOVE:
      log += "move " + at() + ((wp & MK_LBUTTON) ? " held" : "") + "\n";
      return 0;
    case WM_LBUTTONUP:
      ReleaseCapture();
      log += "up " + at() + "\n";
      std::ofstream(platform::StateFolder() / "drag.log") << log;
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(w, m, wp, lp);
  }
}

// A window that ends the process once the left button comes up on it.
INKHOST_CHILD_MAIN(uictl_drag_owner) {
  return RunOwnerWindow(drag_window, "DragOwner", "drag", RECT{100, 100, 400, 300});
}

ProgramRun run_uictl_dialog(const std::vector<std::string>& args) {
  auto tool = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "uictl";
  return platform::testing::RunProgram(tool, args);
}

std::string handle_text(HWND window) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", platform::ui::HandleValue(window));
  return text;
}

class UictlDialogs : public ::testing::Test {
 protected:
  std::string WriteScript(const std::string& text) {
    auto path = platform::MachineRoot() / "answers.txt";
    std::ofstream(path) << text;
    return path.string();
  }
  // Starts the child and waits for its window.
  HWND Start(std::unique_ptr<ChildProcess>& child, const char* scenario, const std::string& script,
             const char* window_class, const char* title) {
    HANDLE shown = CreateEventA(nullptr, TRUE, FALSE, "uictl-dialog-shown");
    child = std::make_unique<ChildProcess>(scenario, std::vector<std::string>{script});
    EXPECT_EQ(WaitForSingleObject(shown, 20000), WAIT_OBJECT_0);
    CloseHandle(shown);
    for (int attempt = 0; attempt < 2000; ++attempt) {
      HWND window = FindWindowA(window_class, title);
      if (window && IsWindowVisible(window)) return window;
      Sleep(5);
    }
    return nullptr;
  }
  int Finish(ChildProcess& child) {
    int code = -1;
    EXPECT_TRUE(child.WaitFor(20000, code));
    return code;
  }
  platform::testing::ScopedMachineRoot root_;
};

constexpr const char* kCaption = "Pr\xE9-visualiza\xE7\xE3o de Impress\xE3o QUARN";

TEST_F(UictlDialogs, AChildsScriptAnswersTheDialogWithNaoAndTheBoxByCaption) {
  std::string script = WriteScript(
      "# the user closes the preview without printing\n"
      "dialog 159: click 2\n"
      "box \"Alloc\": IDCANCEL\n");
  ChildProcess child("uictl_dialog_owner", {script});
  int code = -1;
  ASSERT_TRUE(child.WaitFor(20000, code));
  EXPECT_EQ(code, 2 * 10 + 2);
  EXPECT_FALSE(std::filesystem::exists(platform::StateFolder() / "ui-script.log"));
}

TEST_F(UictlDialogs, AScriptActionOnAMissingControlIsLoggedAndUictlClickPressesAButton) {
  std::string script = WriteScript("dialog 159: click 77\n");
  std::unique_ptr<ChildProcess> child;
  HWND dialog = Start(child, "uictl_dialog_owner", script, "#32770", kCaption);
  ASSERT_TRUE(dialog);
  // The dialog stays open, as with a user who does nothing; the log says why.
  auto log_path = platform::StateFolder() / "ui-script.log";
  std::string text;
  for (int attempt = 0; attempt < 2000 && text.empty(); ++attempt) {
    std::ifstream log(log_path);
    std::stringstream read;
    read << log.rdbuf();
    text = read.str();
    if (text.empty()) Sleep(5);
  }
  EXPECT_EQ(text, "UI script line 1: the dialog has no control 77\n");
  // The dump shows the default button and the focus (the first tab stop).
  auto tree = run_uictl_dialog({"tree"});
  EXPECT_EQ(tree.exit_code, 0);
  EXPECT_NE(tree.output.find("Button \"Sim\" pid " + std::to_string(child->pid()) + " visible id 1 focus default"),
            std::string::npos)
      << tree.output;
  EXPECT_NE(tree.output.find("Button \"Não\" pid " + std::to_string(child->pid()) + " visible id 2\n"),
            std::string::npos)
      << tree.output;
  auto missing = run_uictl_dialog({"click", handle_text(dialog), "77"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.output.find("the window has nothing to act on"), std::string::npos) << missing.output;
  auto click = run_uictl_dialog({"click", handle_text(dialog), "1"});
  EXPECT_EQ(click.exit_code, 0) << click.output;
  EXPECT_EQ(Finish(*child), 1 * 10 + IDOK);  // the box: no rule, so the policy's default button
}

TEST_F(UictlDialogs, UictlKeyAnswerAndChooseFromAnotherProcess) {
  struct Row {
    std::vector<std::string> action;  // WINDOW stands for the dialog's handle
    int exit_code;
  } rows[] = {{{"key", "WINDOW", "Escape"}, 2 * 10 + IDOK},
              {{"key", "WINDOW", "Enter"}, 1 * 10 + IDOK},
              {{"answer", "WINDOW", "IDNO"}, IDNO * 10 + IDOK}};
  for (const auto& row : rows) {
    std::unique_ptr<ChildProcess> child;
    HWND dialog = Start(child, "uictl_dialog_owner", "", "#32770", kCaption);
    ASSERT_TRUE(dialog);
    std::vector<std::string> args = row.action;
    args[1] = handle_text(dialog);
    auto run = run_uictl_dialog(args);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(Finish(*child), row.exit_code) << row.action[0] << " " << row.action[2];
  }
  std::unique_ptr<ChildProcess> child;
  HWND window = Start(child, "uictl_command_owner", "", "CommandOwner", "commands");
  ASSERT_TRUE(window);
  auto choose = run_uictl_dialog({"choose", handle_text(window), "900"});
  EXPECT_EQ(choose.exit_code, 0) << choose.output << " " << handle_text(window);
  EXPECT_EQ(Finish(*child), 9);
}

TEST_F(UictlDialogs, APopupMenuIsAnsweredByTheChildsScriptOrByUictlChoose) {
  struct Row {
    const char* what;
    std::string script;
    std::vector<std::string> choices;  // uictl choose, in order, on the popup's owner
    std::vector<int> uictl_exits;
    int exit_code;
  } rows[] = {
      {"the script's menu rule", "menu 801: 901\n", {}, {}, 11},
      {"a rule for another menu leaves it to uictl", "menu 802: 901\n", {"900"}, {0}, 10},
      {"uictl chooses nothing", "", {"0"}, {0}, 0},
      {"a grayed or missing command leaves it open", "", {"902", "555", "901"}, {1, 1, 0}, 11},
  };
  for (const auto& row : rows) {
    std::unique_ptr<ChildProcess> child;
    std::string script = row.script.empty() ? "" : WriteScript(row.script);
    HANDLE shown = CreateEventA(nullptr, TRUE, FALSE, "uictl-dialog-shown");
    child = std::make_unique<ChildProcess>("uictl_popup_owner", std::vector<std::string>{script});
    if (!row.choices.empty()) {
      ASSERT_EQ(WaitForSingleObject(shown, 20000), WAIT_OBJECT_0) << row.what;
      HWND owner = FindWindowA("PopupOwner", "tray");
      ASSERT_TRUE(owner) << row.what;
      for (std::size_t i = 0; i < row.choices.size(); ++i) {
        auto run = run_uictl_dialog({"choose", handle_text(owner), row.choices[i]});
        EXPECT_EQ(run.exit_code, row.uictl_exits[i]) << row.what << ": " << row.choices[i] << " " << run.output;
      }
    }
    CloseHandle(shown);
    EXPECT_EQ(Finish(*child), row.exit_code) << row.what;
  }
}

// A drag from another process reaches the window as a person's would: the
// press, held moves in steps, the release; the window that captured the
// mouse gets the release even outside it.
TEST_F(UictlDialogs, UictlDragPressesMovesAndReleasesLikeAPerson) {
  struct Row {
    std::vector<std::string> points;
    std::string log;
  } rows[] = {
      {{"20", "30", "120", "80"},
       "move 20,30\ndown 20,30\nmove 45,42 held\nmove 70,55 held\nmove 95,67 held\nmove 120,80 held\nup 120,80\n"},
      {{"20", "30", "-40", "-50"},
       "move 20,30\ndown 20,30\nmove 5,10 held\nmove -10,-10 held\nmove -25,-30 held\nmove -40,-50 held\n"
       "up -40,-50\n"},
  };
  for (const auto& row : rows) {
    std::unique_ptr<ChildProcess> child;
    HWND window = Start(child, "uictl_drag_owner", "", "DragOwner", "drag");
    ASSERT_TRUE(window);
    std::vector<std::string> args{"drag", handle_text(window)};
    args.insert(args.end(), row.points.begin(), row.points.end());
    auto run = run_uictl_dialog(args);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(Finish(*child), 0);
    std::ifstream log(platform::StateFolder() / "drag.log");
    std::stringstream read;
    read << log.rdbuf();
    EXPECT_EQ(read.str(), row.log) << row.points[2] << "," << row.points[3];
  }
}

TEST_F(UictlDialogs, BadArgumentsAreRefusedInWords) {
  struct Row {
    std::vector<std::string> args;
    const char* message;
  } rows[] = {{{"click", "0001000A", "x"}, "'x' is not a control id"},
              {{"key", "0001000A", "Hyper"}, "unknown key 'Hyper'"},
              {{"key", "0001000A", "A+B"}, "only Shift, Ctrl and Alt are held with a key"},
              {{"answer", "0001000A", "IDMAYBE"}, "'IDMAYBE' is not an answer"},
              {{"choose", "0001000A", "70000"}, "'70000' is not a command id"},
              {{"drag", "0001000A", "1", "2", "3"}, "usage: uictl drag WINDOW X0 Y0 X1 Y1"},
              {{"drag", "0001000A", "1", "2", "40000", "4"}, "'40000' is not a coordinate"},
              {{"drag", "0001000A", "1", "2", "3", "4"}, "no such window"},
              {{"click", "0001000A", "1"}, "no such window"}};
  for (const auto& row : rows) {
    auto run = run_uictl_dialog(row.args);
    EXPECT_NE(run.exit_code, 0) << row.message;
    EXPECT_NE(run.output.find(row.message), std::string::npos) << run.output;
  }
}

}  // namespace
