// The dispatcher with the real statwin: the detailed window of a printer
// opened through vigilhub in one process, raised from another instead of
// opening twice, and closed through the window table.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/registry/registry.h"
#include "common/settingskey/settings_key.h"
#include "platform/machine_root.h"
#include "platform/message_box.h"
#include "platform/spooler/spooler.h"
#include "platform/testing/background_program.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "statusfix.h"
#include "vigilhub_fixture.h"

namespace vigilhub::testing {
namespace {

constexpr const char* kDesk = "Desk Inkjet";
constexpr const char* kDeskModel = "Desk Model";
constexpr const char* kTitle = "Printer status : Desk Inkjet";

INKHOST_CHILD_MAIN(desk_detail) {
  HubExports hub = LoadHub();
  return hub.module != nullptr ? hub.detail(kDesk, kPort, kDeskModel) : 100;
}

class RealWindow : public HubTest {
 protected:
  void SetUp() override {
    HubTest::SetUp();
    const std::filesystem::path system = root_.path() / "drive_c" / "windows" / "system";
    for (const char* name : {"statwin", "modelres", "modelink", "modelbmp"})
      std::filesystem::create_symlink(platform::testing::ModuleBuildFolder() / (std::string(name) + ".so"),
                                      system / (std::string(name) + ".DLL"));
    statusfix::ModelProfile profile;
    profile.model = kDeskModel;
    profile.profile_path = "C:\\IVG3\\desk.ini";
    profile.driver = "Desk Driver";
    // The ink library registers the ink meters' window class the window's template uses.
    profile.keys = {{"PrnDll", "statwin.DLL"}, {"InkDll", "modelink.DLL"}, {"BMPDLL", "modelbmp.DLL"}, {"ITEMNUM", "0"}};
    profile.languages = {{"English", "09,01", "modelres.DLL"}};
    profile.install_path = kSystemFolder;
    std::string error;
    ASSERT_TRUE(statusfix::WriteModel(profile, error)) << error;
    PRINTER_INFO_2A info{};
    info.pPrinterName = const_cast<LPSTR>(kDesk);
    info.pPortName = const_cast<LPSTR>(kPort);
    info.pDriverName = const_cast<LPSTR>("Desk Driver");
    info.pPrintProcessor = const_cast<LPSTR>("WinPrint");
    HANDLE printer = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    ASSERT_NE(printer, nullptr);
    ClosePrinter(printer);
    std::ofstream(platform::StateFolder() / "klapi.ini")
        << "[library]\ninitialize = 0\n[printer Desk Inkjet]\nport = LPT1:\nchannel = 0x10010003 0x0004 1\n";
  }
  // The monitor has stored its first reply.
  static bool WaitForMonitor() {
    for (int i = 0; i < 1000; ++i) {
      std::ifstream log(platform::StateFolder() / "backmon.log");
      const std::string text((std::istreambuf_iterator<char>(log)), {});
      if (text.find("PrGetStatusB 1 ") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Whether the port library is asked for a status again within 15 s, as the
  // window does once no monitor stores replies for it.
  static bool AsksThePrinterAgain() {
    const int before = StatusRequests();
    for (int i = 0; i < 1500; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (StatusRequests() > before) return true;
    }
    return false;
  }
  // How often the port library was asked for a status, from its call log.
  static int StatusRequests() {
    std::ifstream log(platform::StateFolder() / "klapi-calls.log");
    int count = 0;
    for (std::string line; std::getline(log, line);) count += line.rfind("KLGetStatus(", 0) == 0;
    return count;
  }
  static HWND WaitForStatusWindow() {
    HWND window = nullptr;
    for (int i = 0; i < 1000 && window == nullptr; ++i) {
      window = FindWindowA(nullptr, kTitle);
      if (window == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return window;
  }
  static int CountWindows(const char* title) {
    int count = 0;
    for (HWND window = FindWindowExA(nullptr, nullptr, nullptr, title); window != nullptr;
         window = FindWindowExA(nullptr, window, nullptr, title)) {
      ++count;
    }
    return count;
  }
};

TEST_F(RealWindow, ASecondRequestFromAnotherProcessRaisesTheOpenStatusWindow) {
  platform::testing::ChildProcess owner("desk_detail");
  HWND window = nullptr;
  for (int i = 0; i < 1000 && window == nullptr; ++i) {
    window = FindWindowA(nullptr, kTitle);
    if (window == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (window == nullptr) {
    int code = 0;
    owner.WaitFor(100, code);
    std::ifstream boxes(platform::StateFolder() / "messagebox.log");
    std::string text((std::istreambuf_iterator<char>(boxes)), {});
    for (const auto& w : platform::ui::ListWindows()) text += "\n" + w.class_name + " \"" + w.title + "\"";
    FAIL() << "no status window opened (child result " << code << "); boxes and windows: " << text;
  }
  SetForegroundWindow(nullptr);

  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(hub_.detail(kDesk, kPort, kDeskModel), 2);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(3)) << "answered at once";
  EXPECT_EQ(GetForegroundWindow(), window);
  EXPECT_EQ(CountWindows(kTitle), 1);
  EXPECT_TRUE(platform::MessageBoxLog().empty());

  hub_.all_close();
  EXPECT_EQ(owner.Wait(), 0) << "statwin's result once its window has closed";
  bool found = true;
  SlotValue(kDesk, kPort, 1, found);
  EXPECT_FALSE(found);
}

// Printing through the background monitor (ST:03, then an ink warning while
// printing, classes 999 and 9): each reply it stores reaches the
// window of another process (ComStatus 1, taken as 2), one sound per class;
// once the monitor has ended, the window asks KLAPI itself.
TEST_F(RealWindow, TheWindowShowsWhatTheMonitorReadsAndPollsItselfOnceItEnds) {
  // Sounds for every class, every notification item on.
  {
    std::ifstream in(root_.path() / "drive_c" / "IVG3" / "desk.ini");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::string sounds;
    for (int n : {1, 3, 6, 9, 10, 11, 12, 13, 14, 15, 999}) {
      char line[32];
      std::snprintf(line, sizeof line, "WVV%03d=ding.wav\r\n", n);
      sounds += line;
    }
    text.insert(text.find("ResDll=modelres.DLL") , sounds);
    std::ofstream(root_.path() / "drive_c" / "IVG3" / "desk.ini", std::ios::trunc) << text;
    std::ofstream(root_.path() / "drive_c" / "windows" / "system" / "ding.wav") << "RIFF" << std::string(4, '\0') << "WAVE";
    std::vector<std::pair<int, DWORD>> notify;
    for (int item : {1, 9, 11, 12, 13, 14, 15, 999}) notify.emplace_back(item, 1);
    std::string path, error;
    ASSERT_TRUE(statusfix::WriteSettings({kDesk, "", {{"SoundNotifyEnable", 1}}, notify}, path, error)) << error;
  }
  // The printer's reply; the script is read again when it changes.
  auto printer_replies = [](const char* fields) {
    std::ofstream(platform::StateFolder() / "klapi.ini", std::ios::trunc)
        << "[library]\ninitialize = 0\n[printer Desk Inkjet]\nport = LPT1:\nchannel = 0x10010003 0x0004 1\n"
           "device-id = MFG:QUARN;MDL:Desk Model;\nreply = @BDC ST\\r\\n"
        << fields << "\\f\n";
  };
  // The hand-over seen from outside: a reply stored (1) is taken by the window (2).
  auto hand_over = [] {
    bool stored = false;
    for (int i = 0; i < 3000; ++i) {
      const DWORD value = status::GetComStatus(kDesk, kPort);
      if (value == 1) stored = true;
      if (stored && value == 2) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  };
  auto sounds = [] {
    std::ifstream log(platform::StateFolder() / "shell.log");
    int count = 0;
    for (std::string line; std::getline(log, line);) count += line.find("PlaySound") != std::string::npos;
    return count;
  };
  auto monitor_log = [] {
    std::ifstream log(platform::StateFolder() / "backmon.log");
    return std::string((std::istreambuf_iterator<char>(log)), {});
  };

  printer_replies("ST:03;ER:00;");
  // The job prints when the window is asked for: the monitor runs first.
  platform::testing::BackgroundProgram monitor(
      platform::testing::ModuleBuildFolder() / "backmon",
      {kDesk, kPort, kDeskModel, "--statwin", "C:\\WINDOWS\\SYSTEM\\statwin.DLL", "--interval", "300"},
      root_.path() / "backmon.out");
  ASSERT_TRUE(WaitForMonitor());
  platform::testing::ChildProcess owner("desk_detail");
  ASSERT_NE(WaitForStatusWindow(), nullptr);
  EXPECT_TRUE(hand_over()) << "the first reply reached the window";
  EXPECT_TRUE(hand_over()) << "and the same one again";
  printer_replies("ST:03;WR:10,11;");
  EXPECT_TRUE(hand_over()) << "the ink warning reached the window";
  EXPECT_TRUE(hand_over());
  EXPECT_TRUE(hand_over());
  EXPECT_EQ(sounds(), 2) << "one sound for each class while printing\n" << monitor_log();

  PostMessageA(FindWindowA("IVG3SBackMon03WClass", nullptr), WM_CLOSE, 0, 0);
  for (int i = 0; i < 1000 && monitor_log().find("\nend\n") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  int exit_code = -1;
  EXPECT_TRUE(monitor.WaitForExit(10000, exit_code));
  EXPECT_EQ(exit_code, 0);
  EXPECT_TRUE(AsksThePrinterAgain()) << "the window asks the printer itself";

  hub_.all_close();
  EXPECT_EQ(owner.Wait(), 0);
}

// The background monitor killed in the middle of a job: its marker goes with
// it, and the window asks the printer again.
TEST_F(RealWindow, AMonitorKilledMidJobLeavesTheWindowPollingThePrinter) {
  std::ofstream(platform::StateFolder() / "klapi.ini", std::ios::trunc)
      << "[library]\ninitialize = 0\n[printer Desk Inkjet]\nport = LPT1:\nchannel = 0x10010003 0x0004 1\n"
         "device-id = MFG:QUARN;MDL:Desk Model;\nreply = @BDC ST\\r\\nST:03;ER:00;\\f\n";
  platform::testing::BackgroundProgram monitor(
      platform::testing::ModuleBuildFolder() / "backmon",
      {kDesk, kPort, kDeskModel, "--statwin", "C:\\WINDOWS\\SYSTEM\\statwin.DLL", "--interval", "300"},
      root_.path() / "backmon.out");
  ASSERT_TRUE(WaitForMonitor());
  platform::testing::ChildProcess owner("desk_detail");
  HWND window = WaitForStatusWindow();
  ASSERT_NE(window, nullptr);
  bool taken = false;
  for (int i = 0; i < 500 && !taken; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    taken = status::GetComStatus(kDesk, kPort) == 2;
  }
  ASSERT_TRUE(taken) << "the window took a reply the monitor stored";
  monitor.Kill();
  EXPECT_TRUE(AsksThePrinterAgain()) << "the window asks the printer itself";
  EXPECT_TRUE(IsWindow(window));
  hub_.all_close();
  EXPECT_EQ(owner.Wait(), 0);
}

}  // namespace
}  // namespace vigilhub::testing
