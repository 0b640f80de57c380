// uictl over real processes: the tree of three processes' windows and posts.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/sync.h"
#include "platform/system_info.h"
#include "platform/testing/child_process.h"
#include "platform/ui/messages.h"
#include "platform/ui/shell.h"
#include "platform/ui/window.h"

namespace {

using platform::testing::ChildProcess;
using platform::testing::ProgramRun;

// Runs the uictl tool against windows owned by child processes and checks its exit codes and text.
// Each test waits until FindWindowA sees the owner's class, because the owner makes its window in
// its own time, and then starts uictl as one more process. Owners are chosen by the name of their
// child main and get class and title as arguments. The procedure here turns WM_USER + 1 into a
// named event, which lets a test see a message arrive in another process.
LRESULT CALLBACK tree_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_USER + 1) {
    // The open gives null while no test has created the event, and the message is then consumed
    // without effect.
    if (HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, "uictl-posted")) SetEvent(event);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

// A process with a top-level window (class args[0], title args[1]) and a child,
// pumping until killed.
INKHOST_CHILD_MAIN(uictl_window_owner) {
  // at() throws if the argument is missing, so the plain args[0] further down is in range.
  WNDCLASSA window_class{0, tree_procedure, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, args.at(0).c_str()};
  RegisterClassA(&window_class);
  HWND top = CreateWindowExA(0, args[0].c_str(), args.at(1).c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100,
                             nullptr, nullptr, nullptr, nullptr);
  // With WS_CHILD the menu parameter carries the control's id, here 5, and not a menu handle. The
  // child lacks WS_VISIBLE, unlike its parent.
  HWND child = CreateWindowExA(0, args[0].c_str(), "inner", WS_CHILD, 0, 0, 10, 10, top,
                               reinterpret_cast<HMENU>(static_cast<std::intptr_t>(5)), nullptr, nullptr);
  if (!top || !child) return 2;
  // The loop tests for more than 0 because GetMessageA returns 0 for WM_QUIT and -1 for an error,
  // and both must end it.
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  return 0;
}

// Looks for uictl beside the running test binary, so the working directory does not matter but the
// two programs must lie in one folder.
ProgramRun run_uictl(const std::vector<std::string>& args) {
  auto tool = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "uictl";
  return platform::testing::RunProgram(tool, args);
}

