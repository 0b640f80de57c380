// The dispatcher with the real statwin: the detailed window of a printer
// opened through vigilhub in one process, raised from another instead of
// opening twice, and closed through the window table.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/registry/registry.h"
#include "platform/machine_root.h"
#include "platform/message_box.h"
#include "platform/spooler/spooler.h"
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

}  // namespace
}  // namespace vigilhub::testing
