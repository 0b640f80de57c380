// The task-bar icon restart: the Run values whose command runs their
// printer's trayvigil are run again, quoted or not; any other is left alone.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/registry/registry.h"
#include "hub/icon_restart.h"
#include "platform/machine_root.h"
#include "platform/path_mapping.h"
#include "platform/spooler/spooler.h"
#include "platform/testing/child_process.h"
#include "vigilhub_fixture.h"

namespace vigilhub::testing {
namespace {

// A match needs the program path at the start of the command, in any letter case, bare or within a
// pair of quotes, with a blank or the end after it. So `C:\IVG3\trayvigil.EXE.bak /P5` fails
// although the path is its prefix, and an opening quote that is never closed fails too.
TEST(CommandRunsProgram, TheProgramBareOrQuotedAndThenABlankOrTheEnd) {
  const std::string program = "C:\\IVG3\\trayvigil.EXE";
  struct Case {
    const char* command;
    bool runs;
  } const cases[] = {
      {"C:\\IVG3\\trayvigil.EXE", true},
      {"C:\\IVG3\\trayvigil.EXE /P5 \"Desk1\"", true},
      {"c:\\ivg3\\TRAYVIGIL.exe /P5 \"Desk1\"", true},
      {"\"C:\\IVG3\\trayvigil.EXE\" /P5 \"Desk1\"", true},
      {"\"C:\\IVG3\\trayvigil.EXE\"", true},
      {"\"C:\\IVG3\\trayvigil.EXE /P5", false},
      {"C:\\IVG3\\trayvigil.EXE.bak /P5", false},
      {"C:\\Other\\trayvigil.EXE /P5", false},
      {"C:\\IVG3\\trayvigil", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(CommandRunsProgram(c.command, program), c.runs) << c.command;
  EXPECT_FALSE(CommandRunsProgram("anything", ""));
}

class IconRestart : public HubTest {
 protected:
  // The ASSERT leaves only this helper, so a test goes on after a printer that could not be added.
  static void AddPrinter(const char* name, const char* driver) {
    PRINTER_INFO_2A info{};
    info.pPrinterName = const_cast<LPSTR>(name);
    info.pPortName = const_cast<LPSTR>("LPT1:");
    info.pDriverName = const_cast<LPSTR>(driver);
    info.pPrintProcessor = const_cast<LPSTR>("WinPrint");
    HANDLE printer = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    ASSERT_NE(printer, nullptr) << name;
    ClosePrinter(printer);
  }
  // Polls for about 10 s until `expected` lines are there, then waits once more and reads the log
  // afresh, so a program started by mistake shows up as a surplus line. On a time-out the lines
  // found so far are returned, which lets the caller's comparison print them.
  static std::vector<std::string> Recorded(std::size_t expected) {
    for (int i = 0; i < 1000; ++i) {
      std::ifstream file(platform::StateFolder() / "recorder.log");
      std::vector<std::string> lines;
      for (std::string line; std::getline(file, line);) lines.push_back(line);
      if (lines.size() >= expected || i == 999) {
        // Anything more that was going to come has come by now.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::ifstream again(platform::StateFolder() / "recorder.log");
        lines.clear();
        for (std::string line; std::getline(again, line);) lines.push_back(line);
        return lines;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Not reached, as round 999 returns from within the loop.
    return {};
  }
};

TEST_F(IconRestart, RunsEachPrintersTrayProgramQuotedOrNotAndSkipsOtherPrograms) {
  // trayvigil of the model is the recording program, in the model's folder.
  std::filesystem::create_directories(root_.path() / "drive_c" / "IVG3");
  std::filesystem::create_symlink(platform::testing::TestModuleBuildFolder() / "hubrecorder",
                                  root_.path() / "drive_c" / "IVG3" / "trayvigil.EXE");
  {
    Registry driver(HKEY_LOCAL_MACHINE, "software\\QUARN\\IVG3\\Driver\\Hub Driver", FALSE, KEY_ALL_ACCESS);
    driver.SetString("InstallPath", "C:\\IVG3");
  }
  AddPrinter("Desk One", kDriver);
  AddPrinter("Desk Two", kDriver);
  AddPrinter("Desk Three", kDriver);
  // No registry key is set up for this driver, so Desk Four must be skipped even though its
  // command names the right program.
  AddPrinter("Desk Four", "Unknown Driver");
  {
    Registry run(HKEY_CURRENT_USER, kRunKey, TRUE, KEY_ALL_ACCESS);
    run.SetString("Desk One", "\"C:\\IVG3\\trayvigil.EXE\" /P8 \"Desk One\"");
    run.SetString("Desk Two", "C:\\IVG3\\trayvigil.EXE /P8 \"Desk Two\"");
    // The tray program is only an argument here; the command itself runs another program, so it
    // must not be started.
    run.SetString("Desk Three", "C:\\Other\\notepad.EXE C:\\IVG3\\trayvigil.EXE");
    run.SetString("Desk Four", "C:\\IVG3\\trayvigil.EXE /P9 \"Desk Four\"");
    // No printer of this name was added, so the value must be left alone.
    run.SetString("Gone Printer", "C:\\IVG3\\trayvigil.EXE /P12 \"Gone Printer\"");
  }
  hub_.icon_restart();
  auto lines = Recorded(2);
  // The started programs append in no fixed order. After sorting, the quoted command comes first
  // because a quote mark sorts before `C`.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"\"C:\\IVG3\\trayvigil.EXE\" /P8 \"Desk One\"",
                                             "C:\\IVG3\\trayvigil.EXE /P8 \"Desk Two\""}));
  Registry driver(HKEY_LOCAL_MACHINE, "software\\QUARN\\IVG3\\Driver\\Hub Driver", FALSE, KEY_READ);
  EXPECT_EQ(driver.GetString("TrayVigil", ""), "C:\\IVG3\\trayvigil.EXE") << "the path found is remembered";
}

TEST_F(IconRestart, WithoutARunKeyNothingRuns) {
  hub_.icon_restart();
  // Nothing signals that no program was started, so a fixed wait has to do. The recorder creates
  // its log on its first run, hence the check for the file itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(std::filesystem::exists(platform::StateFolder() / "recorder.log"));
}

}  // namespace
}  // namespace vigilhub::testing