// Polls up to 10000 times with a pause of a millisecond, so it gives up after ten seconds or
// somewhat more. It returns false instead of failing, and the caller's ASSERT_TRUE ends the test.
bool wait_for_window(const char* class_name) {
  for (int i = 0; i < 10000; ++i) {
    if (FindWindowA(class_name, nullptr)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

class Uictl : public ::testing::Test {
 protected:
  // A member of the fixture outlives the locals of the test body, so the child processes are
  // destroyed before the root they work in.
  platform::testing::ScopedMachineRoot root_;
};

TEST_F(Uictl, TreeListsEveryProcessesWindowsWithClassTitleAndProcess) {
  ChildProcess a("uictl_window_owner", {"AlphaClass", "Alpha"});
  ChildProcess b("uictl_window_owner", {"BetaClass", "Beta"});
  ChildProcess c("uictl_window_owner", {"GammaClass", "Gamma"});
  // All three windows must exist before the one run of tree whose output is searched for each of
  // them.
  for (const char* name : {"AlphaClass", "BetaClass", "GammaClass"}) ASSERT_TRUE(wait_for_window(name)) << name;
  ProgramRun run = run_uictl({"tree"});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  // The tuples hold addresses, so the ChildProcess objects are not copied.
  for (auto [child, class_name, title] : {std::tuple{&a, "AlphaClass", "Alpha"}, std::tuple{&b, "BetaClass", "Beta"},
                                          std::tuple{&c, "GammaClass", "Gamma"}}) {
    // One search text covers the process header, the window's line directly below it and the
    // deeper indent of the line after. For pid 41 and handle 00010002 it is "process 41", then two
    // spaces and the window's line, then four spaces, so something nested must follow the
    // top-level window.
    char line[160];
    HWND window = FindWindowA(class_name, nullptr);
    std::snprintf(line, sizeof line, "process %d\n  %08X %s \"%s\" pid %d visible\n    ", child->pid(),
                  platform::ui::HandleValue(window), class_name, title, child->pid());
    EXPECT_NE(run.output.find(line), std::string::npos) << run.output;
  }
  EXPECT_NE(run.output.find("\"inner\""), std::string::npos);
  // Stable: the same state prints the same way.
  EXPECT_EQ(run_uictl({"tree"}).output, run.output);
}

TEST_F(Uictl, PostReachesAWindowOfAnotherProcessAndRefusesBadArguments) {
  // Manual reset and created before the post: the procedure finds the name to open, and a signal
  // set before the wait begins is not lost.
  HANDLE posted = CreateEventA(nullptr, TRUE, FALSE, "uictl-posted");
  ChildProcess owner("uictl_window_owner", {"PostClass", "Post"});
  ASSERT_TRUE(wait_for_window("PostClass"));
  char handle[16];
  std::snprintf(handle, sizeof handle, "%08X", platform::ui::HandleValue(FindWindowA("PostClass", nullptr)));
  // The procedure ignores both numbers; the -4 shows that the tool takes a negative one.
  ProgramRun run = run_uictl({"post", handle, "WM_USER+1", "3", "-4"});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  // The tool can end before the owner has dispatched the message, hence a wait and not an
  // immediate check.
  EXPECT_EQ(WaitForSingleObject(posted, 10000), WAIT_OBJECT_0);

  struct Case {
    std::vector<std::string> args;
    int exit_code;
    const char* says;
  };
  // Exit code 1 goes with a request the system refused, shown with its error number, and 2 with
  // arguments the tool itself rejects. Rows that use the real handle make sure that the fault lies
  // in a later argument; "12x" shows that leading digits are not enough.
  for (const Case& c : {Case{{"post", "7FFF0001", "WM_CLOSE"}, 1, "no such window (error 1400)"},
                        Case{{"post", handle, "15"}, 1, "(error 87)"},
                        Case{{"post", "zz", "WM_CLOSE"}, 2, "not a window handle"},
                        Case{{"post", handle, "WM_BOGUS"}, 2, "not a message"},
                        Case{{"post", handle, "WM_USER", "12x"}, 2, "not a number"},
                        Case{{"post", handle}, 2, "usage"},
                        Case{{"frobnicate"}, 2, "unknown command"}}) {
    ProgramRun bad = run_uictl(c.args);
    EXPECT_EQ(bad.exit_code, c.exit_code) << c.says;
    EXPECT_NE(bad.output.find(c.says), std::string::npos) << bad.output;
  }
  CloseHandle(posted);
}

// A process with a top-level window (class args[0], title args[1]) and a tray
// icon whose tip is the title, pumping until killed.
INKHOST_CHILD_MAIN(uictl_text_owner) {
  WNDCLASSA window_class{0, DefWindowProcA, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, args.at(0).c_str()};
  RegisterClassA(&window_class);
  // The window stays hidden. FindWindowA finds hidden windows too, so waiting for the class still
  // works.
  HWND window = CreateWindowExA(0, args[0].c_str(), args.at(1).c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                nullptr, nullptr, nullptr);
  if (!window) return 2;
  NOTIFYICONDATAA icon{};
  icon.cbSize = kNotifyIconDataFirstSize;
  icon.hWnd = window;
  // Just the tip is marked as valid, so the icon has no callback message and no image.
  icon.uFlags = NIF_TIP;
  // The structure starts zeroed and the last byte is left alone, so a title that is too long is
  // cut but still terminated.
  std::strncpy(icon.szTip, args[1].c_str(), sizeof icon.szTip - 1);
  if (!Shell_NotifyIconA(NIM_ADD, &icon)) return 2;
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  return 0;
}

// Titles and tips are bytes of the machine's code page; a UTF-8 terminal and
// grep read the tree and the tray list only in UTF-8.
TEST_F(Uictl, TreeAndTrayShowTheMachinesTextsInUtf8) {
  // This must run before the first owner starts. An empty root counts as success and is told in
  // words.
  ProgramRun empty = run_uictl({"tree"});
  EXPECT_EQ(empty.exit_code, 0);
  EXPECT_NE(empty.output.find("no window is open in the machine root"), std::string::npos) << empty.output;

  struct Case {
    LCID locale;
    const char* title;  // bytes of the locale's code page
    const char* shown;
  };
  // Bytes are read in the row's locale: under 0x0816 the byte E3 is ã, which UTF-8 writes as C3
  // A3. The second title is split into two literals because the b would otherwise be read as one
  // more digit of the hex escape.
  const Case cases[] = {
      {0x0816, "N\xE3o foi poss\xEDvel: \xABPrefs\xBB", "Não foi possível: «Prefs»"},
      {0x0816, "a\x81" "b\\c", "a\\x81b\\\\c"},  // a byte that is no character; a backslash
      // The trail byte of 表 is a backslash's byte, and is no backslash.
      {0x0411, "\x95\x5C\x8E\xA6\x92\x86 \x88\xF3\x8D\xFC", "表示中 印刷"},
      {0x0411, "ab\x88", "ab\\x88"},  // a lead byte without its trail byte
  };
  int row = 0;
  for (const Case& c : cases) {
    // Set before the owner and the tools start, so that they all run under the row's locale.
    ASSERT_TRUE(platform::SetMachineLocale(c.locale));
    // A new class for each row, Utf8Class0 and up, keeps the wait from being satisfied by the
    // window of an earlier row.
    std::string class_name = "Utf8Class" + std::to_string(row++);
    ChildProcess owner("uictl_text_owner", {class_name, c.title});
    ASSERT_TRUE(wait_for_window(class_name.c_str()));
    ProgramRun tree = run_uictl({"tree"});
    EXPECT_EQ(tree.exit_code, 0);
    // The class, both quotes and the pid label enclose the title, so extra or missing characters
    // at either end do not match.
    EXPECT_NE(tree.output.find(" " + class_name + " \"" + c.shown + "\" pid "), std::string::npos)
        << c.shown << "\n" << tree.output;
    ProgramRun tray;
    // The loop looks for the owner's pid and an opening quote, not for the tip itself. A wrongly
    // shown tip therefore ends the wait at once and fails in the check below.
    for (int i = 0; i < 1000; ++i) {  // the icon follows the window
      tray = run_uictl({"tray"});
      if (tray.output.find(std::to_string(owner.pid()) + " \"") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(tray.exit_code, 0);
    EXPECT_NE(tray.output.find(std::to_string(owner.pid()) + " \"" + c.shown + "\"\n"), std::string::npos)
        << c.shown << "\n" << tray.output;
  }
}

}  // namespace
