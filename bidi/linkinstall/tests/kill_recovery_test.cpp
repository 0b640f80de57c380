// Setups killed with SIGKILL at a known step and run again: a copy made but
// not yet scheduled for the restart, a removal by log cut between two files,
// and a full removal cut while its installation record goes. The second run
// must finish the work as if the first had not begun.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/registry/registry.h"
#include "fileops/package_copy.h"
#include "fileops/restart_names.h"
#include "internal/owned_handle.h"
#include "internal/stop_point.h"
#include "logs/delete_logged_file.h"
#include "logs/install_log_reader.h"
#include "logs/setup_log.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/find_files.h"
#include "platform/profile.h"
#include "platform/sync.h"
#include "platform/system_info.h"
#include "platform/testing/child_process.h"
#include "record/record_phases.h"
#include "setup/os_code.h"
#include "setup/setup_state.h"
#include "switches/result_word.h"
#include "tests/log_reading.h"
#include "tests/package_fixture.h"

namespace {

constexpr const char* kReachedEvent = "linkinstall-test-stop-point-reached";
// The point this test process holds at, and how many passes it lets by first.
std::string stop_at;
int passes_before_stop = 0;

}  // namespace

// The test program's definition, in place of the library's empty one: at the
// chosen point the process says so and waits to be killed.
void linkinstall::StopPoint(const char* point) {
  if (stop_at != point || passes_before_stop-- > 0) return;
  linkinstall::OwnedHandle reached(OpenEventA(EVENT_MODIFY_STATE, FALSE, kReachedEvent));
  if (reached.valid()) SetEvent(reached.get());
  Sleep(INFINITE);
}

