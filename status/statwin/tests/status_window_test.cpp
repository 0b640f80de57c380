// The status window opened through the exports, driven by a scripted user:
// titles and controls per view, keys and the close box, size and stored
// place, the system menu, the tips toggle, the service-call box, and the
// ways a start fails.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dialog/start_window.h"
#include "dialog/status_dialog.h"
#include "platform/clock.h"
#include "platform/handle_table.h"
#include "platform/machine_root.h"
#include "platform/registry.h"
#include "platform/spooler/spooler.h"
#include "platform/system_info.h"
#include "platform/ui/input.h"
#include "platform/ui/menus.h"
#include "platform/ui/messages.h"
#include "platform/ui/responder.h"
#include "platform/ui/screen.h"
#include "platform/ui/shell.h"
#include "statwin_fixture.h"
#include "status/statwin/progress/job_watcher.h"
#include "status/common/window_table.h"

namespace statwin::testing {
namespace {

namespace fs = std::filesystem;
using namespace status_ids;

using StartWindow = int (*)(const char*, const char*, const char*, const char*, const char*);
using StartProgress = int (*)(const char*, const char*, const char*, const char*, const char*, int);

constexpr const char* kDeskPrinter = "Desk Inkjet";
constexpr const char* kDeskPort = "LPT1:";
const std::string kDeskKey = "software\\QUARN\\IVG3\\IVGData\\QNLTarget\\0001";
const std::string kDeskDriverKey = "software\\QUARN\\IVG3\\Driver\\Desk Driver";

// Steps run one after another from a thread timer inside the window's modal
// loop, so every key and command goes through the loop as a user's would.
struct Script {
  std::vector<std::function<void(HWND)>> steps;
  std::size_t next = 0;
  HWND dialog = nullptr;
  std::vector<std::string> boxes;     // texts of message boxes, answered OK
  std::vector<int> dialogs;           // other dialogs that showed (answered OK)
  UINT_PTR timer = 0;                 // the step timer of this run
};
Script* g_script = nullptr;

void CALLBACK RunStep(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  // A step timer left from an earlier window does nothing.
  if (g_script == nullptr || id != g_script->timer || g_script->next >= g_script->steps.size()) return;
  g_script->timer = 0;
  auto step = g_script->steps[g_script->next++];
  step(g_script->dialog);
  if (g_script != nullptr && g_script->next < g_script->steps.size()) g_script->timer = SetTimer(nullptr, 0, 30, RunStep);
}

bool Visible(HWND dialog, int id) { return (GetWindowLongA(GetDlgItem(dialog, id), GWL_STYLE) & WS_VISIBLE) != 0; }
bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }
std::string Title(HWND window) {
  char text[256] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

class StatusWindow : public StatwinTest {
 protected:
  void SetUp() override {
    StatwinTest::SetUp();
    PRINTER_INFO_2A info{};
    info.pPrinterName = const_cast<LPSTR>(kDeskPrinter);
    info.pPortName = const_cast<LPSTR>(kDeskPort);
    info.pDriverName = const_cast<LPSTR>("Desk Driver");
    info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
    HANDLE printer = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    ASSERT_NE(printer, nullptr);
    ClosePrinter(printer);
    SetRegistryText(HKEY_LOCAL_MACHINE, kDeskDriverKey, "InstallPath", "C:\\WINDOWS\\SYSTEM");
    SetRegistryText(HKEY_CURRENT_USER, kDeskKey, "Name", kDeskPrinter);
    fs::create_directories(root_.path() / "drive_c" / "IVG3");
    std::ofstream(root_.path() / "drive_c" / "IVG3" / "desk.ini")
        << "[Desk Model]\nInkDll=\"modelink.DLL\"\nBMPDLL=\"modelbmp.DLL\"\nITEMNUM=1\nITEM011=1\n";
    SetRegistryText(HKEY_LOCAL_MACHINE, "software\\QUARN\\IVG3\\Profile", "Desk Model", "C:\\IVG3\\desk.ini");
    std::ofstream(platform::StateFolder() / "klapi.ini")
        << "[library]\ninitialize = 0\n[printer Desk Inkjet]\nport = LPT1:\nchannel = 0x10010003 0x0004 1\n";
    statwin_ = Load("statwin.DLL");
  }
  void TearDown() override {
    platform::ui::SetResponder(nullptr);
    g_script = nullptr;
    StatwinTest::TearDown();
  }

  // Opens view 1, 2 or 3 with the steps as the user; the export's result.
  int Open(int view, Script& script, const char* library = "C:\\WINDOWS\\SYSTEM\\modelres.DLL",
           const char* printer = kDeskPrinter) {
    g_script = &script;
    platform::ui::SetResponder([&script](platform::ui::ModalEvent& event) {
      if (event.kind == platform::ui::ModalKind::message_box) {
        script.boxes.push_back(event.caption + ": " + event.text);
        event.Answer(IDOK);
      } else if (event.kind == platform::ui::ModalKind::dialog && event.template_id == 102) {
        script.dialog = event.window;
        script.timer = SetTimer(nullptr, 0, 30, RunStep);
      } else if (event.kind == platform::ui::ModalKind::dialog) {
        script.dialogs.push_back(event.template_id);
        event.Answer(IDOK);
      }
    });
    int result = -1;
    if (view == 3) {
      auto start = reinterpret_cast<StartProgress>(reinterpret_cast<void*>(GetProcAddress(statwin_, "PrStartIVG_PM")));
      result = start(printer, kDeskPort, "Desk Model", "C:\\IVG3\\desk.ini", library, 0);
    } else {
      auto start = reinterpret_cast<StartWindow>(
          reinterpret_cast<void*>(GetProcAddress(statwin_, view == 1 ? "PrStartIVG_S" : "PrStartIVG_D")));
      result = start(printer, kDeskPort, "Desk Model", "C:\\IVG3\\desk.ini", library);
    }
    platform::ui::SetResponder(nullptr);
    if (script.timer != 0) KillTimer(nullptr, script.timer);
    g_script = nullptr;
    return result;
  }
  static void Close(HWND dialog) { PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0); }

  HMODULE statwin_ = nullptr;
};

TEST_F(StatusWindow, EachViewShowsItsTitleAndControls) {
  struct Case {
    int view;
    const char* title;
    std::vector<int> shown, hidden, enabled, disabled;
  } const cases[] = {
      {1, "Printer status : Desk Inkjet", {kPicture, kStatusText, kCancelSimple, kDocumentSimple, 314},
       {IDOK, kCancel, kBar, kTipsButton}, {kCancelSimple}, {IDOK, kCancel, kPause, kTipsButton, kTipText, kTipHelp}},
      {2, "Printer status : Desk Inkjet", {kPicture, kStatusText, IDOK, 325}, {kCancelSimple, kDocumentSimple, kBar},
       {IDOK}, {kCancelSimple, kCancel, kPause, kTipsButton, kTipText, kTipHelp}},
      {3, "Desk Inkjet - LPT1:", {kDocument, kBar, kAnimation, kCancel, kPause, kTipsButton, kTipText, kStatusArea, 314},
       {kPicture, kCancelSimple, IDOK}, {kCancel, kPause, kTipsButton, kTipText, kTipHelp}, {kCancelSimple, IDOK}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.view);
    DWORD existing = 0;
    HANDLE reserved = nullptr;
    ASSERT_EQ(status::IvgMapRegisterWindow(kDeskPrinter, kDeskPort, status::kSlotDetailed, status::kSlotReserved,
                                           existing, reserved), 0);
    Script script;
    script.steps = {[&](HWND d) {
      EXPECT_EQ(Title(d), c.title);
      for (int id : c.shown) EXPECT_TRUE(Visible(d, id)) << id;
      for (int id : c.hidden) EXPECT_FALSE(Visible(d, id)) << id;
      for (int id : c.enabled) EXPECT_TRUE(Enabled(d, id)) << id;
      for (int id : c.disabled) EXPECT_FALSE(Enabled(d, id)) << id;
      char status[128] = {};
      GetDlgItemTextA(d, kStatusText, status, sizeof status);
      // The simple view starts from the status stored in the settings key: none here.
      EXPECT_STREQ(status, c.view == 1 ? "The printer status cannot be read." : "Checking the printer status...");
      char meter[64] = {};
      GetWindowTextA(GetDlgItem(d, 321), meter, sizeof meter);
      EXPECT_STREQ(meter, "ink 2: 0%") << "the ink library's meters, given their index and an empty level";
      // The window's handle is in the status slot the dispatcher reserved.
      DWORD existing = 0;
      HANDLE table = nullptr;
      EXPECT_EQ(status::IvgMapRegisterWindow(kDeskPrinter, kDeskPort, status::kSlotDetailed, 1, existing, table), 1);
      EXPECT_EQ(existing, static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(d)));
      EXPECT_EQ(IsWindowVisible(d) != FALSE, c.view != 3) << "the progress view stays hidden until a job comes";
      Close(d);
    }};
    EXPECT_EQ(Open(c.view, script), 0);
    EXPECT_EQ(script.next, 1u);
    status::IvgMapRemoveWindow(reserved, kDeskPrinter, kDeskPort, status::kSlotDetailed, 0);
    CloseHandle(reserved);
  }
}

