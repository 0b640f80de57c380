// The background monitor stand-in: its command line, and the real program
// asking statwin for a printing printer's status with KLAPI's simulated
// printer: marker, window class, the replies stored for the status window,
// and its end on WM_CLOSE.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/registry/registry.h"
#include "common/settingskey/settings_key.h"
#include "monitor_options.h"
#include "platform/file_mapping.h"
#include "platform/handle_table.h"
#include "platform/machine_root.h"
#include "platform/testing/background_program.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "statusfix.h"

namespace backmon {
namespace {

// Each row is one whole command line. For a refused one, error_part must occur somewhere in the
// parser's message, so a line refused for the wrong reason fails too. Accepted rows leave
// error_part empty because it is not looked at.
TEST(MonitorOptions, TheCommandLineIsTakenWholeOrRefused) {
  struct Case {
    std::vector<std::string> args;
    bool accepted;
    const char* error_part;
  } const cases[] = {
      {{"P", "LPT1:", "M", "--statwin", "C:\\s.DLL"}, true, ""},
      {{"P", "LPT1:", "M", "--statwin", "s.DLL", "--interval", "250", "--report-failure", "--comstatus", "3"}, true, ""},
      {{"", "LPT1:", "M", "--statwin", "s.DLL"}, true, ""},
      {{"P", "LPT1:", "M"}, false, "--statwin"},
      {{"P", "LPT1:", "--statwin", "s.DLL"}, false, "PRINTER PORT MODEL"},
      {{"P", "LPT1:", "M", "x", "--statwin", "s.DLL"}, false, "PRINTER PORT MODEL"},
      {{"P", "LPT1:", "M", "--statwin", "s.DLL", "--interval", "5"}, false, "interval"},
      {{"P", "LPT1:", "M", "--statwin", "s.DLL", "--interval", "1s"}, false, "interval"},
      {{"P", "LPT1:", "M", "--statwin", "s.DLL", "--comstatus", "4"}, false, "only 3"},
      {{"P", "LPT1:", "M", "--statwin", "s.DLL", "--verbose"}, false, "unknown option"},
      {{"", "", "M", "--statwin", "s.DLL"}, false, "printer or a port"},
      {{"P", "LPT1:", "M", "--statwin"}, false, "--statwin"},
  };
  for (const Case& c : cases) {
    // A fresh string for each case, so a message from one row cannot satisfy the check of the
    // next.
    std::string error;
    auto options = ParseMonitorOptions(c.args, error);
    EXPECT_EQ(options.has_value(), c.accepted) << c.args.size() << ' ' << error;
    if (!c.accepted) {
      EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
    }
  }
  std::string error;
  // The table only proves acceptance, so one line is parsed again to see that the values arrive in
  // the fields and that an option left out stays false.
  auto options = ParseMonitorOptions({"P", "LPT1:", "M", "--statwin", "s.DLL", "--interval", "250", "--report-failure"},
                                     error);
  ASSERT_TRUE(options);
  EXPECT_EQ(options->interval_ms, 250u);
  EXPECT_TRUE(options->report_failure);
  EXPECT_FALSE(options->another_model);
  // The marker is opened as a named file mapping, and Windows does not allow a backslash inside
  // such a name, so the printer's backslash becomes a slash. With an empty printer name the port
  // takes its place.
  EXPECT_EQ(MarkerName("Srv\\Desk", "LPT1:"), "Q_IVGS_Srv/Desk");
  EXPECT_EQ(MarkerName("", "LPT1:"), "Q_IVGS_LPT1:");
}

constexpr const char* kPrinter = "Desk Inkjet";
constexpr const char* kStatwin = "C:\\WINDOWS\\SYSTEM\\statwin.DLL";

// Every test gets its own machine root, in which SetUp prepares the model, the printer's settings
// and the printer script. The monitor runs as a separate process, so the tests follow it only
// through its log, its marker, its window, the registry and its exit code.
class Monitor : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::InstallBuiltModules();
    statusfix::ModelProfile profile;
    profile.model = "Desk Model";
    profile.profile_path = "C:\\IVG3\\desk.ini";
    profile.driver = "Desk Driver";
    profile.keys = {{"ITEMNUM", "1"}, {"ITEM012", "1"}, {"SoundNotifyEnable", "1"}};
    std::string error, path;
    ASSERT_TRUE(statusfix::WriteModel(profile, error)) << error;
    ASSERT_TRUE(statusfix::WriteSettings({kPrinter, "", {}, {}}, path, error)) << error;
    // The doubled backslashes put the characters \r, \n and \f into the script as escapes, while
    // the single \n ends a script line. The stream is a temporary, so the file is closed at the
    // end of this statement, before any monitor starts.
    std::ofstream(platform::StateFolder() / "klapi.ini")
        << "[library]\ninitialize = 0\n[printer Desk Inkjet]\nport = LPT1:\nchannel = 0x10010003 0x0004 1\n"
           "reply = @BDC ST\\r\\nST:03;ER:00;\\f\n"
           "reply = @BDC ST\\r\\nST:03;ER:05;IQ:05323C;\\f\n";
  }
  std::filesystem::path Program() const { return platform::testing::ModuleBuildFolder() / "backmon"; }
  std::filesystem::path Output() const { return root_.path() / "backmon.out"; }
  // Reads the file anew on every call, since the monitor keeps adding to it. A log that does not
  // exist yet gives an empty string.
  static std::string Log() {
    std::ifstream file(platform::StateFolder() / "backmon.log");
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }
  // Waits until the log holds the part count times; a sanitized program
  // starting on a loaded machine may take many seconds to get there.
  static bool WaitForLog(const std::string& part, int count = 1) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      const std::string log = Log();
      int found = 0;
      for (std::size_t at = log.find(part); at != std::string::npos; at = log.find(part, at + 1)) ++found;
      if (found >= count) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Closes the monitor's window and expects it to log its end and exit with 0.
  static void CloseAndExpectCleanEnd(platform::testing::BackgroundProgram& monitor) {
    // Posting only queues the message and returns at once, hence the waits for the log line and
    // for the process that follow.
    PostMessageA(FindWindowA("IVG3SBackMon03WClass", nullptr), WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitForLog("end"));
    // Starts at a value other than 0, so an exit code that was never filled in cannot pass for
    // success.
    int exit_code = -1;
    EXPECT_TRUE(monitor.WaitForExit(60000, exit_code));
    EXPECT_EQ(exit_code, 0);
  }
  // Gives the marker's first four bytes as a number, lowest byte first: 34 12 00 00 reads as
  // 0x1234. 0xFFFFFFFF means that no mapping of that name exists. The last byte is widened before
  // its shift so that it cannot run into the sign bit of an int.
  static DWORD MarkerWord(const char* name) {
    HANDLE marker = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
    if (marker == nullptr) return 0xFFFFFFFF;
    const auto* word = static_cast<const unsigned char*>(MapViewOfFile(marker, FILE_MAP_ALL_ACCESS, 0, 0, 4));
    const DWORD value = word[0] | word[1] << 8 | word[2] << 16 | static_cast<DWORD>(word[3]) << 24;
    UnmapViewOfFile(word);
    CloseHandle(marker);
    return value;
  }
  // Reads the status where the status window would look for it. The text is built with the value's
  // stored size, so it does not depend on a terminating zero. A missing key or value gives an
  // empty string.
  static std::string StoredStatus() {
    std::string path;
    if (status::FindSettingsKey(kPrinter, "LPT1:", path) != 0) return "";
    Registry key(HKEY_CURRENT_USER, path.c_str(), FALSE, KEY_READ);
    const DWORD size = key.GetValueSize("Status");
    auto bytes = key.GetBinary("Status");
    return bytes ? std::string(reinterpret_cast<const char*>(bytes.get()), size) : "";
  }

