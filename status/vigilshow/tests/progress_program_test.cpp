// vigilshow as the job-queue program's progress program, in its own machine
// root with the real components: a job spooled with progress shown starts
// vigilshow with the queue program's parameter file, whose progress view
// (through vigilhub and statwin) follows the job and closes when it ends.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/directories.h"
#include "platform/file_system.h"
#include "platform/machine_root.h"
#include "platform/path_mapping.h"
#include "platform/spooler/spooler.h"
#include "platform/testing/child_process.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "real_components.h"
#include "statusfix.h"

namespace status::program_testing {
namespace {

using platform::testing::RunProgram;
using platform::testing::ToolBuildPath;

constexpr const char* kPrinter = "Demo Jet";
constexpr const char* kPort = "LPT2:";
constexpr const char* kSpool = "C:\\DEMO\\SPOOL";
constexpr const char* kProgressTitle = "Demo Jet - LPT2:";

class ProgressProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(InstallRealStatusComponents(error)) << error;
    // The queue program's printer, its model data and its port's file.
    ASSERT_TRUE(CreateDirectoryA("C:\\DEMO", nullptr));
    ASSERT_TRUE(CreateDirectoryA(kSpool, nullptr));
    auto run = RunProgram(ToolBuildPath("demomachine"), {"install", "--printer", kPrinter, "--port", kPort});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    run = RunProgram(ToolBuildPath("machine"), {"map-port", kPort, "C:\\DEMO\\lpt2.prn"});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    // The status side of its driver's model, beside the installed components.
    statusfix::ModelProfile profile;
    profile.model = "Demo Model";
    profile.profile_path = "C:\\IVG3\\demo.ini";
    profile.driver = "Demo Driver";
    profile.keys = {{"PrnDll", "statwin.DLL"}, {"InkDll", "modelink.DLL"}, {"BMPDLL", "modelbmp.DLL"}, {"ITEMNUM", "0"}};
    profile.languages = {{"English", "09,01", "modelres.DLL"}};
    profile.install_path = "C:\\WINDOWS\\SYSTEM";
    ASSERT_TRUE(statusfix::WriteModel(profile, error)) << error;
    // The printer's device identification names that model.
    statusfix::ScriptedPrinter printer;
    printer.name = kPrinter;
    printer.port = kPort;
    printer.device_model = "Demo Model";
    printer.channels = {{0x10010003, 0x0004, 1}};
    ASSERT_TRUE(statusfix::WriteScriptedPrinter(printer, error)) << error;
    // The status-settings library names vigilshow as the progress program.
    std::ofstream(platform::StateFolder() / "vigilinfo.ini", std::ios::trunc)
        << "[" << kPrinter << "]\r\nProgressProgram=C:\\WINDOWS\\SYSTEM\\vigilshow.EXE\r\n";
  }
  void TearDown() override {
    // Nothing of this root stays running: a view still open is closed, the job ended.
    if (!journal_.empty()) RunProgram(ToolBuildPath("journalfix"), {"end", Host(journal_), "Abort"});
    for (int round = 0; round < 100; ++round) {
      HWND window = FindWindowA(nullptr, kProgressTitle);
      if (window == nullptr) break;
      PostMessageA(window, WM_CLOSE, 0, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(platform::WaitForDespooling(20000));
    EXPECT_TRUE(WaitFor([] { return SpoolEmpty(); }, 60000)) << "the queue program served the job";
  }

  static std::string Host(const std::string& windows_path) {
    return platform::HostPathFromWindowsPath(windows_path, true).value_or(std::filesystem::path()).string();
  }
  template <typename Condition>
  static bool WaitFor(Condition condition, int timeout_ms) {
    for (int waited = 0; waited < timeout_ms; waited += 20) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
  }
  static bool SpoolEmpty() {
    std::error_code ec;
    return std::filesystem::is_empty(Host(kSpool), ec) || ec;
  }
  static std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static int ProgressParameterFiles() {
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof temp, temp);
    int count = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(Host(temp), ec)) {
      const std::string name = entry.path().filename().string();
      count += name.size() > 2 && (name[0] == 'Q' || name[0] == 'q') && (name[1] == 'N' || name[1] == 'n');
    }
    return count;
  }
  static std::string ControlText(HWND window, int id) {
    char text[256] = {};
    GetWindowTextA(GetDlgItem(window, id), text, sizeof text);
    return text;
  }

  platform::testing::ScopedMachineRoot root_;
  std::string journal_;  // the spooled job's Windows path
};

TEST_F(ProgressProgram, TheProgressViewFollowsTheQueueProgramsJobAndClosesAtItsEnd) {
  // One sheet with progress shown, kept open until the spooling side ends it.
  auto spooled = RunProgram(ToolBuildPath("journalfix"),
                            {"spool", std::string("printer=") + kPrinter + ",port=" + kPort + ",spool=" + kSpool +
                                          ",sample=demo,properties=yes,sheets=1,progress=1,end=none"});
  ASSERT_EQ(spooled.exit_code, 0) << spooled.output;
  journal_ = spooled.output.substr(0, spooled.output.find_first_of("\r\n"));

  HWND view = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (view = FindWindowA(nullptr, kProgressTitle)) != nullptr && IsWindowVisible(view); },
                      30000))
      << "vigilshow opened the progress view of the job; boxes: " << ReadAll(platform::StateFolder() / "messagebox.log");
  // The view shows the job's sheets; vigilshow took its parameter file.
  EXPECT_TRUE(WaitFor([&] { return ControlText(view, 301).find("Sheet") != std::string::npos; }, 10000))
      << ControlText(view, 301);
  EXPECT_EQ(ProgressParameterFiles(), 0) << "the queue program's parameter file is gone";

  auto ended = RunProgram(ToolBuildPath("journalfix"), {"end", Host(journal_), "End"});
  ASSERT_EQ(ended.exit_code, 0) << ended.output;
  journal_.clear();
  EXPECT_TRUE(WaitFor([] { return FindWindowA(nullptr, kProgressTitle) == nullptr; }, 60000))
      << "the view closed at the job's end";
  EXPECT_TRUE(WaitFor([] { return SpoolEmpty(); }, 60000));
  std::error_code ec;
  EXPECT_GT(std::filesystem::file_size(Host("C:\\DEMO\\lpt2.prn"), ec), 0u) << "the job was printed";
}

}  // namespace
}  // namespace status::program_testing