namespace linkinstall {
namespace {

constexpr int kKilled = 128 + 9;

// Runs the scenario in a child, waits until it holds at its stop point and
// kills it there with SIGKILL.
void RunAndKillAtStopPoint(const char* scenario, const std::vector<std::string>& args) {
  OwnedHandle reached(CreateEventA(nullptr, TRUE, FALSE, kReachedEvent));
  ASSERT_TRUE(reached.valid());
  platform::testing::ChildProcess child(scenario, args);
  ASSERT_EQ(WaitForSingleObject(reached.get(), 30000), WAIT_OBJECT_0) << "the child never reached its stop point";
  child.Kill();
  EXPECT_EQ(child.Wait(), kKilled);
}

int OsCodeOf(const std::string& name) { return name == "98" ? kOsWindows98 : kOsNt4; }

INKHOST_CHILD_MAIN(replace_on_reboot_until_copied) {
  stop_at = "ReplaceOnReboot: copied";
  SetupLog log;
  SetupState state;
  ReplaceOnReboot("C:\\X", "PORT.DLL", "C:\\Pkg", "PORT.DLL", log, state, OsCodeOf(args.at(0)));
  return 0;  // not reached when the stop point holds
}

// Killed after the temporary copy and before the scheduling, a setup leaves a
// temporary file that nothing will move; the next run picks a free name
// beside it and schedules the replacement once.
TEST(KillRecovery, ReplaceOnRebootKilledBeforeSchedulingIsScheduledOnceByTheNextRun) {
  for (const char* windows : {"98", "nt4"}) {
    SCOPED_TRACE(windows);
    platform::testing::ScopedMachineRoot root;
    ASSERT_TRUE(platform::SetMachineWindowsVersion(*platform::ParseWindowsVersion(windows)));
    CreateDirectoryA("C:\\Pkg", nullptr);
    CreateDirectoryA("C:\\X", nullptr);
    ASSERT_TRUE(testing::WriteMachineFile("C:\\Pkg\\PORT.DLL", "new"));
    ASSERT_TRUE(testing::WriteMachineFile("C:\\X\\PORT.DLL", "old"));

    RunAndKillAtStopPoint("replace_on_reboot_until_copied", {windows});
    EXPECT_EQ(testing::ReadMachineFile("C:\\X\\PORT.DLM"), "new");  // the first run's copy
    EXPECT_EQ(testing::ReadMachineFile("C:\\X\\PORT.DLL"), "old");

    SetupLog log;
    SetupState state;
    EXPECT_TRUE(ReplaceOnReboot("C:\\X", "PORT.DLL", "C:\\Pkg", "PORT.DLL", log, state, OsCodeOf(windows)));
    EXPECT_FALSE(state.errors.internal);
    EXPECT_EQ(testing::ReadMachineFile("C:\\X\\PORT.DLL.~01"), "new");
    // Scheduled once: one WININIT entry on 98, one deletion and one move on NT.
    EXPECT_EQ(platform::RunPendingFileMoves(), std::string(windows) == "98" ? 1 : 2);
    EXPECT_EQ(testing::ReadMachineFile("C:\\X\\PORT.DLL"), "new");
    EXPECT_EQ(GetFileAttributesA("C:\\X\\PORT.DLL.~01"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(platform::RunPendingFileMoves(), 0);
  }
}

INKHOST_CHILD_MAIN(copy_package_file_until_temporary_written) {
  stop_at = "CopyPackageFile: temporary written";
  SetupLog log;
  SetupState state;
  CopyPackageFile("C:\\Pkg", "PORT.DLL", "C:\\X", "PORT.DLL", FALSE, log, state, kOsNt4);
  return 0;  // not reached when the stop point holds
}

std::vector<std::string> FolderFiles(const char* pattern) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found = {};
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

// Killed between its temporary copy and the rename, a copy leaves the
// destination whole and a temporary file; the next copy of the same file
// takes that temporary over, so the folder holds the destination alone.
TEST(KillRecovery, CopyKilledBeforeTheRenameLeavesNothingAfterTheNextCopy) {
  platform::testing::ScopedMachineRoot root;
  CreateDirectoryA("C:\\Pkg", nullptr);
  CreateDirectoryA("C:\\X", nullptr);
  ASSERT_TRUE(testing::WriteMachineFile("C:\\Pkg\\PORT.DLL", "new"));
  ASSERT_TRUE(testing::WriteMachineFile("C:\\X\\PORT.DLL", "old"));
  ASSERT_TRUE(testing::WriteMachineFile("C:\\X\\OTHER.TMP", "not ours"));

  RunAndKillAtStopPoint("copy_package_file_until_temporary_written", {});
  EXPECT_EQ(testing::ReadMachineFile("C:\\X\\PORT.DLL"), "old");
  EXPECT_EQ(FolderFiles("C:\\X\\*").size(), 3u);  // the killed copy's temporary is there

  SetupLog log;
  SetupState state;
  EXPECT_EQ(CopyPackageFile("C:\\Pkg", "PORT.DLL", "C:\\X", "PORT.DLL", FALSE, log, state, kOsNt4), 0);
  EXPECT_EQ(testing::ReadMachineFile("C:\\X\\PORT.DLL"), "new");
  EXPECT_EQ(testing::ReadMachineFile("C:\\X\\OTHER.TMP"), "not ours");
  EXPECT_EQ(FolderFiles("C:\\X\\*"), (std::vector<std::string>{"OTHER.TMP", "PORT.DLL"}));
}

constexpr int kLoggedFiles = 12;
constexpr int kFilesBeforeKill = 5;

std::string LoggedFile(int number) { return "C:\\Quarn\\f" + std::to_string(number) + ".dll"; }

INKHOST_CHILD_MAIN(delete_logged_file_until_some_done) {
  stop_at = "DeleteLoggedFile: file done";
  passes_before_stop = std::stoi(args.at(0)) - 1;
  InstallLogReader reader("C:\\Quarn\\linkinstall.log");
  reader.Read();
  SetupLog log;
  log.Open("C:\\first.log");
  SetupState state;
  DeleteLoggedFile(reader, "", log, state, kOsWindows98);
  return 0;
}

// A removal killed between two files deleted the files before the kill and
// no other; a second call on the same log deletes the rest and passes over
// the files already gone without a word.
TEST(KillRecovery, DeleteLoggedFileKilledBetweenFilesIsFinishedByASecondCall) {
  platform::testing::ScopedMachineRoot root;
  ASSERT_TRUE(platform::SetMachineWindowsVersion(*platform::ParseWindowsVersion("98")));
  CreateDirectoryA("C:\\Quarn", nullptr);
  std::string log_text = "[Files]\r\nC:\\Quarn=D\r\n[C:\\Quarn]\r\n";
  for (int number = 0; number < kLoggedFiles; ++number) {
    ASSERT_TRUE(testing::WriteMachineFile(LoggedFile(number), "x"));
    log_text += "f" + std::to_string(number) + ".dll=F\r\n";
  }
  log_text += "[Setup]\r\n";
  ASSERT_TRUE(testing::WriteMachineFile("C:\\Quarn\\linkinstall.log", log_text));

  RunAndKillAtStopPoint("delete_logged_file_until_some_done", {std::to_string(kFilesBeforeKill)});
  for (int number = 0; number < kLoggedFiles; ++number) {
    EXPECT_EQ(GetFileAttributesA(LoggedFile(number).c_str()) == INVALID_FILE_ATTRIBUTES, number < kFilesBeforeKill)
        << LoggedFile(number);
  }

  InstallLogReader reader("C:\\Quarn\\linkinstall.log");
  ASSERT_TRUE(reader.Read());
  SetupLog log;
  log.Open("C:\\second.log");
  SetupState state;
  EXPECT_EQ(DeleteLoggedFile(reader, "", log, state, kOsWindows98), 0);
  for (int number = 0; number < kLoggedFiles; ++number) {
    EXPECT_EQ(GetFileAttributesA(LoggedFile(number).c_str()), INVALID_FILE_ATTRIBUTES) << LoggedFile(number);
  }
  const std::string second = testing::ReadMachineFile("C:\\second.log");
  for (int number = 0; number < kLoggedFiles; ++number) {
    EXPECT_EQ(second.find(LoggedFile(number) + ":") != std::string::npos, number >= kFilesBeforeKill)
        << LoggedFile(number);
  }
}

constexpr int kRecordRemovalSteps = 5;
constexpr const char* kRecordKey = "Software\\QUARN\\KLAPIInfo";

INKHOST_CHILD_MAIN(remove_installation_record_until_step) {
  stop_at = "RemoveInstallationRecord: step done";
  passes_before_stop = std::stoi(args.at(0)) - 1;
  SetupLog log;
  SetupState state;
  state.log = &log;
  state.action = SetupAction::kUninstall;
  state.appName = "Demo";
  RemoveInstallationRecord(state);
  return 0;  // not reached when the stop point holds
}

bool KeyHoldsNoValue(const char* key) {
  const Registry open(HKEY_LOCAL_MACHINE, key);
  return !open.IsOpen() || open.EnumValue(0).empty();
}

// Waits (bounded) until the re-run's batch has deleted itself, its last step.
bool BatchEndedSoon() {
  for (int i = 0; i < 600; ++i) {
    if (GetFileAttributesA("C:\\WINDOWS\\TEMP\\DelKLSet.bat") == INVALID_FILE_ATTRIBUTES) return true;
    Sleep(50);
  }
  return false;
}

// A full removal killed at each step of taking its installation record away:
// while the record still names the installation folder, the same command run
// again removes the stack whole; once it does not, the record has left only
// empty keys.
TEST(KillRecovery, RemovalKilledWhileItsRecordGoesIsFinishedByTheSameCommand) {
  for (int step = 1; step <= kRecordRemovalSteps; ++step) {
    SCOPED_TRACE("killed after step " + std::to_string(step));
    testing::PackageFixture machine;
    ASSERT_TRUE(machine.Write());
    auto installed = machine.Run("/Act=In /KLP=A:On /AN=\"Demo\"");
    ASSERT_EQ(installed.word & (SETUP_OK | kErrorBits), SETUP_OK) << installed.log;

    RunAndKillAtStopPoint("remove_installation_record_until_step", {std::to_string(step)});
    if (Registry(HKEY_LOCAL_MACHINE, kRecordKey).GetString("InstallDir", "").empty()) {
      EXPECT_TRUE(KeyHoldsNoValue(kRecordKey));
      EXPECT_TRUE(KeyHoldsNoValue("Software\\QUARN\\KLAPIInfo\\AppNames"));
      continue;
    }
    auto rerun = testing::RunSetupFrom(testing::kInstallDir, "/Act=Un /AN=\"Demo\"");
    EXPECT_EQ(rerun.word & (SETUP_OK | kErrorBits), SETUP_OK) << rerun.log;
    EXPECT_FALSE(Registry(HKEY_LOCAL_MACHINE, "Software\\QUARN\\DAReridiv").IsOpen()) << rerun.log;
    EXPECT_FALSE(Registry(HKEY_LOCAL_MACHINE, kRecordKey).IsOpen()) << rerun.log;
    EXPECT_TRUE(BatchEndedSoon());
    EXPECT_EQ(GetFileAttributesA(testing::kInstallDir), INVALID_FILE_ATTRIBUTES) << rerun.log;
  }
}

}  // namespace
}  // namespace linkinstall