  // Built before SetUp runs and destroyed after the test body, so the root outlives the monitor
  // object that each test holds as a local.
  platform::testing::ScopedMachineRoot root_;
};

TEST_F(Monitor, StoresEachReplyForTheWindowThroughStatwinAndEndsOnClose) {
  platform::testing::BackgroundProgram monitor(
      Program(), {kPrinter, "LPT1:", "Desk Model", "--statwin", kStatwin, "--interval", "50"}, Output());
  // The script holds two replies, so the third query is the one that shows what happens once they
  // are used up.
  ASSERT_TRUE(WaitForLog("PrGetStatusB", 3)) << Log() << monitor.Output();
  const std::string log = Log();
  EXPECT_NE(log.find("channel type 0x10010003 handle "), std::string::npos) << log;
  EXPECT_NE(log.find("PrGetStatusB 1 class "), std::string::npos) << log;
  EXPECT_NE(log.find(" byte 3 "), std::string::npos) << log;
  EXPECT_NE(log.find(" printing 2"), std::string::npos) << log;
  // The script's \f arrives as the single byte 0x0C, and its \r and \n as real line-end bytes.
  EXPECT_EQ(StoredStatus(), "@BDC ST\r\nST:03;ER:05;IQ:05323C;\x0C") << "the last reply repeats";
  EXPECT_EQ(status::GetComStatus(kPrinter, "LPT1:"), 1u);

  HWND window = FindWindowA("IVG3SBackMon03WClass", nullptr);
  ASSERT_NE(window, nullptr);
  // The marker carries the window handle cut to its low 32 bits, so the handle found by class name
  // is cut the same way before comparing. Both must be read before WM_CLOSE, which takes window
  // and marker away.
  EXPECT_EQ(MarkerWord("Q_IVGS_Desk Inkjet"), static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(window)));

  ASSERT_TRUE(PostMessageA(window, WM_CLOSE, 0, 0));
  EXPECT_TRUE(WaitForLog("end"));
  int exit_code = -1;
  EXPECT_TRUE(monitor.WaitForExit(60000, exit_code));
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(MarkerWord("Q_IVGS_Desk Inkjet"), 0xFFFFFFFFu) << "the marker goes with the monitor";
  EXPECT_EQ(FindWindowA("IVG3SBackMon03WClass", nullptr), nullptr);
}

