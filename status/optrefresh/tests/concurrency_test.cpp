// Several optrefresh processes at once: one per printer works, a second one
// brings the first one's windows forward, a killed one does not block the
// next, and the instance counter comes back to -1.
#include <chrono>
#include <thread>

#include "platform/processes.h"
#include "platform/sync.h"
#include "platform/system_info.h"
#include "platform/ui/user.h"
#include "run/instance_counter.h"
#include "tests/optrefresh_fixture.h"

namespace optrefresh::testing {
namespace {

// Starts optrefresh without waiting; the process handle.
HANDLE Start(const std::vector<std::string>& args) {
  // No application name is passed to CreateProcessA, so the first word of the line names the
  // program; the quoting keeps a path or argument with spaces in one piece.
  std::string line = platform::QuoteCommandLineArgument((platform::SystemFolder() / "optrefresh").string());
  for (const auto& arg : args) line += " " + platform::QuoteCommandLineArgument(arg);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  EXPECT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started));
  // The caller owns the returned process handle and passes it to Finish, which closes it.
  if (started.hThread) CloseHandle(started.hThread);
  return started.hProcess;
}

// Waits up to 30 seconds and closes the handle, so call it once for each started process.
DWORD Finish(HANDLE process) {
  EXPECT_EQ(WaitForSingleObject(process, 30000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return code;
}

// Polls 1500 times with 10 ms pauses, about 15 seconds, then gives null, which the tests assert
// against.
HWND WaitForWindow(const std::string& title) {
  for (int i = 0; i < 1500; ++i) {
    if (HWND window = FindWindowA("PrinterInfWindow", title.c_str())) return window;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return nullptr;
}

// CreateEventA opens the named event if it already exists, so the signal reaches whoever waits on
// it. Call this only while the other side holds the event: with no other handle it would vanish at
// CloseHandle, and the signal with it.
void LetGo(const std::string& printer) {
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, ("printerinf go " + printer).c_str());
  SetEvent(go);
  CloseHandle(go);
}

TEST_F(OptRefreshTest, ASecondRunForThePrinterWritesNothingAndBringsTheFirstForward) {
  Answers(AnswersFor("P", 1, "Window=1\n"));
  HANDLE first = Start(Arguments("P", "0"));
  HWND window = WaitForWindow("Printer information: P");
  ASSERT_NE(window, nullptr);
  // Something else is in front when the second run starts.
  HWND mine = CreateWindowExA(0, "STATIC", "test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                              nullptr, nullptr);
  // Moves the focus away from the first run's window. Otherwise that window might still be in
  // front from its creation, and the later check would pass without the second run doing anything.
  SetForegroundWindow(mine);
  ASSERT_EQ(GetForegroundWindow(), mine);
  EXPECT_EQ(Run(Arguments("P", "0")), 1) << "the refused run says so by its status";
  EXPECT_EQ(GetForegroundWindow(), window);
  EXPECT_EQ(Noted("P", "Calls"), "1") << "the second run called nothing";
  // The first run stores its record only after the library returns, and the library is still held
  // until LetGo.
  EXPECT_FALSE(Record("P")) << "nothing written while the first still works";
  LetGo("P");
  EXPECT_EQ(Finish(first), 0u);
  EXPECT_EQ(Record("P"), ExpectedRecord());
  DestroyWindow(mine);
}

TEST_F(OptRefreshTest, AfterARunIsKilledMidwayTheNextProceeds) {
  for (const char* version : {"98", "nt4"}) {
    ASSERT_TRUE(platform::SetMachineWindowsVersion(*platform::ParseWindowsVersion(version)));
    // Clears the previous round's record, so the check at the end of this round cannot pass on old
    // data.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, DriverDataKey("P").c_str());
    Answers(AnswersFor("P", 1, "Window=1\n"));
    HANDLE killed = Start(Arguments("P", "0"));
    ASSERT_NE(WaitForWindow("Printer information: P"), nullptr);
    ASSERT_TRUE(TerminateProcess(killed, 9));
    // Its status is of no interest; the wait makes sure that the process is gone before the next
    // run looks at the marker's thread.
    Finish(killed);
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, MarkerKey("P"))) << "the killed run left its marker";
    // Replaces the answers with ones lacking Window=1, so that the next run finishes without
    // LetGo.
    Answers(AnswersFor("P", 1));
    EXPECT_EQ(Run(Arguments("P", "0")), 0);
    EXPECT_EQ(Record("P"), ExpectedRecord()) << version;
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, MarkerKey("P"))) << version;
  }
}

// Two rounds over four printers start eight processes. A second run for a printer either meets the
// marker and ends with 1, or starts after the first has finished and ends with 0; both are
// accepted. The record and the missing Overlap note show that the work was done one run at a time.
TEST_F(OptRefreshTest, EightRunsOverFourPrintersWorkOnePerPrinterAndTheCounterReturns) {
  InstanceCounter counter;  // held here, so the section outlives the runs
  ASSERT_TRUE(counter.valid());
  ASSERT_EQ(counter.Current(), -1);
  const char* printers[] = {"A", "B", "C", "D"};
  std::string answers;
  for (const char* printer : printers) answers += AnswersFor(printer, 1, "Hold=150\n");
  Answers(answers);
  std::vector<HANDLE> runs;
  for (int round = 0; round < 2; ++round)
    for (const char* printer : printers) runs.push_back(Start(Arguments(printer, "0")));
  // A run that found its printer held by another ends with status 1.
  for (HANDLE run : runs) EXPECT_LE(Finish(run), 1u);
  for (const char* printer : printers) {
    EXPECT_FALSE(Noted(printer, "Overlap")) << printer << ": two runs worked on it at once";
    EXPECT_EQ(Record(printer), ExpectedRecord()) << printer;
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, MarkerKey(printer))) << printer;
  }
  // Refused runs pass through ExitInstance as well, so eight increments and eight decrements lead
  // from -1 back to -1.
  EXPECT_EQ(counter.Current(), -1);
}

}  // namespace
}  // namespace optrefresh::testing
