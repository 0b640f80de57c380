#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/last_error.h"
#include "platform/sync.h"
#include "platform/system_info.h"
#include "platform/testing/child_process.h"
#include "platform/ui/messages.h"
#include "setup/setup_driver.h"
#include "switches/result_word.h"
#include "tests/log_reading.h"
#include "tests/recording_phases.h"

namespace linkinstall {
namespace {

// Switches that the driver accepts, without /Ret=, so that the outcome depends on the phases
// alone.
constexpr const char* kChange = "/Act=Ch /KLP=A:NC /Agt=NC";

struct DriverRun {
  SetupDriver driver;
  testing::RecordingPhases phases;
  // Starts at a value that no test expects, so a run that failed to write its outputs would be
  // noticed; the same goes for word.
  DWORD reserved = 0xDEAD;
  DWORD word = 0xDEAD;
  int returned = 0;

  // Opens the log first, so that what the run writes can be read back from C:\setup.log.
  void Run(const char* switches) {
    driver.log().Open("C:\\setup.log");
    returned = driver.RunSetup(switches, &reserved, &word, phases);
  }
};

// The message that the run posted to this thread's queue (no "/Ret=").
bool TakePostedWord(UINT message, DWORD& word) {
  MSG msg = {};
  // Looks without waiting, so a run that posted nothing gives false here instead of hanging the
  // test.
  if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
  EXPECT_EQ(msg.message, message);
  EXPECT_EQ(msg.wParam, 0u);
  word = static_cast<DWORD>(msg.lParam);
  return true;
}

// Phase 6 runs even after phase 3 has failed; from then on the first failure skips to 17, which
// runs in each case. A phase that fails without setting a flag is reported as SETUP_ERR_INTERNAL.
// SETUP_HAS_IP shows up once phase 8 has been called, even if that phase itself fails.
TEST(SetupDriver, LaterPhasesStopAtTheFirstFailure) {
  platform::testing::ScopedMachineRoot root;
  const std::vector<int> all = {3, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17};
  const struct {
    int failing;
    BOOL ErrorFlags::*flag;
    std::vector<int> called;
    DWORD word;
  } cases[] = {
      {0, nullptr, all, SETUP_OK | SETUP_HAS_IP},
      {3, &ErrorFlags::internal, {3, 6, 17}, SETUP_ERR_INTERNAL},
      {6, &ErrorFlags::fileMissing, {3, 6, 17}, SETUP_ERR_FILE_MISSING},
      {7, nullptr, {3, 6, 7, 17}, SETUP_ERR_INTERNAL},  // no component bits before phase 8
      {8, &ErrorFlags::adminRights, {3, 6, 7, 8, 17}, SETUP_ERR_ADMIN | SETUP_HAS_IP},
      {12, &ErrorFlags::filesInUse, {3, 6, 7, 8, 9, 10, 11, 12, 17}, SETUP_ERR_FILES | SETUP_HAS_IP},
      {14, nullptr, {3, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17}, SETUP_ERR_INTERNAL | SETUP_HAS_IP},
  };
  for (const auto& c : cases) {
    DriverRun run;
    run.phases.failing_phase = c.failing;
    run.phases.failing_flag = c.flag;
    run.phases.installed.ip = TRUE;
    run.Run(kChange);
    EXPECT_EQ(run.phases.called, c.called) << c.failing;
    EXPECT_EQ(run.word, c.word) << c.failing << " " << ResultBitNames(run.word);
    EXPECT_EQ(run.reserved, 0u);
    EXPECT_EQ(run.returned, (c.word & SETUP_OK) ? 0 : -1);
    DWORD posted = 0;
    ASSERT_TRUE(TakePostedWord(0, posted));
    EXPECT_EQ(posted, c.word);
    // The mutex was released and closed: a new one is not "already there".
    HANDLE mutex = CreateMutexA(nullptr, FALSE, kSetupMutexName);
    // Creating a mutex that already exists succeeds and tells so only through the last error,
    // which must be read before another call changes it.
    EXPECT_NE(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(mutex);
  }
}

TEST(SetupDriver, SwitchErrorsStillRunPhasesOneToSix) {
  platform::testing::ScopedMachineRoot root;
  DriverRun run;
  run.Run("");
  EXPECT_EQ(run.phases.called, (std::vector<int>{3, 6, 17}));
  EXPECT_EQ(run.word, SETUP_ERR_SWITCHES);
  EXPECT_EQ(run.returned, -1);
  DWORD posted = 0;
  EXPECT_TRUE(TakePostedWord(0, posted));
  const std::string logged = testing::ReadMachineFile("C:\\setup.log");
  // The whole log is compared, so an extra line fails the test too. The lParam shown, 00001000, is
  // the result word SETUP_ERR_SWITCHES.
  EXPECT_EQ(logged,
            "Invalid startup parameters #4.\r\n"
            "Return code is:\r\n\twParam is\t00000000\r\n\tlParam is\t00001000\r\n\r\n");
}

TEST(SetupDriver, ExistingInstallationAndFullUninstallSteerTheirPhases) {
  platform::testing::ScopedMachineRoot root;
  {
    DriverRun run;
    run.phases.in_existing_installation = TRUE;
    run.Run(kChange);
    // Compared with a first installation, phases 11 and 12 are left out: neither the component
    // selection nor the files are handled again.
    EXPECT_EQ(run.phases.called, (std::vector<int>{3, 6, 7, 8, 9, 10, 13, 14, 17}));
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
  }
  {
    DriverRun run;
    run.phases.in_existing_installation = TRUE;
    run.phases.full_uninstall = TRUE;
    run.Run("/Act=Un /AN=\"App\"");
    // The self-deletion starts held, the record goes, and the self-deletion
    // is let run, all before the result is posted.
    EXPECT_EQ(run.phases.called,
              (std::vector<int>{3, 6, 7, 8, 9, 10, 13, 14, 15, 18, testing::RecordingPhases::kRecordRemoval,
                                testing::RecordingPhases::kBatchRelease, 17}));
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
  }
  {
    DriverRun run;  // a failed removal starts no self-deletion and keeps its record
    run.phases.in_existing_installation = TRUE;
    run.phases.full_uninstall = TRUE;
    run.phases.failing_phase = 15;
    run.Run("/Act=Un /AN=\"App\"");
    // The table is still deleted by 17, although 18, the record's removal and the release are
    // skipped.
    EXPECT_EQ(run.phases.called, (std::vector<int>{3, 6, 7, 8, 9, 10, 13, 14, 15, 17}));
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
  }
}

// The mutex is held before the run starts. Phases 3 and 6 are still called, and the run then ends
// with SETUP_ERR_RUNNING without reaching phase 7.
TEST(SetupDriver, AnotherHolderOfTheMutexStopsTheRunAfterPhaseSix) {
  platform::testing::ScopedMachineRoot root;
  HANDLE holder = CreateMutexA(nullptr, TRUE, kSetupMutexName);
  ASSERT_NE(holder, nullptr);
  DriverRun run;
  run.Run(kChange);
  EXPECT_EQ(run.phases.called, (std::vector<int>{3, 6, 17}));
  EXPECT_EQ(run.word, SETUP_ERR_RUNNING);
  EXPECT_EQ(run.returned, -1);
  MSG msg;
  PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
  ReleaseMutex(holder);
  // Once the holder's handle is closed the name is free again, and the same switches go through.
  CloseHandle(holder);
  DriverRun next;
  next.Run(kChange);
  EXPECT_EQ(next.word, SETUP_OK);
  PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
}

// One driver is used twice, and nothing that the first switches set may carry over: force is on
// again and the result window is back to 0.
TEST(SetupDriver, ASecondCallStartsFromAFreshState) {
  platform::testing::ScopedMachineRoot root;
  DriverRun run;
  run.Run("/Act=Ch /Ret=WM:00000001;4c8 /Force=N");
  EXPECT_FALSE(run.driver.state().force);
  MSG msg;
  PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);  // to window 1, which does not exist
  run.phases.called.clear();
  // Called directly rather than through Run, so that the driver and its open log are reused as
  // they are.
  run.returned = run.driver.RunSetup(kChange, &run.reserved, &run.word, run.phases);
  EXPECT_TRUE(run.driver.state().force);
  EXPECT_EQ(run.driver.state().resultWindow, 0u);
  EXPECT_EQ(run.word, SETUP_OK);
  DWORD posted = 0;
  // Message number 0 is expected here, so the number given in the first call's /Ret= is forgotten
  // as well.
  EXPECT_TRUE(TakePostedWord(0, posted));
}

TEST(SetupDriver, Windows95GivesCodeZeroAndRuns) {
  platform::testing::ScopedMachineRoot root;
  // Set before the run and inside the scoped machine, which has to exist first.
  ASSERT_TRUE(platform::SetMachineWindowsVersion(*platform::ParseWindowsVersion("95")));
  DriverRun run;
  run.Run(kChange);
  EXPECT_EQ(run.driver.state().osCode, 0);
  EXPECT_FALSE(run.driver.state().win95NewBuild);
  EXPECT_EQ(run.word, SETUP_OK);
  MSG msg;
  PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
}

}  // namespace
}  // namespace linkinstall