// Escape never closes the window; Enter closes only the detailed view; Alt+F4
// is ignored; the close box closes the detailed view and is disabled in the others.
TEST_F(StatusWindow, KeysAndTheCloseBox) {
  for (int view : {1, 2, 3}) {
    SCOPED_TRACE(view);
    Script script;
    script.steps = {
        [](HWND) { platform::ui::InjectKeyPress(VK_ESCAPE); },
        [](HWND d) {
          EXPECT_TRUE(IsWindow(d)) << "Escape";
          // Alt+F4 held down while the window handles it.
          platform::ui::InjectKey(VK_MENU, true);
          platform::ui::InjectKey(VK_F4, true);
        },
        [view](HWND d) {
          platform::ui::InjectKey(VK_F4, false);
          platform::ui::InjectKey(VK_MENU, false);
          EXPECT_TRUE(IsWindow(d)) << "Alt+F4";
          HMENU menu = GetSystemMenu(d, FALSE);
          EXPECT_EQ((GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED) != 0, view != 2);
          if (view != 2) ::SetFocus(GetDlgItem(d, view == 1 ? kCancelSimple : kCancel));
          platform::ui::InjectKeyPress(VK_RETURN);
        },
        [view](HWND d) {
          if (view == 2) {
            ADD_FAILURE() << "Enter should have closed the detailed view";
            return;
          }
          EXPECT_TRUE(IsWindow(d)) << "Enter";
          Close(d);
        },
    };
    EXPECT_EQ(Open(view, script), 0);
    EXPECT_EQ(script.next, view == 2 ? 3u : 4u);
  }
  // The close box closes the detailed view.
  Script script;
  script.steps = {[](HWND d) { SendMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0); }, [](HWND) { ADD_FAILURE(); }};
  EXPECT_EQ(Open(2, script), 0);
  EXPECT_EQ(script.next, 1u);
}

