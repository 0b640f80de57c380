// vigilctl run as a program: which dispatcher entry each option calls, the
// windows of other processes it closes, and the trayvigil it starts for /R.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/directories.h"
#include "platform/file_mapping.h"
#include "platform/system_info.h"
#include "platform/testing/background_program.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "status_program_fixture.h"

namespace status::program_testing {
namespace {

using platform::testing::ChildProcess;

constexpr const char* kCtl = "C:\\WINDOWS\\SYSTEM\\vigilctl.EXE";
constexpr const char* kBackMonClass = "IVG3SBackMon03WClass";
// Strings 2000 and 2203 + 2101, 2204 + 2101 of the language library stand-in.
constexpr const char* kHubMissingBox =
    "The printer status program could not be started.|Restart the computer to apply the new settings."
    "The status window could not be opened.\n";
constexpr const char* kSetEnvMissingBox =
    "The printer status program could not be started.|The printer was removed.The status window could not be opened.\n";
constexpr const char* kVersionBox = "Printer status|The printer connection was repaired.\n";

bool g_stubborn = false;

LRESULT CALLBACK OwnerProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CLOSE) {
    if (g_stubborn) return 0;
    DestroyWindow(window);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

// A process with one top-level window of a class. args: ready file, class,
// marker name ("" none), marker word ("window" or "zero"), "stubborn" or "".
// Writes the ready file once the window exists; ends when it is closed.
INKHOST_CHILD_MAIN(window_owner) {
  g_stubborn = args[4] == "stubborn";
  WNDCLASSA window_class{0, OwnerProcedure, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, args[1].c_str()};
  RegisterClassA(&window_class);
  HWND window = CreateWindowExA(0, args[1].c_str(), "owner", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                nullptr, nullptr);
  if (!window) return 2;
  HANDLE marker = nullptr;
  if (!args[2].empty()) {
    marker = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, args[2].c_str());
    if (!marker) return 3;
    void* view = MapViewOfFile(marker, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    std::uint32_t word = args[3] == "window" ? platform::ui::HandleValue(window) : 0;
    std::memcpy(view, &word, sizeof word);
    UnmapViewOfFile(view);
  }
  std::string part = args[0] + ".part";
  std::FILE* file = std::fopen(part.c_str(), "w");
  std::fprintf(file, "%08X\n", platform::ui::HandleValue(window));
  std::fclose(file);
  std::rename(part.c_str(), args[0].c_str());
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  if (marker) CloseHandle(marker);
  return 0;
}

class VigilCtl : public StatusProgramTest {
 protected:
  void SetUp() override {
    StatusProgramTest::SetUp();
    // Without a model the dispatcher is looked for beside vigilctl.
    std::filesystem::copy_file(platform::testing::TestModuleBuildFolder() / "hubprobe.so",
                               platform::SystemFolder() / "vigilhub.DLL");
    InstallModule("cmdprobe", "trayvigil.EXE");
    WriteScript("[printer Desk Jet]\nport = LPT1:\ndevice-id = MFG:QUARN;MDL:Model-S;\n");
  }
  // A window owner process, started and ready.
  std::unique_ptr<ChildProcess> StartOwner(const std::string& window_class, const std::string& marker = "",
                                           const std::string& word = "window", bool stubborn = false) {
    auto ready = root_.path() / ("owner" + std::to_string(owners_++) + ".ready");
    auto child = std::make_unique<ChildProcess>(
        "window_owner", std::vector<std::string>{ready.string(), window_class, marker, word, stubborn ? "stubborn" : ""});
    EXPECT_TRUE(platform::testing::WaitForFile(ready, 10000));
    return child;
  }
  static bool EndsWithin(ChildProcess& child, int ms) {
    int code = -1;
    return child.WaitFor(ms, code) && code == 0;
  }
  // What the started program noted; it runs on after vigilctl has ended, so
  // wait for it when something is expected.
  static std::string Started(bool expected = true) {
    if (expected) platform::testing::WaitForFile(platform::StateFolder() / "cmdprobe.log", 10000);
    return ReadText(platform::StateFolder() / "cmdprobe.log");
  }

  int owners_ = 0;
};

TEST_F(VigilCtl, EachOptionCallsItsDispatcherEntry) {
  const OptionCase cases[] = {
      {"/U /C only closes, without version check or device-ID query", "/U /C", 1, "IvgAllClose\n", false},
      {"/U with a printer closes that printer's windows", "/U /P \"Desk Jet\" /O \"LPT1:\"", 1,
       "IvgPrnClose \"Desk Jet\" \"LPT1:\"\n", false},
      {"/C restarts the icons", "/C", 1, "IvgIconRestart\n", false},
      {"no option: the preferences, model from the device ID", "/P \"Desk Jet\" /O \"LPT1:\"", 0,
       "IvgSetEnv \"Desk Jet\" \"LPT1:\" \"Model-S\"\n", true},
  };
  for (const auto& c : cases) ExpectOptionCase(kCtl, c);
}

TEST_F(VigilCtl, MissingDispatcherOrSetEnvShowsTheLanguageLibrarysBox) {
  const char* options = "/P \"Desk Jet\" /O \"LPT1:\" /M \"Model-S\"";
  DriverKey().SetString("VigilHub", "C:\\GONE\\vigilhub.DLL");
  EXPECT_EQ(Run(kCtl, options), 1u);
  EXPECT_EQ(Boxes(), kHubMissingBox);

  ForgetLogs();
  InstallModule("hubbare.so", "vigilhub.DLL");
  DriverKey().DeleteValue("VigilHub");
  EXPECT_EQ(Run(kCtl, options), 1u);
  EXPECT_EQ(Boxes(), kSetEnvMissingBox);
  // Missing close and restart entries are skipped silently.
  ForgetLogs();
  EXPECT_EQ(Run(kCtl, std::string(options) + " /U"), 0u);
  EXPECT_EQ(Run(kCtl, std::string(options) + " /C"), 0u);
  EXPECT_EQ(Boxes(), "");
}

TEST_F(VigilCtl, CloseWithAPortClosesTheMarkersWindowOnlyWhenItNamesOne) {
  auto marked = StartOwner("MarkedWindow", "Q_IVGS_LPT1:", "window");
  auto zero = StartOwner("ZeroWindow", "Q_IVGS_LPT2:", "zero");
  auto other = StartOwner("OtherWindow", "Q_IVGS_LPT3:", "window");
  EXPECT_EQ(Run(kCtl, "/U /O \"LPT1:\""), 0u);
  EXPECT_EQ(Run(kCtl, "/U /O \"LPT2:\""), 0u);
  EXPECT_EQ(HubCalls(), "IvgPrnClose \"\" \"LPT1:\"\nIvgPrnClose \"\" \"LPT2:\"\n");
  EXPECT_TRUE(EndsWithin(*marked, 5000)) << "the marker's window was closed";
  EXPECT_FALSE(EndsWithin(*zero, 300)) << "a marker whose first word is 0: nothing sent";
  EXPECT_FALSE(EndsWithin(*other, 300)) << "another port's marker is left alone";
}

TEST_F(VigilCtl, CloseWithoutNamesClosesEveryBackgroundMonitorWindow) {
  auto first = StartOwner(kBackMonClass);
  auto second = StartOwner(kBackMonClass);
  auto unrelated = StartOwner("Unrelated");
  EXPECT_EQ(Run(kCtl, "/U"), 0u);
  EXPECT_EQ(HubCalls(), "IvgAllClose\n");
  EXPECT_TRUE(EndsWithin(*first, 5000));
  EXPECT_TRUE(EndsWithin(*second, 5000));
  EXPECT_FALSE(EndsWithin(*unrelated, 300));
}

TEST_F(VigilCtl, ABackgroundMonitorWindowThatNeverClosesDoesNotKeepItForever) {
  auto stubborn = StartOwner(kBackMonClass, "", "window", true);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(Run(kCtl, "/U", 30000), 0u);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_LT(took, std::chrono::seconds(15));
  EXPECT_GE(took, std::chrono::seconds(9)) << "it did wait for the window";
}

TEST_F(VigilCtl, RemoveStartsTrayVigilWithTheOptionsAndR) {
  // /R with /U: /R wins, and the parameter file carries /U and the spooler's driver and port.
  AddPrinter("Desk Jet", "LPT1:");
  EXPECT_EQ(Run(kCtl, "/R /U /P \"Desk Jet\" /M \"Model-S\" /S /J \"5\""), 0u);
  std::string started = Started();
  EXPECT_NE(started.find("cmd: C:\\IVG3\\trayvigil.EXE /F \"Q_S"), std::string::npos) << started;
  EXPECT_NE(started.find(".TMP\" /R\n"), std::string::npos) << started;
  EXPECT_NE(started.find("file: /P \"Desk Jet\"|/D \"QUARN Model-S Driver\"|/O \"LPT1:\"|/M \"Model-S\"|/S|/R|/U|/J \"5\"|"),
            std::string::npos)
      << started;
  EXPECT_EQ(HubCalls(), "") << "the dispatcher is not used for /R";
  EXPECT_EQ(Boxes(), "");
}

TEST_F(VigilCtl, RemoveWithoutATemporaryFolderPassesLengthPrefixedValues) {
  // A file where the temporary folder should be: no parameter file can be made.
  char temp[260] = {};
  GetTempPathA(sizeof temp, temp);
  std::filesystem::remove_all(HostPath(temp));
  WriteText(std::string(temp, std::strlen(temp) - 1), "not a folder");
  EXPECT_EQ(Run(kCtl, "/R /P \"Printer 1234\" /O \"LPT1:\" /M \"Model-S\""), 0u);
  EXPECT_EQ(Started(), "cmd: C:\\IVG3\\trayvigil.EXE /P12 \"Printer 1234\" /M7 \"Model-S\" /R\n");
}

TEST_F(VigilCtl, APathWithBlanksStartsThatProgramAndNoShorterOne) {
  // A program at the blank-cut prefix of the path must not be started in its place.
  const std::string folder = "C:\\Program Files\\QUARN";
  WriteText(folder + "\\keep", "");
  std::filesystem::copy_file(platform::testing::TestModuleBuildFolder() / "cmdprobe", HostPath(folder + "\\trayvigil.EXE"));
  std::filesystem::copy_file(platform::testing::TestModuleBuildFolder() / "cmdprobe", HostPath("C:\\Program.EXE"));
  DriverKey().SetString("TrayVigil", (folder + "\\trayvigil.EXE").c_str());
  setenv("CMDPROBE_SELF", "1", 1);
  EXPECT_EQ(Run(kCtl, "/R /P \"Desk Jet\" /M \"Model-S\""), 0u);
  unsetenv("CMDPROBE_SELF");
  const std::string started = Started();
  EXPECT_NE(started.find("cmd: \"C:\\Program Files\\QUARN\\trayvigil.EXE\" /F \"Q_S"), std::string::npos) << started;
  EXPECT_NE(started.find("self: C:\\Program Files\\QUARN\\trayvigil.EXE"), std::string::npos) << started;
}

// The version box comes from the model's library wherever the program starts:
// in the installation folder, or in the Windows folder as the tray starts it.
TEST_F(VigilCtl, TheVersionBoxShowsFromEveryStartingFolder) {
  ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::k2000));
  WriteModel({{"WIN2000", "0"}});
  for (const char* folder : {kInstall, "C:\\WINDOWS"})
    for (const char* options :
         {"/P \"Desk Jet\" /M \"Model-S\"", "/P \"Desk Jet\" /D \"QUARN Model-S Driver\" /M \"Model-S\""}) {
      SCOPED_TRACE(std::string(folder) + " " + options);
      ForgetLogs();
      EXPECT_EQ(Run(kCtl, options, 20000, folder), 1u) << "a run that ended with a box";
      EXPECT_EQ(Boxes(), kVersionBox);
      EXPECT_EQ(HubCalls(), "");
    }
}

TEST_F(VigilCtl, RemoveOnAnUnsupportedVersionShowsTheVersionBoxAndStartsNothing) {
  ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::k2000));
  WriteModel({{"WIN2000", "0"}});
  EXPECT_EQ(Run(kCtl, "/R /P \"Desk Jet\" /M \"Model-S\""), 1u);
  EXPECT_EQ(Boxes(), kVersionBox);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Started(false), "");
}

TEST_F(VigilCtl, RemoveWithTrayVigilMissingLeavesNoParameterFile) {
  std::filesystem::remove(HostPath(std::string(kInstall) + "\\trayvigil.EXE"));
  // Nothing is shown; the status and standard error say that no icon went.
  EXPECT_EQ(Run(kCtl, "/R /P \"Desk Jet\" /M \"Model-S\""), 1u);
  char temp[260] = {};
  GetTempPathA(sizeof temp, temp);
  for (const auto& entry : std::filesystem::directory_iterator(HostPath(temp)))
    ADD_FAILURE() << "left behind: " << entry.path();
  EXPECT_EQ(Boxes(), "");
}

}  // namespace
}  // namespace status::program_testing
