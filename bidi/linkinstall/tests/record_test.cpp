/*
 * Checks how setup chooses its target folder and how it keeps the installation record, on
 * simulated machines with their own registry, files and log. DirectoryRun places an install run in
 * its package folder and calls the directory check. RecordRun copies the fixture's state for each
 * run but shares the machine, so what one run writes to the registry is what the next one reads.
 * An uninstall run decides first whether the removal is full and then writes the record, and the
 * record itself is taken away last.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/stacklayout/stacklayout.h"
#include "platform/directories.h"
#include "components/component_phases.h"
#include "record/app_names.h"
#include "record/directory_check.h"
#include "record/record_phases.h"
#include "tests/component_fixture.h"

namespace linkinstall {
namespace {

using platform::WindowsVersion;
using testing::ComponentFixture;
using testing::KeyExists;
using testing::ReadText;
using testing::WriteText;

constexpr const char* kPackageIni = "C:\\KLSETUP\\Etc\\KLAPI.ini";

// A directory check of /Act=In from C:\KLSETUP.
struct DirectoryRun : ComponentFixture {
  // A member rather than a local of Check, so that it still exists when a test looks at
  // state.everyoneAttributes after the check has returned.
  EveryoneAttributes everyone;
  explicit DirectoryRun(WindowsVersion version) : ComponentFixture(version) {
    // Cleared so that a target folder found after the check can only have been put there by the
    // check.
    state.targetDir.clear();
    state.action = SetupAction::kInstall;
    // The folder has to exist first: SetCurrentDirectoryA fails on a missing one, and the check
    // would then look for the package in some other place.
    CreateDirectoryA("C:\\KLSETUP", nullptr);
    SetCurrentDirectoryA("C:\\KLSETUP");
  }
  // The current directory belongs to the whole process, so it is moved out of the package folder
  // again. This body runs before the base fixture is destroyed, while the machine is still there.
  ~DirectoryRun() { SetCurrentDirectoryA("C:\\"); }
  // Gives the package its KLAPI.ini, whose Version the check hands on as state.setupVersion. A run
  // that never calls this has no ini and fails with fileMissing.
  void Package(const std::string& version = "1.05") {
    CreateDirectoryA("C:\\KLSETUP\\Etc", nullptr);
    testing::WriteMachineFile(kPackageIni, "[KLAPIVersion]\r\nVersion=" + version + "\r\n");
  }
  BOOL Check() { return CheckDirectories(state, everyone); }
};

// Two ways to lack a usable ini are told apart: nothing at that path sets fileMissing, while
// something there that is not a file sets internal and leaves fileMissing clear.
TEST(InstallationDirectory, PackageMustHoldItsIni) {
  DirectoryRun missing(WindowsVersion::kNt4);
  EXPECT_FALSE(missing.Check());
  EXPECT_TRUE(missing.state.errors.fileMissing);
  EXPECT_NE(missing.Log().find("Current directory is: C:\\KLSETUP\r\nSeems not to be executed in correct directory."),
            std::string::npos);

  DirectoryRun strange(WindowsVersion::kNt4);
  CreateDirectoryA("C:\\KLSETUP\\Etc", nullptr);
  // A directory under the ini's own name, so the path exists but cannot be read as a file.
  CreateDirectoryA(kPackageIni, nullptr);
  EXPECT_FALSE(strange.Check());
  EXPECT_TRUE(strange.state.errors.internal);
  EXPECT_FALSE(strange.state.errors.fileMissing);
  EXPECT_NE(strange.Log().find("Strange directory (KLAPI.ini) exists."), std::string::npos);
}

// With EXEPath registered, the target is the folder part of that path: the expected folder plus
// \KLRR.EXE gives the folder back. A /Dir= that names the same folder in other letter case is not
// reported, while C:\Elsewhere sets dirIgnored and logs a line. The check succeeds in both cases,
// so an ignored switch is a notice and not a failure.
TEST(InstallationDirectory, TheRegisteredRouterFolderWins) {
  const std::string router = std::string(testing::kProtectedTarget) + "\\KLRR.EXE";
  const struct {
    const char* dir_switch;
    bool ignored;
  } cases[] = {
      {"C:\\PROGRAM FILES\\common files\\QUARN\\KLAPI", false},
      {"C:\\Elsewhere", true},
      {"", false},
  };
  for (const auto& c : cases) {
    // A new run for each case, so that a dirIgnored set by one switch cannot show up in the next.
    DirectoryRun run(WindowsVersion::kNt4);
    run.Package();
    WriteText(stacklayout::kRouterKey, "EXEPath", router);
    run.state.dirSwitch = c.dir_switch;
    ASSERT_TRUE(run.Check()) << run.Log();
    EXPECT_EQ(run.state.targetDir, testing::kProtectedTarget);
    EXPECT_TRUE(run.state.routerRegistered);
    // A BOOL may hold any nonzero value for true, so it is turned into a bool before it is
    // compared with the table.
    EXPECT_EQ(run.state.errors.dirIgnored != FALSE, c.ignored) << c.dir_switch;
    EXPECT_EQ(run.Log().find("/Dir=... parameter is ignored.") != std::string::npos, c.ignored);
    EXPECT_EQ(run.state.setupVersion, "1.05");
    EXPECT_NE(run.state.everyoneAttributes, nullptr);
  }
}

// NT 4.0 and 98 append \QUARN\KLAPI to the registered common files folder, so D:\Shared gives
// D:\Shared\QUARN\KLAPI. NT 3.51 passes over that value even when it is set and uses C:\Win32App.
TEST(InstallationDirectory, DefaultFolderPerSystem) {
  const struct {
    WindowsVersion version;
    const char* common_files;   // "CommonFilesDir", or none
    const char* win32app_file;  // a file named C:\Win32App, or none
    const char* target;
  } cases[] = {
      {WindowsVersion::kNt4, "D:\\Shared", nullptr, "D:\\Shared\\QUARN\\KLAPI"},
      {WindowsVersion::kNt4, nullptr, nullptr, "C:\\Program Files\\Common Files\\QUARN\\KLAPI"},
      {WindowsVersion::k98, "C:\\Programme\\Gemeinsame Dateien", nullptr,
       "C:\\Programme\\Gemeinsame Dateien\\QUARN\\KLAPI"},
      {WindowsVersion::kNt351, "D:\\Shared", nullptr, "C:\\Win32App\\QUARN\\KLAPI"},
      {WindowsVersion::kNt351, nullptr, "C:\\Win32App", "C:\\QUARN\\KLAPI"},
  };
  for (const auto& c : cases) {
    ComponentFixture f(c.version);
    if (c.common_files) WriteText("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "CommonFilesDir", c.common_files);
    // A plain file takes the name C:\Win32App, so no folder can have it, and the expected target
    // moves up to C:\QUARN\KLAPI.
    if (c.win32app_file) testing::WriteMachineFile(c.win32app_file, "");
    ASSERT_TRUE(FindDefaultTargetDir(f.state));
    EXPECT_EQ(f.state.targetDir, c.target);
    // The error line is expected just where the value is missing on a system that looks for it. It
    // does not fail the call: the NT 4.0 case without the value still ends in C:\Program
    // Files\Common Files.
    EXPECT_EQ(f.Log().find("Error: Couldn't get program directory.") != std::string::npos,
              c.common_files == nullptr && c.version != WindowsVersion::kNt351);
  }
}

// A recorded folder decides what an administrator's run writes, starts and
// deletes, and everyone may change the record: on NT 4.0 and later it is
// used only while no other user can change the folder or its log.
TEST(InstallationDirectory, RecordedFolderIsTrustedOnlyWhenProtected) {
  // C:\Users Own appears under three systems, refused on NT 4.0 but accepted on 98 and NT 3.51,
  // which shows that the system decides and not the folder alone.
  const struct {
    WindowsVersion version;
    const char* folder;
    bool accepted;
  } cases[] = {
      {WindowsVersion::kNt4, testing::kProtectedTarget, true},
      {WindowsVersion::kNt4, "C:\\Users Own", false},
      {WindowsVersion::k2000, "C:\\WINDOWS\\TEMP\\QUARN", false},
      {WindowsVersion::k98, "C:\\Users Own", true},
      {WindowsVersion::kNt351, "C:\\Users Own", true},
  };
  for (const auto& c : cases) {
    ComponentFixture f(c.version);
    f.state.targetDir.clear();
    // A change run takes its folder from the record, which an install run would not need.
    f.state.action = SetupAction::kChange;
    WriteText(stacklayout::kInstallRecordKey, "InstallDir", c.folder);
    // The router is registered in the same folder because a change run without EXEPath fails for
    // that reason alone, and no case could then be accepted.
    WriteText(stacklayout::kRouterKey, "EXEPath", std::string(c.folder) + "\\KLRR.EXE");
    EveryoneAttributes everyone;
    EXPECT_EQ(CheckDirectories(f.state, everyone) != FALSE, c.accepted) << c.folder << f.Log();
    EXPECT_EQ(f.state.errors.internal != FALSE, !c.accepted) << c.folder;
  }
}

// Each half leaves out one thing: the first has no record at all, the second has the record but no
// router path. The log line tells which of the two stopped the run.
TEST(InstallationDirectory, ChangeAndUninstallNeedTheRecord) {
  ComponentFixture f(WindowsVersion::kNt4);
  f.state.action = SetupAction::kUninstall;
  EveryoneAttributes everyone;
  EXPECT_FALSE(CheckDirectories(f.state, everyone));
  EXPECT_NE(f.Log().find("KLAPI seems not to be installed.\r\n/Act=Ch or /Act=Un option is not available."),
            std::string::npos);

  ComponentFixture g(WindowsVersion::kNt4);
  g.state.action = SetupAction::kChange;
  // With the record in place the run gets past the "not to be installed" refusal, so the failure
  // below is due to the missing EXEPath.
  WriteText(stacklayout::kInstallRecordKey, "InstallDir", testing::kProtectedTarget);
  EXPECT_FALSE(CheckDirectories(g.state, everyone));
  EXPECT_NE(g.Log().find("EXEPath registry could not be read."), std::string::npos);
}

// A full removal killed after the stack's registry tree went (and with it the
// router's program path) is finished in the recorded folder.
TEST(InstallationDirectory, UninstallWithoutTheRouterKeyWorksInTheRecordedFolder) {
  ComponentFixture f(WindowsVersion::kNt4);
  f.state.targetDir.clear();
  f.state.action = SetupAction::kUninstall;
  WriteText(stacklayout::kInstallRecordKey, "InstallDir", testing::kProtectedTarget);
  EveryoneAttributes everyone;
  EXPECT_TRUE(CheckDirectories(f.state, everyone)) << f.Log();
  EXPECT_EQ(f.state.targetDir, testing::kProtectedTarget);
  // Shows that the folder came from the record and not from a router path. For an uninstall the
  // missing EXEPath is not even logged, unlike for a change.
  EXPECT_FALSE(f.state.routerRegistered);
  EXPECT_EQ(f.Log().find("EXEPath registry could not be read."), std::string::npos);

  // The recorded folder must be as safe as the router's would have to be.
  ComponentFixture g(WindowsVersion::kNt4);
  g.state.targetDir.clear();
  g.state.action = SetupAction::kUninstall;
  // EXEPath is again left out, so the refusal can only come from the recorded folder.
  WriteText(stacklayout::kInstallRecordKey, "InstallDir", "C:\\Users Own");
  EXPECT_FALSE(CheckDirectories(g.state, everyone));
  EXPECT_TRUE(g.state.errors.internal);
}

// Phase 13 and the application names: runs one after another on one machine.
struct RecordRun {
  // Held by reference: the fixture must outlive its runs, and its registry carries the names and
  // versions from one run to the next.
  ComponentFixture& machine;
  // A copy, so that flags such as fullUninstall stay with the run that set them and later runs
  // start from the fixture's own state.
  SetupState state;
  std::unique_ptr<ComponentTable> table;

  // Stands in for the earlier phases. The action and name are set before the table is built and
  // marked, since both steps are given the state. inExistingInstallation is derived from the
  // action here, true for a change or an uninstall, because no directory check runs.
  RecordRun(ComponentFixture& machine, SetupAction action, const std::string& name,
            const std::string& version = "1.05")
      : machine(machine), state(machine.state) {
    state.action = action;
    state.appName = name;
    state.setupVersion = version;
    state.inExistingInstallation = action != SetupAction::kInstall;
    table = ComponentTable::Build(state, testing::kMonswapPath);
    MarkComponentsKept(*table, state);
  }
  // Sets state.fullUninstall and, for a full removal, leaves no component marked as kept.
  // Uninstall runs call it before Write; install runs go straight to Write.
  BOOL Decide() { return DecideFullUninstall(*table, state); }
  BOOL Write() { return WriteInstallationRecord(*table, state); }
  std::string Log() { return machine.Log(); }
};

// Names take numbered values in order: First gets App00 and Second gets App01. Removing First
// leaves a name in the list, so the components stay; removing Second then empties it and makes the
// removal full.
TEST(InstallationRecord, TheLastApplicationRemovesEverything) {
  {
    ComponentFixture machine(WindowsVersion::kNt4);
    RecordRun first(machine, SetupAction::kInstall, "First");
    ASSERT_TRUE(first.Write());
    RecordRun second(machine, SetupAction::kInstall, "Second");
    ASSERT_TRUE(second.Write());
    EXPECT_EQ(ReadText(stacklayout::kAppNamesKey, "App01"), "Second");

    // Uninstalling a name that was never recorded succeeds, but it neither changes the list nor
    // counts as the last application.
    RecordRun unknown(machine, SetupAction::kUninstall, "Third");
    ASSERT_TRUE(unknown.Decide());
    EXPECT_FALSE(unknown.state.fullUninstall);
    ASSERT_TRUE(unknown.Write());
    EXPECT_EQ(ReadText(stacklayout::kAppNamesKey, "App00"), "First");
    EXPECT_EQ(ReadText(stacklayout::kAppNamesKey, "App01"), "Second");

    RecordRun one(machine, SetupAction::kUninstall, "First");
    ASSERT_TRUE(one.Decide());
    EXPECT_FALSE(one.state.fullUninstall);
    // A component mark stays set because Second still needs the installation.
    EXPECT_TRUE(one.table->at(kSlotIp).keep);
    ASSERT_TRUE(one.Write());
    EXPECT_EQ(ReadText(stacklayout::kAppNamesKey, "App00"), "<none>");
    EXPECT_TRUE(KeyExists(stacklayout::kInstallRecordKey));

    RecordRun two(machine, SetupAction::kUninstall, "Second");
    ASSERT_TRUE(two.Decide());
    EXPECT_TRUE(two.state.fullUninstall);
  }
}

// A decided removal that takes every component; its record (and the name in
// it) outlives phase 13, so that a removal killed later can be run again, and
// goes only when taken away at the end.
void ExpectWholeRemoval(RecordRun& run) {
  EXPECT_TRUE(run.state.fullUninstall);
  for (int slot = 0; slot < kComponentCount; ++slot) EXPECT_FALSE(run.table->at(slot).keep) << slot;
  // Read before Write and compared afterwards, rather than checked against a fixed name, because
  // one caller comes here with App00 already deleted.
  const std::string names_before = ReadText(stacklayout::kAppNamesKey, "App00");
  // A failed ASSERT leaves only this helper; the calling test carries on after it.
  ASSERT_TRUE(run.Write());
  EXPECT_EQ(ReadText(stacklayout::kInstallRecordKey, "InstallDir"), run.state.targetDir);
  EXPECT_EQ(ReadText(stacklayout::kAppNamesKey, "App00"), names_before);
  RemoveInstallationRecord(run.state);
  EXPECT_FALSE(KeyExists(stacklayout::kInstallRecordKey));
}

// The same uninstall is decided twice, with and without a second value in the list. Only the
// second decision is full, so the decision rests on which values exist.
TEST(InstallationRecord, FullUninstallDropsTheRecordAndTheKeep) {
  ComponentFixture machine(WindowsVersion::kNt4);
  RecordRun install(machine, SetupAction::kInstall, "Only");
  ASSERT_TRUE(install.Write());
  WriteText(stacklayout::kAppNamesKey, "App05", "");  // an empty second value still counts
  RecordRun emptied(machine, SetupAction::kUninstall, "Only");
  ASSERT_TRUE(emptied.Decide());
  EXPECT_FALSE(emptied.state.fullUninstall);

  Registry(HKEY_LOCAL_MACHINE, stacklayout::kAppNamesKey, TRUE).DeleteValue("App05");
  // A new run, because the state and table of the earlier one already carry its decision.
  RecordRun last(machine, SetupAction::kUninstall, "Only");
  ASSERT_TRUE(last.Decide());
  ExpectWholeRemoval(last);
  // Only the record's key goes; the setup key stays behind.
  EXPECT_TRUE(KeyExists(stacklayout::kSetupKey));
}

// A removal killed after it took the last name off the list leaves the
// record with an empty list: its re-run removes everything.
TEST(InstallationRecord, AnEmptyListIsRemovedWhole) {
  ComponentFixture machine(WindowsVersion::kNt4);
  RecordRun install(machine, SetupAction::kInstall, "Only");
  ASSERT_TRUE(install.Write());
  Registry(HKEY_LOCAL_MACHINE, stacklayout::kAppNamesKey, TRUE).DeleteValue("App00");
  // The list's key must still exist with no values in it, since an empty list is a different case
  // from a missing one.
  ASSERT_TRUE(KeyExists(stacklayout::kAppNamesKey));

  RecordRun rerun(machine, SetupAction::kUninstall, "Only");
  ASSERT_TRUE(rerun.Decide());
  ExpectWholeRemoval(rerun);
}

// The recorded version only moves up: 1.04 becomes 1.05, but 1.06 stays when the package is 1.05.
// An unreadable one such as "x" is replaced, while a malformed package version "1" fails the run
// and leaves 1.05 alone.
TEST(InstallationRecord, VersionsAndInstallValue) {
  const struct {
    const char* installed;  // "KLAPIVersion" before, or none
    const char* package;
    bool ok;
    const char* after;
    const char* logged;
  } cases[] = {
      {nullptr, "1.05", true, "1.05", "KLAPIVersion does not exist or incorrect. Going to write key KLAPIVersion."},
      {"1.05", "1.05", true, "1.05", nullptr},
      {"1.04", "1.05", true, "1.05", "Newer version. Going to write key KLAPIVersion."},
      {"1.06", "1.05", true, "1.06", nullptr},
      {"x", "1.05", true, "1.05", "KLAPIVersion does not exist or incorrect."},
      {"1.05", "1", false, "1.05", "Error in KLAPI.ini. KLAPIVersion is not correct."},
  };
  for (const auto& c : cases) {
    ComponentFixture machine(WindowsVersion::kNt4);
    RecordRun run(machine, SetupAction::kInstall, "Demo", c.package);
    if (c.installed) WriteText(stacklayout::kInstallRecordKey, "KLAPIVersion", c.installed);
    WriteText(stacklayout::kSetupKey, "Install", "DISABLED");
    EXPECT_EQ(run.Write() != FALSE, c.ok) << c.package;
    EXPECT_EQ(ReadText(stacklayout::kInstallRecordKey, "KLAPIVersion"), c.after);
    // Holds the package's text as it stands, even when the call fails: in the last case Version
    // reads "1" while KLAPIVersion is still 1.05.
    EXPECT_EQ(ReadText(stacklayout::kInstallRecordKey, "Version"), c.package);
    EXPECT_EQ(ReadText(stacklayout::kInstallRecordKey, "InstallDir"), testing::kProtectedTarget);
    // A value of Install that was there before has to survive the write.
    EXPECT_EQ(ReadText(stacklayout::kSetupKey, "Install"), "DISABLED");
    if (c.logged) {
      EXPECT_NE(run.Log().find(c.logged), std::string::npos) << run.Log();
    }
  }
}

TEST(InstallationRecord, AtMostOneHundredNames) {
  ComponentFixture f(WindowsVersion::kNt4);
  // Fills all hundred places, App00 to App99. The two-digit format gives a five-letter name, which
  // fits the buffer with its end mark.
  for (int number = 0; number <= 99; ++number) {
    char value[8];
    std::snprintf(value, sizeof value, "App%02d", number);
    WriteText(stacklayout::kAppNamesKey, value, "Application " + std::to_string(number));
  }
  // A name already in the list needs no free place, so adding it succeeds even when the list is
  // full; a new one is refused with the internal flag.
  EXPECT_TRUE(AddAppName("Application 42", f.state));
  EXPECT_FALSE(AddAppName("One more", f.state));
  EXPECT_TRUE(f.state.errors.internal);
  EXPECT_NE(f.Log().find("Too many application names."), std::string::npos);
  EXPECT_EQ(FindAppName("Application 42"), "App42");
  // Names are compared with letter case, so the same words with a small first letter are not
  // found.
  EXPECT_FALSE(FindAppName("application 42"));
}

}  // namespace
}  // namespace linkinstall