TEST_F(StatusWindow, TheSimpleViewsPlaceIsStored) {
  const int screen_width = GetSystemMetrics(SM_CXFULLSCREEN);
  const int screen_height = GetSystemMetrics(SM_CYFULLSCREEN) + GetSystemMetrics(SM_CYCAPTION);
  struct Case {
    const char* what;
    bool stored;
    int x, y;              // stored before
    bool centred_x, centred_y;
    int expected_y;
  } const cases[] = {
      {"nothing stored: centred, and the place stored", false, 0, 0, true, true, 0},
      {"left of the screen: the default x, y kept", true, -500, 10, true, false, 10},
      {"on the screen: kept", true, 40, 50, false, false, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HKEY key = nullptr;
    RegOpenKeyExA(HKEY_CURRENT_USER, kDeskKey.c_str(), 0, KEY_ALL_ACCESS, &key);
    RegDeleteValueA(key, "PopupPOSX");
    RegDeleteValueA(key, "PopupPOSY");
    RegCloseKey(key);
    if (c.stored) {
      SetRegistryNumber(HKEY_CURRENT_USER, kDeskKey, "PopupPOSX", static_cast<DWORD>(c.x));
      SetRegistryNumber(HKEY_CURRENT_USER, kDeskKey, "PopupPOSY", static_cast<DWORD>(c.y));
    }
    RECT placed{};
    Script script;
    script.steps = {[&](HWND d) {
      GetWindowRect(d, &placed);
      Close(d);
    }};
    ASSERT_EQ(Open(1, script), 0);
    const int width = placed.right - placed.left, height = placed.bottom - placed.top;
    if (c.centred_x) {
      EXPECT_NEAR(placed.left, (screen_width - width) / 2, 1);
    } else {
      EXPECT_EQ(placed.left, c.x);
    }
    if (c.centred_y) {
      // Centred by the window's size before it took the view's height.
      EXPECT_GT(placed.top, 0);
      EXPECT_LT(placed.top, (screen_height - height) / 2);
    } else {
      EXPECT_EQ(placed.top, c.expected_y);
    }
    DWORD x = 0, y = 0;
    ASSERT_TRUE(ReadRegistryNumber(HKEY_CURRENT_USER, kDeskKey, "PopupPOSX", x));
    ASSERT_TRUE(ReadRegistryNumber(HKEY_CURRENT_USER, kDeskKey, "PopupPOSY", y));
    EXPECT_EQ(static_cast<int>(x), placed.left);
    EXPECT_EQ(static_cast<int>(y), placed.top);
  }
}

TEST_F(StatusWindow, MovesAreStoredAndKeepTheSize) {
  Script script;
  RECT before{}, after{};
  script.steps = {[&](HWND d) {
                    GetWindowRect(d, &before);
                    EXPECT_TRUE(platform::ui::DragWindow(d, 25, 15));
                  },
                  [&](HWND d) {
                    GetWindowRect(d, &after);
                    Close(d);
                  }};
  ASSERT_EQ(Open(1, script), 0);
  EXPECT_EQ(after.left, before.left + 25);
  EXPECT_EQ(after.right - after.left, before.right - before.left);
  EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
  DWORD x = 0;
  ASSERT_TRUE(ReadRegistryNumber(HKEY_CURRENT_USER, kDeskKey, "PopupPOSX", x));
  EXPECT_EQ(static_cast<int>(x), after.left);
}

TEST_F(StatusWindow, SystemMenuOpensTheVersionBox) {
  Script script;
  script.steps = {[](HWND d) {
                    HMENU menu = GetSystemMenu(d, FALSE);
                    EXPECT_EQ(GetMenuState(menu, SC_SIZE, MF_BYCOMMAND), static_cast<UINT>(-1));
                    EXPECT_EQ(GetMenuState(menu, SC_MAXIMIZE, MF_BYCOMMAND), static_cast<UINT>(-1));
                    char text[64] = {};
                    GetMenuStringA(menu, kVersionItem, text, sizeof text, MF_BYCOMMAND);
                    EXPECT_STREQ(text, "About the status window...");
                    PostMessageA(d, WM_SYSCOMMAND, kVersionItem, 0);
                  },
                  [](HWND d) { Close(d); }};
  ASSERT_EQ(Open(2, script), 0);
  EXPECT_EQ(script.dialogs, (std::vector<int>{104}));
}

TEST_F(StatusWindow, TipsToggleIsStoredAndResizesTheProgressView) {
  Script script;
  int full = 0, without = 0;
  script.steps = {[&](HWND d) {
                    RECT r{};
                    GetWindowRect(d, &r);
                    full = r.bottom - r.top;
                    EXPECT_TRUE(Enabled(d, kTipText));
                    SendMessageA(d, WM_COMMAND, kTipsButton, 0);
                    GetWindowRect(d, &r);
                    without = r.bottom - r.top;
                    EXPECT_FALSE(Enabled(d, kTipText));
                    EXPECT_FALSE(Enabled(d, kTipHelp));
                    Close(d);
                  }};
  ASSERT_EQ(Open(3, script), 0);
  EXPECT_LT(without, full);
  DWORD stored = 1;
  ASSERT_TRUE(ReadRegistryNumber(HKEY_CURRENT_USER, kDeskKey, "DisplayTips", stored));
  EXPECT_EQ(stored, 0u);
}

TEST_F(StatusWindow, ServiceCallInformationAndIgnoredCommands) {
  SetRegistryText(HKEY_CURRENT_USER, "software\\QUARN\\IVG3\\IVGData", kDeskPrinter, "Call service: E-12");
  Script script;
  script.steps = {[](HWND d) {
                    PostMessageA(d, WM_COMMAND, 214, 0);
                    PostMessageA(d, WM_USER + 1, 0, 0);
                    PostMessageA(d, WM_COMMAND, kServiceCall, 0);
                  },
                  [](HWND d) {
                    EXPECT_TRUE(IsWindow(d));
                    Close(d);
                  }};
  ASSERT_EQ(Open(2, script), 0);
  EXPECT_EQ(script.boxes, (std::vector<std::string>{"Service Call Error!: Call service: E-12"}));
}

// The tip's help opens the profile's help file at the tip's topic.
TEST_F(StatusWindow, TipHelpOpensTheHelpFileAtTheTopic) {
  // A language section whose library is in the installation folder.
  fs::copy_file(platform::testing::ModuleBuildFolder() / "modelres.so",
                root_.path() / "drive_c" / "windows" / "system" / "modelres.DLL", fs::copy_options::overwrite_existing);
  std::ofstream(root_.path() / "drive_c" / "IVG3" / "desk.ini", std::ios::app)
      << "[Language]\nEnglish=09,01\n[English]\nResDll=\"modelres.DLL\"\nDADIRADI=desk.hlp\n";
  SetRegistryNumber(HKEY_CURRENT_USER, kDeskKey, "TipIndex", 0);
  platform::ui::ClearShellCallLog();
  // Through the export: no tip is current before the progress step shows one, so nothing opens.
  Script before;
  before.steps = {[](HWND d) {
    SendMessageA(d, WM_COMMAND, kTipHelp, 0);
    Close(d);
  }};
  ASSERT_EQ(Open(3, before), 0);
  for (const auto& call : platform::ui::ShellCallLog()) EXPECT_NE(call.call, "WinHelp");

  // The window of this module, with the second tip current as the progress step would make it.
  UseResources(Load("C:\\WINDOWS\\SYSTEM\\modelres.DLL"));
  HMODULE ink = Load("modelink.DLL");
  ASSERT_NE(ink, nullptr);
  CStatusDialog dialog;
  dialog.Prepare(3, nullptr, nullptr, AfxGetResourceHandle());
  dialog.SwitchStatusTimerOff();
  bool shown = false;
  platform::ui::SetResponder([&](platform::ui::ModalEvent& event) {
    if (event.kind != platform::ui::ModalKind::dialog || event.template_id != 102) return;
    shown = true;
    const_cast<CTipList&>(dialog.Tips()).Next();
    SendMessageA(event.window, WM_COMMAND, kTipHelp, 0);
    event.Answer(IDCANCEL);
  });
  dialog.Run(kDeskPrinter, kDeskPort, "Desk Model", "C:\\IVG3\\desk.ini");
  platform::ui::SetResponder(nullptr);
  ReleaseTemporaryWrappers();
  ASSERT_TRUE(shown);
  std::vector<platform::ui::ShellCall> help;
  for (const auto& call : platform::ui::ShellCallLog())
    if (call.call == "WinHelp") help.push_back(call);
  ASSERT_EQ(help.size(), 1u);
  std::string args;
  for (const auto& arg : help[0].args) args += arg + " ";
  EXPECT_NE(args.find("C:\\WINDOWS\\SYSTEM\\desk.hlp"), std::string::npos) << args;
  EXPECT_NE(args.find("27"), std::string::npos) << "tip 2301's topic: " << args;
}

// OK closes a window that follows no job.
TEST_F(StatusWindow, OkWithoutAJobCloses) {
  Script script;
  script.steps = {[](HWND d) { PostMessageA(d, WM_COMMAND, IDOK, 0); }, [](HWND) { ADD_FAILURE(); }};
  EXPECT_EQ(Open(2, script), 0);
}

TEST_F(StatusWindow, StartsThatFail) {
  Script none;
  // No language library: 1 and no window.
  EXPECT_EQ(Open(1, none, "C:\\WINDOWS\\SYSTEM\\missing.DLL"), 1);
  EXPECT_EQ(none.dialog, nullptr);
  // A printer without a driver key: the box, no window, and still 0.
  Script boxed;
  EXPECT_EQ(Open(2, boxed, "C:\\WINDOWS\\SYSTEM\\modelres.DLL", "Unknown Printer"), 0);
  EXPECT_EQ(boxed.dialog, nullptr);
  EXPECT_EQ(boxed.boxes, (std::vector<std::string>{
                             "Printer status: The printer driver is not installed correctly. Install it again."}));
  // No port library: the simple and detailed views need it, ...
  std::ofstream(platform::StateFolder() / "klapi.ini") << "[library]\ninitialize = -13\n";
  Script refused;
  EXPECT_EQ(Open(1, refused), 1);
  EXPECT_EQ(Open(2, refused), 1);
  EXPECT_EQ(refused.dialog, nullptr);
  // ... the progress view does not where the status cannot be read anyway.
  SetRegistryNumber(HKEY_LOCAL_MACHINE, "software\\QUARN\\IVG3\\IVGCommon", "ERR_OSVERNOTSUPPORT", 1);
  Script progress;
  progress.steps = {[](HWND d) {
    EXPECT_FALSE(Visible(d, kStatusArea)) << "no status polling: no status area";
    Close(d);
  }};
  EXPECT_EQ(Open(3, progress), 0);
  EXPECT_NE(progress.dialog, nullptr);
}

// The progress window without its status area: the tip rows move up into
// the area's place, and every control it shows stays inside the window and
// clear of the others (the Tips button was once cut off at the bottom and the
// tip text lay over Cancel and Pause).
TEST_F(StatusWindow, TheProgressWindowWithoutItsStatusAreaKeepsEveryControlInView) {
  SetRegistryNumber(HKEY_LOCAL_MACHINE, "software\\QUARN\\IVG3\\IVGCommon", "ERR_OSVERNOTSUPPORT", 1);
  const int shown[] = {kCancel, kPause, kTipsButton, kTipText, kTipLabel, kTipHelp, kJobText, kBar};
  Script progress;
  progress.steps = {[&](HWND d) {
    ASSERT_FALSE(Visible(d, kStatusArea));
    RECT client{};
    GetClientRect(d, &client);
    std::vector<RECT> rects;
    for (int id : shown) {
      SCOPED_TRACE(id);
      ASSERT_TRUE(Visible(d, id));
      RECT r{};
      GetWindowRect(GetDlgItem(d, id), &r);
      POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
      ScreenToClient(d, &corners[0]);
      ScreenToClient(d, &corners[1]);
      r = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
      EXPECT_GE(r.left, client.left);
      EXPECT_GE(r.top, client.top);
      EXPECT_LE(r.right, client.right);
      EXPECT_LE(r.bottom, client.bottom);
      for (const RECT& other : rects) {
        EXPECT_TRUE(r.right <= other.left || other.right <= r.left || r.bottom <= other.top ||
                    other.bottom <= r.top)
            << "overlaps an earlier control";
      }
      rects.push_back(r);
    }
    Close(d);
  }};
  EXPECT_EQ(Open(3, progress), 0);
}

// Windows 2000 with a model whose WIN2000 is 0: the progress window opens
// without status polling even where the port library does not start; the
// simple and detailed windows still need it, and so does the progress window
// on another system or for a model without the switch.
TEST_F(StatusWindow, TheProgressWindowOnWindows2000WithoutPolling) {
  std::ofstream(platform::StateFolder() / "klapi.ini") << "[library]\ninitialize = -13\n";
  struct Case {
    platform::WindowsVersion system;
    const char* win2000;  // the model's WIN2000 line, or none
    int view;
    int result;
  } const cases[] = {
      {platform::WindowsVersion::k2000, "WIN2000=0\n", 3, 0},
      {platform::WindowsVersion::k2000, "WIN2000=0\n", 2, 1},
      {platform::WindowsVersion::k2000, "WIN2000=1\n", 3, 1},
      {platform::WindowsVersion::k2000, "", 3, 1},
      {platform::WindowsVersion::kNt4, "WIN2000=0\n", 3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(platform::WindowsVersionName(c.system)) + " " + c.win2000 + " view " +
                 std::to_string(c.view));
    ASSERT_TRUE(platform::SetMachineWindowsVersion(c.system));
    std::ofstream(root_.path() / "drive_c" / "IVG3" / "desk.ini")
        << "[Desk Model]\nInkDll=\"modelink.DLL\"\nBMPDLL=\"modelbmp.DLL\"\n" << c.win2000;
    Script script;
    bool polling_area = true;
    script.steps = {[&](HWND d) {
      polling_area = Visible(d, kStatusArea);
      Close(d);
    }};
    EXPECT_EQ(Open(c.view, script), c.result);
    EXPECT_EQ(script.dialog != nullptr, c.result == 0);
    if (c.result == 0) {
      EXPECT_FALSE(polling_area) << "no status polling: no status area";
    }
  }
}

// Every library a start loads is freed again, whether the window opened or
// the start failed on the way.
TEST_F(StatusWindow, StartsFreeWhatTheyLoaded) {
  const char* const libraries[] = {"KLAPI.DLL", "modelres.DLL", "modelink.DLL", "modelbmp.DLL"};
  for (const char* library : libraries) ASSERT_EQ(GetModuleHandleA(library), nullptr) << library;
  struct Case {
    const char* what;
    const char* script;    // the port library's script
    const char* language;  // the language library's path
    int result;
  } const cases[] = {
      {"the window opened and closed", "[library]\ninitialize = 0\n", "C:\\WINDOWS\\SYSTEM\\modelres.DLL", 0},
      {"no language library", "[library]\ninitialize = 0\n", "C:\\WINDOWS\\SYSTEM\\missing.DLL", 1},
      {"the port library refused", "[library]\ninitialize = -13\n", "C:\\WINDOWS\\SYSTEM\\modelres.DLL", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(platform::StateFolder() / "klapi.ini") << c.script;
    Script script;
    bool loaded_while_open = false;
    script.steps = {[&](HWND d) {
      loaded_while_open = GetModuleHandleA("modelink.DLL") != nullptr && GetModuleHandleA("KLAPI.DLL") != nullptr;
      Close(d);
    }};
    EXPECT_EQ(Open(2, script, c.language), c.result);
    if (c.result == 0) {
      EXPECT_TRUE(loaded_while_open) << "the ink and port libraries stay loaded while the window is open";
    }
    for (const char* library : libraries) EXPECT_EQ(GetModuleHandleA(library), nullptr) << library;
  }
}

// The system menu follows the window's size: minimised, Restore on and
// Minimize off; restored, Restore off and Minimize on only in the progress view.
TEST_F(StatusWindow, TheSystemMenuFollowsMinimisingAndRestoring) {
  struct Case {
    int view;
    UINT size;
    bool restore_on, minimize_on;
  } const cases[] = {
      {3, SIZE_MINIMIZED, true, false}, {3, SIZE_RESTORED, false, true}, {2, SIZE_MINIMIZED, true, false},
      {2, SIZE_RESTORED, false, false}, {1, SIZE_RESTORED, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("view " + std::to_string(c.view) + " size " + std::to_string(c.size));
    Script script;
    script.steps = {[&](HWND d) {
      // The template's frame leaves both items out of the system menu; one that holds them shows their state.
      HMENU menu = GetSystemMenu(d, FALSE);
      for (UINT item : {static_cast<UINT>(SC_RESTORE), static_cast<UINT>(SC_MINIMIZE)})
        if (GetMenuState(menu, item, MF_BYCOMMAND) == static_cast<UINT>(-1))
          AppendMenuA(menu, MF_STRING | (c.size == SIZE_MINIMIZED ? MF_GRAYED : MF_ENABLED), item, "item");
      SendMessageA(d, WM_SIZE, c.size, (100 << 16) | 200);
      EXPECT_EQ((GetMenuState(menu, SC_RESTORE, MF_BYCOMMAND) & MF_GRAYED) == 0, c.restore_on);
      EXPECT_EQ((GetMenuState(menu, SC_MINIMIZE, MF_BYCOMMAND) & MF_GRAYED) == 0, c.minimize_on);
      Close(d);
    }};
    EXPECT_EQ(Open(c.view, script), 0);
    EXPECT_EQ(script.next, 1u);
  }
}

// OK in the detailed view while the job watcher follows a job hides the
// window into the progress view instead of closing it.
TEST_F(StatusWindow, OkWithAFollowedJobHidesIntoTheProgressView) {
  // The model's Debug keeps the job listed although the spooler does not know it.
  std::ofstream(root_.path() / "drive_c" / "IVG3" / "desk.ini", std::ios::app) << "Debug=1\n";
  UseResources(Load("C:\\WINDOWS\\SYSTEM\\modelres.DLL"));
  HMODULE ink = Load("modelink.DLL");
  ASSERT_NE(ink, nullptr);
  CJobWatcher watcher;
  ASSERT_TRUE(watcher.SetPrinter(kDeskPrinter, kDeskPort));
  watcher.SetKeepJobs(TRUE);
  ASSERT_TRUE(watcher.AddJob(7));
  CStatusDialog dialog;
  dialog.Prepare(2, nullptr, &watcher, AfxGetResourceHandle());
  dialog.SwitchStatusTimerOff();
  Script script;
  script.steps = {
      [&](HWND d) {
        EXPECT_TRUE(IsWindowVisible(d));
        SetDlgItemTextA(d, kDocument, "Earlier document");
        PostMessageA(d, WM_COMMAND, IDOK, 0);
      },
      [&](HWND d) {
        ASSERT_TRUE(IsWindow(d)) << "a followed job keeps the window";
        EXPECT_FALSE(IsWindowVisible(d));
        EXPECT_EQ(dialog.View(), 3);
        EXPECT_EQ(dialog.InitialView(), 3);
        EXPECT_EQ(dialog.RememberPosition(), 1);
        EXPECT_EQ(Title(d), "Desk Inkjet - LPT1:");
        char document[64] = {};
        GetDlgItemTextA(d, kDocument, document, sizeof document);
        EXPECT_STREQ(document, "") << "the progress texts are cleared";
        ShowWindow(d, SW_SHOW);
        EXPECT_FALSE(IsWindowVisible(d)) << "the hidden progress view stays hidden until a job's progress shows it";
        Close(d);
      },
  };
  g_script = &script;
  platform::ui::SetResponder([&script](platform::ui::ModalEvent& event) {
    if (event.kind != platform::ui::ModalKind::dialog || event.template_id != 102) return;
    script.dialog = event.window;
    script.timer = SetTimer(nullptr, 0, 30, RunStep);
  });
  EXPECT_EQ(dialog.Run(kDeskPrinter, kDeskPort, "Desk Model", "C:\\IVG3\\desk.ini"), IDCANCEL);
  platform::ui::SetResponder(nullptr);
  g_script = nullptr;
  ReleaseTemporaryWrappers();
  EXPECT_EQ(script.next, 2u);
}

// The progress view never shows while it is kept hidden: neither at the
// modal loop's first idle moment nor when it is asked to, and it never takes
// the activation from the window the user works in.
TEST_F(StatusWindow, TheHiddenProgressViewNeverShowsNorActivates) {
  HWND user = HostWindow(200, 100);
  SetForegroundWindow(user);
  Script script;
  script.steps = {[&](HWND d) {
                    EXPECT_FALSE(IsWindowVisible(d));
                    ShowWindow(d, SW_SHOWNORMAL);
                    SetWindowPos(d, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
                  },
                  [&](HWND d) {
                    EXPECT_FALSE(IsWindowVisible(d));
                    EXPECT_EQ(GetForegroundWindow(), user);
                    Close(d);
                  }};
  EXPECT_EQ(Open(3, script), 0);
  EXPECT_EQ(script.next, 2u);
}

// The window in a child process, as the dispatcher library opens it.
INKHOST_CHILD_MAIN(statwin_detail_window) {
  HMODULE statwin = LoadLibraryA("statwin.DLL");
  if (statwin == nullptr) return 3;
  auto start = reinterpret_cast<StartWindow>(reinterpret_cast<void*>(GetProcAddress(statwin, "PrStartIVG_D")));
  return start(kDeskPrinter, kDeskPort, "Desk Model", "C:\\IVG3\\desk.ini", "C:\\WINDOWS\\SYSTEM\\modelres.DLL");
}

// The window once its process shows it (a sanitized child on a loaded machine
// may take many seconds), or null after a minute.
HWND WaitForWindow(const char* title) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    if (HWND window = FindWindowA(nullptr, title)) return window;
    if (std::chrono::steady_clock::now() > deadline) return nullptr;
    Sleep(10);
  }
}

// A process killed with its window open leaves no window behind, and the next
// one opens normally.
TEST_F(StatusWindow, AKilledWindowLeavesNothingBehind) {
  const char* title = "Printer status : Desk Inkjet";
  HWND first = nullptr;
  {
    platform::testing::ChildProcess child("statwin_detail_window");
    first = WaitForWindow(title);
    ASSERT_NE(first, nullptr);
    child.Kill();
    EXPECT_EQ(child.Wait(), 128 + 9);
  }
  EXPECT_FALSE(IsWindow(first));
  EXPECT_EQ(FindWindowA(nullptr, title), nullptr);
  platform::testing::ChildProcess next("statwin_detail_window");
  HWND second = WaitForWindow(title);
  ASSERT_NE(second, nullptr);
  PostMessageA(second, WM_COMMAND, IDOK, 0);
  int exit_code = -1;
  ASSERT_TRUE(next.WaitFor(60000, exit_code));
  EXPECT_EQ(exit_code, 0);
}

}  // namespace
}  // namespace statwin::testing
