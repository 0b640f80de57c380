// Full removal: the registry tree and the logged files go, and after the setup
// program exits the batch file removes it, this library, the folder and
// itself; the batch file's text and place.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "common/registry/registry.h"
#include "logs/setup_log.h"
#include "platform/directories.h"
#include "platform/file_system.h"
#include "platform/machine_root.h"
#include "platform/processes.h"
#include "platform/security/file_security.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "platform/testing/not_a_file.h"
#include "removal/full_removal.h"
#include "setup/setup_state.h"
#include "switches/result_word.h"
#include "tests/package_fixture.h"

namespace linkinstall {
namespace {

using testing::Contains;
using testing::kInstallDir;
using testing::PackageFixture;
using testing::ReadMachineFile;

constexpr const char* kInstall = "/Act=In /KLP=A:On /AN=\"Demo\"";
constexpr const char* kRemove = "/Act=Un /AN=\"Demo\"";

bool Exists(const std::string& windows_path) {
  return platform::HostPathFromWindowsPath(windows_path, false).has_value();
}

// Waits (bounded) until the path is gone; the batch polls at idle priority.
bool GoneSoon(const std::string& windows_path) {
  for (int i = 0; i < 300; ++i) {
    if (!Exists(windows_path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string InDir(const char* name) { return std::string(kInstallDir) + "\\" + name; }

TEST(SelfDeleteBatch, IsTheNineLinesByteForByte) {
  const std::string text = SelfDeleteBatchText("C:\\Pro%g\\K", "C:\\T\\DelKLSet.bat", "C:\\T\\DelKLSet.pif", false);
  EXPECT_EQ(text,
            ":Repeat\r\n"
            "del \"C:\\Pro%g\\K\\linkinstall.dll\"\r\n"
            "del \"C:\\Pro%g\\K\\linkinstall.exe\"\r\n"
            "del \"C:\\T\\DelKLSet.pif\"\r\n"
            "if exist \"C:\\Pro%g\\K\\linkinstall.dll\" goto Repeat\r\n"
            "if exist \"C:\\Pro%g\\K\\linkinstall.exe\" goto Repeat\r\n"
            "if exist \"C:\\T\\DelKLSet.pif\" goto Repeat\r\n"
            "rmdir \"C:\\Pro%g\\K\"\r\n"
            "del \"C:\\T\\DelKLSet.bat\"\r\n");
  const std::string kept = SelfDeleteBatchText("C:\\K", "C:\\T\\DelKLSet.bat", "C:\\T\\DelKLSet.pif", true);
  EXPECT_TRUE(Contains(kept, "\r\nrem rmdir \"C:\\K\"\r\n"));
  // Paths of 260 characters each fit.
  const std::string longDir = "C:\\" + std::string(250, 'd');
  EXPECT_TRUE(Contains(SelfDeleteBatchText(longDir, "C:\\b.bat", "C:\\b.pif", false), "rmdir \"" + longDir + "\"\r\n"));
}

// The batch file as written, where it is written; without the command
// processor in the machine root it stays for the test to read.
struct BatchCase {
  const char* name;
  bool extraFile;
  bool tempIsTarget;
  const char* batchPath;
  bool activeRmdir;
};

TEST(SelfDeleteBatch, GoesToTheTemporaryFolderOrTheSystemDriveAndKeepsAFolderWithOtherFiles) {
  const BatchCase cases[] = {
      {"only the setup program and library", false, false, "C:\\WINDOWS\\TEMP\\DelKLSet.bat", true},
      {"one more file", true, false, "C:\\WINDOWS\\TEMP\\DelKLSet.bat", false},
      {"the temporary folder is the target", false, true, "C:\\DelKLSet.bat", true},
  };
  for (const BatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    platform::testing::ScopedMachineRoot root;
    char temp[MAX_PATH] = {};
    ASSERT_GT(GetTempPathA(sizeof temp, temp), 0u);
    const std::string tempDir = std::string(temp).substr(0, std::strlen(temp) - 1);
    ASSERT_EQ(tempDir, "C:\\WINDOWS\\TEMP");
    const std::string target = c.tempIsTarget ? tempDir : "C:\\KL";
    CreateDirectoryA(target.c_str(), nullptr);
    ASSERT_TRUE(testing::WriteMachineFile(target + "\\linkinstall.exe", "exe"));
    ASSERT_TRUE(testing::WriteMachineFile(target + "\\LINKINSTALL.DLL", "dll"));
    if (c.extraFile) {
      ASSERT_TRUE(testing::WriteMachineFile(target + "\\notes.txt", "x"));
    }
    SetupState state;
    state.targetDir = target;
    ReleaseSelfDeleteBatch(StartSelfDeleteBatch(state));
    const std::string text = ReadMachineFile(c.batchPath);
    ASSERT_FALSE(text.empty());
    EXPECT_TRUE(Contains(text, std::string(c.activeRmdir ? "\r\nrmdir \"" : "\r\nrem rmdir \"") + target + "\"\r\n"))
        << text;
    EXPECT_TRUE(Contains(text, std::string("del \"") + c.batchPath + "\"\r\n")) << text;
  }
}

// A removal killed once it had deleted the install log, the last file the log
// lists, is finished by the next one: that run finds nothing to remove by the
// log, makes no empty log, and its batch takes the folder away.
TEST(FullRemoval, WithTheInstallLogGoneMakesNoEmptyLogAndTheBatchRemovesTheFolder) {
  platform::testing::ScopedMachineRoot root;
  CreateDirectoryA("C:\\KL", nullptr);
  ASSERT_TRUE(testing::WriteMachineFile("C:\\KL\\linkinstall.exe", "exe"));
  ASSERT_TRUE(testing::WriteMachineFile("C:\\KL\\linkinstall.dll", "dll"));
  ASSERT_TRUE(Registry(HKEY_LOCAL_MACHINE, "Software\\QUARN\\DAReridiv", TRUE).IsOpen());
  SetupLog log;
  SetupState state;
  state.log = &log;
  state.targetDir = "C:\\KL";
  EXPECT_TRUE(RemoveByLog(state));
  EXPECT_FALSE(state.errors.internal);
  EXPECT_FALSE(Registry(HKEY_LOCAL_MACHINE, "Software\\QUARN\\DAReridiv").IsOpen());
  EXPECT_FALSE(Exists("C:\\KL\\linkinstall.log"));
  ReleaseSelfDeleteBatch(StartSelfDeleteBatch(state));
  const std::string batch = ReadMachineFile("C:\\WINDOWS\\TEMP\\DelKLSet.bat");
  EXPECT_TRUE(Contains(batch, "\r\nrmdir \"C:\\KL\"\r\n")) << batch;
}

INKHOST_CHILD_MAIN(start_self_delete_batch_and_end) {
  SetupState state;
  state.targetDir = "C:\\KL";
  return StartSelfDeleteBatch(state).valid() ? 0 : 1;  // ends without letting it run
}

// Reaps the processes this one adopted (those whose starter ended) until none
// is left; false if one still runs after the limit.
bool AdoptedProcessesEnded(std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t ended = waitpid(-1, &status, WNOHANG);
    if (ended < 0 && errno == ECHILD) return true;
    if (ended > 0) continue;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A batch started held and never let run, as when the removal is killed
// before its record is gone, ends without deleting anything once the process
// that started it has ended: the setup program stays to be run again.
TEST(SelfDeleteBatch, StartedHeldAndNeverLetRunDeletesNothing) {
  platform::testing::ScopedMachineRoot root;
  platform::testing::InstallBuiltModules();
  CreateDirectoryA("C:\\KL", nullptr);
  ASSERT_TRUE(testing::WriteMachineFile("C:\\KL\\linkinstall.exe", "exe"));
  ASSERT_TRUE(testing::WriteMachineFile("C:\\KL\\linkinstall.dll", "dll"));
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);  // the batch outlives its starter as this process's child
  {
    platform::testing::ChildProcess starter("start_self_delete_batch_and_end");
    EXPECT_EQ(starter.Wait(), 0);
  }
  EXPECT_TRUE(AdoptedProcessesEnded(std::chrono::seconds(60)));
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  EXPECT_TRUE(Exists("C:\\KL\\linkinstall.exe"));
  EXPECT_TRUE(Exists("C:\\KL\\linkinstall.dll"));
  EXPECT_TRUE(Exists("C:\\WINDOWS\\TEMP\\DelKLSet.bat"));  // the batch's last line deletes it
}

TEST(FullRemoval, RemovesTheStackAndTheBatchRemovesTheSetupProgramAndTheFolder) {
  PackageFixture machine;
  ASSERT_TRUE(machine.Write());
  auto installed = machine.Run(kInstall);
  ASSERT_EQ(installed.word & (SETUP_OK | kErrorBits), SETUP_OK) << installed.log;
  ASSERT_TRUE(Exists(InDir("KLRR.EXE")));
  ASSERT_TRUE(Exists("C:\\WINDOWS\\SYSTEM\\pmonshim.dll"));

  auto removed = testing::RunSetupFrom(kInstallDir, kRemove);
  EXPECT_EQ(removed.word & (SETUP_OK | kErrorBits), SETUP_OK) << removed.log;
  EXPECT_FALSE(Registry(HKEY_LOCAL_MACHINE, "Software\\QUARN\\DAReridiv").IsOpen());
  EXPECT_FALSE(Registry(HKEY_LOCAL_MACHINE, "Software\\QUARN\\KLAPIInfo").IsOpen());
  EXPECT_FALSE(Exists(InDir("KLRR.EXE")));
  EXPECT_FALSE(Exists(InDir("linkinstall.log")));
  EXPECT_FALSE(Exists("C:\\WINDOWS\\SYSTEM\\pmonshim.dll"));
  // The batch waits for the setup program to end, then removes it all.
  EXPECT_TRUE(GoneSoon(kInstallDir));
  EXPECT_TRUE(GoneSoon("C:\\WINDOWS\\TEMP\\DelKLSet.bat"));
}

TEST(FullRemoval, AnExtraFileKeepsTheFolderAndInkvigilKeepsTheTreeAndItsSetupProgram) {
  PackageFixture machine;
  ASSERT_TRUE(machine.Write());
  Registry(HKEY_LOCAL_MACHINE, "Software\\QUARN\\DAReridiv\\Setup", TRUE).SetDword("IVG", 1);
  for (const char* folder : {"C:\\Program Files", "C:\\Program Files\\Common Files",
                             "C:\\Program Files\\Common Files\\QUARN", kInstallDir})
    CreateDirectoryA(folder, nullptr);
  ASSERT_TRUE(testing::WriteMachineFile(InDir("vigilsetup.exe"), "inkvigil's own"));
  std::filesystem::last_write_time(*platform::HostPathFromWindowsPath(InDir("vigilsetup.exe"), false),
                                   klapipack::PackageTime() - std::chrono::hours(48));
  ASSERT_TRUE(testing::WriteMachineFile(InDir("Setup.log"), "[Setup]\r\nvigilsetup.exe=F\r\n"));
  auto installed = machine.Run(kInstall);
  ASSERT_EQ(installed.word & (SETUP_OK | kErrorBits), SETUP_OK) << installed.log;
  ASSERT_TRUE(testing::WriteMachineFile(InDir("notes.txt"), "a user's file"));

  auto removed = testing::RunSetupFrom(kInstallDir, kRemove);
  EXPECT_EQ(removed.word & (SETUP_OK | kErrorBits), SETUP_OK) << removed.log;
  EXPECT_TRUE(Registry(HKEY_LOCAL_MACHINE, "Software\\QUARN\\DAReridiv").IsOpen());
  EXPECT_EQ(ReadMachineFile(InDir("vigilsetup.exe")), "inkvigil's own");
  EXPECT_TRUE(GoneSoon(InDir("linkinstall.exe")));
  EXPECT_TRUE(GoneSoon(InDir("linkinstall.dll")));
  EXPECT_TRUE(GoneSoon("C:\\WINDOWS\\TEMP\\DelKLSet.bat"));
  EXPECT_EQ(ReadMachineFile(InDir("notes.txt")), "a user's file");  // "rem rmdir": the folder stays
}

TEST(FullRemoval, AFailingRemovalWritesNoBatchAndHasNoOk) {
  PackageFixture machine;
  ASSERT_TRUE(machine.Write());
  auto installed = machine.Run(kInstall);
  ASSERT_EQ(installed.word & (SETUP_OK | kErrorBits), SETUP_OK) << installed.log;
  // The install log cannot be written: the setup program's entries cannot go.
  ASSERT_TRUE(SetFileAttributesA(InDir("linkinstall.log").c_str(), FILE_ATTRIBUTE_READONLY));

  auto removed = testing::RunSetupFrom(kInstallDir, kRemove);
  EXPECT_EQ(removed.word & (SETUP_OK | SETUP_ERR_INTERNAL), SETUP_ERR_INTERNAL) << removed.log;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(Exists("C:\\WINDOWS\\TEMP\\DelKLSet.bat"));
  EXPECT_TRUE(Exists(InDir("linkinstall.exe")));
  EXPECT_TRUE(Exists(InDir("linkinstall.dll")));
  // The removal grants nothing: the programs an administrator runs stay
  // closed to other users.
  for (const char* name : {"linkinstall.exe", "linkinstall.dll"})
    EXPECT_FALSE(platform::security::WritableByNonAdministrators(InDir(name))) << name;
}

// A batch name taken by a pipe that no program reads is not waited on: the
// batch cannot be made, nothing is started, the setup log names what stays
// and the word keeps its OK.
TEST(FullRemoval, ABatchNameTakenByAPipeIsNotWaitedOn) {
  PackageFixture machine;
  ASSERT_TRUE(machine.Write());
  auto installed = machine.Run(kInstall);
  ASSERT_EQ(installed.word & (SETUP_OK | kErrorBits), SETUP_OK) << installed.log;
  const auto bat = platform::HostPathFromWindowsPath("C:\\WINDOWS\\TEMP\\DelKLSet.bat", true);
  ASSERT_TRUE(bat && platform::testing::PutNotAFile(*bat, platform::testing::NotAFile::kPipe));

  auto removed = testing::RunSetupFrom(kInstallDir, kRemove);
  ASSERT_TRUE(removed.ended) << "the removal waits on the pipe";
  EXPECT_EQ(removed.word & (SETUP_OK | kErrorBits), SETUP_OK) << removed.log;
  EXPECT_TRUE(Contains(removed.log, "Error in creating the batch file C:\\WINDOWS\\TEMP\\DelKLSet.bat: " +
                                        InDir("linkinstall.exe") + ", " + InDir("linkinstall.dll") +
                                        " and the folder " + kInstallDir + " stay"))
      << removed.log;
  EXPECT_FALSE(Registry(HKEY_LOCAL_MACHINE, "Software\\QUARN\\DAReridiv").IsOpen());
  EXPECT_TRUE(Exists(InDir("linkinstall.exe")));
  EXPECT_TRUE(Exists(InDir("linkinstall.dll")));
}

// A removal whose temporary folder is full (a 64 KB file system of the run's
// own, filled, in a user and mount namespace) cannot write its batch: the
// part written goes, nothing is started, the setup log names the setup
// program, its library and folder that stay, and the word keeps its OK, as
// the batch's own outcome is never reported.
TEST(FullRemoval, ABatchTheTemporaryFolderCannotHoldIsDeletedAndTheLogNamesWhatStays) {
  const platform::testing::ProgramRun probe =
      platform::testing::RunProgram("/bin/sh", {"-c", "exec unshare -rm sh -c 'mount -t tmpfs -o size=4k tmpfs /mnt'"});
  if (probe.exit_code != 0) GTEST_SKIP() << "no mount namespace of the test's own (unshare -rm): " << probe.output;
  PackageFixture machine;
  ASSERT_TRUE(machine.Write());
  auto installed = machine.Run(kInstall);
  ASSERT_EQ(installed.word & (SETUP_OK | kErrorBits), SETUP_OK) << installed.log;

  const auto temp = platform::HostPathFromWindowsPath("C:\\WINDOWS\\TEMP", false);
  const auto program = platform::HostPathFromWindowsPath(InDir("linkinstall.exe"), false);
  ASSERT_TRUE(temp && program);
  // The setup program gets its command line as its creator would pass it
  // (the variable names the process id it is for); the batch left in the
  // full folder, if any, is said before the namespace goes.
  const std::string line = "\"" + InDir("linkinstall.exe") + "\" " + kRemove + " /Log=\"" + testing::kRunLog + "\"";
  const platform::testing::ProgramRun removed = platform::testing::RunProgram(
      "/bin/sh",
      {"-c",
       "INKHOST_CURRENT_DIRECTORY=\"$0\" exec timeout -s KILL 60 unshare -rm /bin/sh -c \"$1\" \"$2\" \"$3\" \"$4\"",
       kInstallDir,
       "mount -t tmpfs -o size=64k tmpfs \"$0\" || exit 100\n"
       "dd if=/dev/zero of=\"$0/filler\" bs=4k 2>/dev/null\n"
       "/bin/sh -c 'INKHOST_COMMAND_LINE=\"$$:$1\" exec \"$0\"' \"$1\" \"$2\"\n"
       "s=$?\n"
       "[ -e \"$0/DelKLSet.bat\" ] && echo 'the batch stays'\n"
       "exit $s",
       temp->string(), program->string(), line});
  ASSERT_NE(removed.exit_code, 100) << removed.output;
  EXPECT_EQ(removed.output.find("the batch stays"), std::string::npos) << removed.output;
  const std::string log = ReadMachineFile(testing::kRunLog);
  EXPECT_EQ(testing::WordOfLog(log) & (SETUP_OK | kErrorBits), SETUP_OK) << log;
  EXPECT_TRUE(Contains(log, "Error in writing the batch file C:\\WINDOWS\\TEMP\\DelKLSet.bat: " +
                                InDir("linkinstall.exe") + ", " + InDir("linkinstall.dll") + " and the folder " +
                                kInstallDir + " stay\r\n[Error]\tError code was 70."))
      << log;
  // The stack and its record are gone; the setup program stays to be removed by hand.
  EXPECT_FALSE(Registry(HKEY_LOCAL_MACHINE, "Software\\QUARN\\DAReridiv").IsOpen());
  EXPECT_FALSE(Exists(InDir("KLRR.EXE")));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(Exists(InDir("linkinstall.exe")));
  EXPECT_TRUE(Exists(InDir("linkinstall.dll")));
}

}  // namespace
}  // namespace linkinstall
