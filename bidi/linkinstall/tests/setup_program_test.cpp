#include <gtest/gtest.h>

#include <filesystem>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/path_mapping.h"
#include "platform/processes.h"
#include "platform/sync.h"
#include "platform/ui/user.h"
#include "platform/ui/ui_types.h"
#include "platform/testing/child_process.h"
#include "tests/log_reading.h"

namespace linkinstall {
namespace {

// Places the setup program and the library in C:\Setup of the machine root,
// as a package would hold them.
std::filesystem::path PlaceSetup() {
  CreateDirectoryA("C:\\Setup", nullptr);
  const auto folder = platform::HostPathFromWindowsPath("C:\\Setup", false);
  if (!folder) return {};
  const auto built = platform::testing::ModuleBuildFolder();
  std::error_code error;
  std::filesystem::copy_file(built / "linkinstall", *folder / "linkinstall", error);
  std::filesystem::copy_file(built / "linkinstall.so", *folder / "linkinstall.so", error);
  return *folder / "linkinstall";
}

TEST(SetupProgram, PrintsTheWordAndExitsByTheReturnValue) {
  platform::testing::ScopedMachineRoot root;
  const auto program = PlaceSetup();
  ASSERT_FALSE(program.empty());
  const struct {
    std::vector<std::string> args;
    int exit_code;
    const char* output;
  } cases[] = {
      {{}, 1, "0x00001000 SETUP_ERR_SWITCHES\n"},
      {{"/Act=Ch", "/KLP=A:NC", "/Agt=NC"}, 1, "0x00080000 SETUP_ERR_INTERNAL\n"},
      {{"/Act=in"}, 1, "0x00001000 SETUP_ERR_SWITCHES\n"},
  };
  for (const auto& c : cases) {
    const auto run = platform::testing::RunProgram(program, c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
    EXPECT_EQ(run.output, c.output);
  }
}

// The status side starts the program by its command line; the switches after
// the program's name reach the library unchanged.
TEST(SetupProgram, PassesItsCommandLineUnchanged) {
  platform::testing::ScopedMachineRoot root;
  ASSERT_FALSE(PlaceSetup().empty());
  std::string line = "\"C:\\Setup\\linkinstall.exe\"  /Act=Ch /KLP=A:NC /Agt=NC /Log=\"C:\\setup.log\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                             &process));
  ASSERT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
  DWORD exit_code = 0;
  GetExitCodeProcess(process.hProcess, &exit_code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  EXPECT_EQ(exit_code, 1u);
  EXPECT_EQ(testing::ReadMachineFile("C:\\setup.log").rfind(
                "linkinstall logging started.\r\nStartup parameters are:\r\n"
                "\t/Act=Ch /KLP=A:NC /Agt=NC /Log=\"C:\\setup.log\"\r\n",
                0),
            0u);
}

constexpr const char* kReceiverClass = "SetupWordReceiver";
constexpr UINT kResultMessage = 0x4C8;
std::vector<LPARAM> received_words;

LRESULT CALLBACK ReceiverProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kResultMessage && wparam == 0) {
    received_words.push_back(lparam);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

// The status side's way: a window of its own named by "/Ret=", which the
// setup program's process posts the word to.
TEST(SetupProgramWindow, AWindowOfAnotherProcessReceivesTheWord) {
  platform::testing::ScopedMachineRoot root;
  ASSERT_FALSE(PlaceSetup().empty());
  WNDCLASSA receiver{0, ReceiverProcedure, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, kReceiverClass};
  ASSERT_NE(RegisterClassA(&receiver), 0);
  HWND window = CreateWindowExA(0, kReceiverClass, "receiver", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  char handle[16];
  std::snprintf(handle, sizeof handle, "%08x", static_cast<unsigned>(platform::ui::HandleValue(window)));
  std::string line = std::string("C:\\Setup\\linkinstall.exe /Act=Ch /KLP=A:NC /Agt=Off /Ret=WM:") + handle + ";4c8";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                             &process));
  // A word posted from another process may still be on its way when that
  // process has ended, so the wait is for the word, up to 30 s in all.
  MSG message;
  const std::uint64_t deadline = platform::ClockMilliseconds() + 30000;
  while (received_words.empty() && platform::ClockMilliseconds() < deadline) {
    Sleep(10);
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  }
  WaitForSingleObject(process.hProcess, 30000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  DestroyWindow(window);
  ASSERT_EQ(received_words.size(), 1u);
  EXPECT_EQ(static_cast<DWORD>(received_words[0]), 0x80000u);  // stopped at phase 7 until the phases are built
}

}  // namespace
}  // namespace linkinstall
