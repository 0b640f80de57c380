// End to end: the background monitor (backmon, another process) asks statwin
// for the status of a printing printer and stores each reply; the window of
// this process takes each one through ComStatus, sounds once per class, and
// polls the port library itself again once the monitor has gone.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "common/settingskey/settings_key.h"
#include "platform/machine_root.h"
#include "platform/path_mapping.h"
#include "platform/registry.h"
#include "platform/testing/background_program.h"
#include "platform/testing/installed_modules.h"
#include "platform/ui/messages.h"
#include "platform/ui/shell.h"
#include "platform/ui/window.h"
#include "polled_window.h"

namespace statwin::testing {
namespace {

using namespace status_ids;

class MonitoredPrinting : public PolledWindow {
 public:
  MonitoredPrinting() { clock_.reset(); }

  bool Until(const std::function<bool()>& condition, int seconds = 15) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      RunFor(20);
    }
    return true;
  }
  static int Sounds() {
    int count = 0;
    for (const auto& call : platform::ui::ShellCallLog()) count += call.call == "PlaySound" ? 1 : 0;
    return count;
  }
};

TEST_F(MonitoredPrinting, EachReplyOfTheMonitorReachesTheWindowAndTheWindowPollsAgainWhenItGoes) {
  // "Printing" until the window has shown it, then an ink near its end while printing.
  WritePrinterScript("reply = @BDC ST\\r\\nST:03;IQ:5A4B3C2D4650;\\f\n");
  WriteProfile("", "WVV999=printing.wav\nWVV009=ink.wav\n");
  for (const char* wave : {"C:\\WINDOWS\\SYSTEM\\printing.wav", "C:\\WINDOWS\\SYSTEM\\ink.wav"}) {
    auto host = platform::HostPathFromWindowsPath(wave, true);
    ASSERT_TRUE(host.has_value());
    std::ofstream(*host, std::ios::binary) << "RIFF" << std::string(4, '\0') << "WAVE";
  }
  SetRegistryNumber(HKEY_CURRENT_USER, kPolledKey, "SoundNotifyEnable", 1);
  SetRegistryNumber(HKEY_CURRENT_USER, kPolledKey + "\\Notify", "999", 1);
  SetRegistryNumber(HKEY_CURRENT_USER, kPolledKey + "\\Notify", "009", 1);
  platform::ui::ClearShellCallLog();
  platform::testing::BackgroundProgram monitor(
      platform::testing::ModuleBuildFolder() / "backmon",
      {kPolledPrinter, kPolledPort, kPolledModel, "--statwin", "C:\\WINDOWS\\SYSTEM\\statwin.DLL", "--interval", "1500"},
      root_.path() / "backmon.out");
  ASSERT_TRUE(Until([] { return FindWindowA("IVG3SBackMon03WClass", nullptr) != nullptr; })) << monitor.Output();
  Open(2, [&](CStatusDialog& d) {
    ASSERT_TRUE(Until([&] { return d.Status() == 11; })) << "the monitor's first replies: printing";
    EXPECT_EQ(d.Printing(), 1);
    // The monitor stores 1 with each reply, the window 2 when it has taken it.
    EXPECT_TRUE(Until([] { return status::GetComStatus(kPolledPrinter, kPolledPort) == status::kComTaken; }));
    WritePrinterScript("reply = @BDC ST\\r\\nST:03;WR:12;IQ:5A4B0A2D4650;\\f\n");
    ASSERT_TRUE(Until([&] { return d.Status() == 13; })) << "then an ink near its end";
    EXPECT_EQ(Text(d, kStatusText), "Ink is running low: - magenta");
    RunFor(2000);
    EXPECT_EQ(Sounds(), 2) << "one sound per class";
    // The monitor goes: the window asks the printer itself.
    PostMessageA(FindWindowA("IVG3SBackMon03WClass", nullptr), WM_CLOSE, 0, 0);
    ASSERT_TRUE(Until([&] { return d.Printing() == 0; }));
    const int asked = Calls("KLGetStatus");
    ASSERT_TRUE(Until([&] { return Calls("KLGetStatus") > asked; })) << "the window's own request";
    EXPECT_EQ(d.ChannelType(), 0x10010003);
  });
  EXPECT_EQ(monitor.Stop(), 0);
}

// A monitor killed in the middle of a job leaves no marker behind: the
// window polls the port library again.
TEST_F(MonitoredPrinting, AMonitorKilledMidJobLeavesTheWindowPollingThePortLibrary) {
  WritePrinterScript("reply = @BDC ST\\r\\nST:03;IQ:5A4B3C2D4650;\\f\n");
  platform::testing::BackgroundProgram monitor(
      platform::testing::ModuleBuildFolder() / "backmon",
      {kPolledPrinter, kPolledPort, kPolledModel, "--statwin", "C:\\WINDOWS\\SYSTEM\\statwin.DLL", "--interval", "300"},
      root_.path() / "backmon.out");
  ASSERT_TRUE(Until([] { return FindWindowA("IVG3SBackMon03WClass", nullptr) != nullptr; })) << monitor.Output();
  Open(2, [&](CStatusDialog& d) {
    ASSERT_TRUE(Until([&] { return d.Printing() == 1 && d.Status() == 11; }));
    monitor.Kill();
    ASSERT_TRUE(Until([&] { return d.Printing() == 0; })) << "the marker went with the monitor";
    WritePrinterScript("reply = @BDC ST\\r\\nST:04;IQ:5A4B3C2D4650;\\f\n");
    ASSERT_TRUE(Until([&] { return d.Status() == 1; }, 25)) << "the window's own poll reads the printer";
  });
}

// A reply that does not parse, met as the demo meets it (its model shows an
// unreadable status as 36, its monitor reports no failures): through the
// monitor the window shows "could not read", and once the monitor has gone,
// reading the same reply from the port itself, the same, never a state taken
// from the reply's first fields ("Service required." from its ST:00).
TEST_F(MonitoredPrinting, AReplyThatDoesNotParseShowsTheSameThroughTheMonitorAndTheWindowsOwnPoll) {
  WritePrinterScript("reply = @BDC ST\\r\\nST:00;ER:0\n");
  WriteProfile("EnableGetStatusErr=1\n");
  platform::testing::BackgroundProgram monitor(
      platform::testing::ModuleBuildFolder() / "backmon",
      {kPolledPrinter, kPolledPort, kPolledModel, "--statwin", "C:\\WINDOWS\\SYSTEM\\statwin.DLL", "--interval", "300"},
      root_.path() / "backmon.out");
  ASSERT_TRUE(Until([] { return FindWindowA("IVG3SBackMon03WClass", nullptr) != nullptr; })) << monitor.Output();
  Open(2, [&](CStatusDialog& d) {
    ASSERT_TRUE(Until([&] { return d.Printing() == 1 && d.Status() == 36; })) << "through the monitor";
    EXPECT_EQ(Text(d, kStatusText), "The printer status could not be read.");
    PostMessageA(FindWindowA("IVG3SBackMon03WClass", nullptr), WM_CLOSE, 0, 0);
    ASSERT_TRUE(Until([&] { return d.Printing() == 0; }));
    const int asked = Calls("KLGetStatus");
    ASSERT_TRUE(Until([&] { return d.ChannelType() == 0x10010003 && Calls("KLGetStatus") > asked; }))
        << "the window's own request";
    EXPECT_EQ(d.Status(), 36);
    EXPECT_EQ(Text(d, kStatusText), "The printer status could not be read.");
  });
  EXPECT_EQ(monitor.Stop(), 0);
}

}  // namespace
}  // namespace statwin::testing