TEST_F(Monitor, AnotherModelIsToldThroughComStatusThree) {
  platform::testing::BackgroundProgram monitor(
      Program(), {kPrinter, "LPT1:", "Desk Model", "--statwin", kStatwin, "--interval", "50", "--comstatus", "3"},
      Output());
  // This line in the log is the sign that the monitor has got far enough for the checks below to
  // mean something.
  ASSERT_TRUE(WaitForLog("ComStatus 3"));
  EXPECT_EQ(status::GetComStatus(kPrinter, "LPT1:"), 3u);
  EXPECT_EQ(Log().find("PrGetStatusB"), std::string::npos);
  CloseAndExpectCleanEnd(monitor);
}

TEST_F(Monitor, APrinterThatStopsAnsweringIsReportedAsAFailureWhenAsked) {
  // Opening the file for writing empties it, so this script replaces the one from SetUp: the
  // scripted replies are gone and KLGetStatus is made to fail with -16. It has to be written
  // before the monitor starts.
  std::ofstream(platform::StateFolder() / "klapi.ini")
      << "[library]\ninitialize = 0\nfail KLGetStatus = -16\n[printer Desk Inkjet]\nport = LPT1:\n"
         "channel = 0x10010003 0x0004 1\n";
  platform::testing::BackgroundProgram monitor(
      Program(), {kPrinter, "LPT1:", "Desk Model", "--statwin", kStatwin, "--interval", "50", "--report-failure"},
      Output());
  ASSERT_TRUE(WaitForLog("PrGetStatusB", 2)) << Log();
  EXPECT_NE(Log().find("PrGetStatusB 1 class 14 "), std::string::npos) << Log();
  // The failure shows as ComStatus 4, against 1 after good replies and 3 for another model.
  EXPECT_EQ(status::GetComStatus(kPrinter, "LPT1:"), 4u);
  CloseAndExpectCleanEnd(monitor);
}

TEST_F(Monitor, BadCommandLinesAndAMissingStatwinFailInWords) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } const cases[] = {
      {{kPrinter, "LPT1:", "Desk Model"}, "--statwin"},
      {{kPrinter, "LPT1:", "Desk Model", "--statwin", "C:\\nowhere\\statwin.DLL"}, "cannot load C:\\nowhere\\statwin.DLL"},
      {{kPrinter, "LPT1:", "Desk Model", "--statwin", kStatwin, "--interval", "0"}, "interval"},
  };
  for (const Case& c : cases) {
    // Here the program is run to its end, as each of these command lines must make it stop by
    // itself with a nonzero code and a message.
    auto run = platform::testing::RunProgram(Program(), c.args);
    EXPECT_NE(run.exit_code, 0);
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
  EXPECT_EQ(FindWindowA("IVG3SBackMon03WClass", nullptr), nullptr);
}

}  // namespace
}  // namespace backmon
