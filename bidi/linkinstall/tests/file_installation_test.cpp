// The file phase: flag letters, checks against installed files, disk space,
// files in use, shared counts and the install log, through whole runs of
// linkinstall.exe from packages that klapipack writes.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/registry/registry.h"
#include "files/component_file_list.h"
#include "files/package_files.h"
#include "internal/owned_handle.h"
#include "logs/setup_log.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/machine_settings.h"
#include "platform/profile.h"
#include "platform/security/file_security.h"
#include "switches/result_word.h"
#include "tests/package_fixture.h"

namespace linkinstall {
namespace {

using testing::Contains;
using testing::kInstallDir;
using testing::PackageFixture;
using testing::ReadMachineFile;

// Used by the runs below, except that the Windows 95 disk space case has its own string and the
// files-in-use test appends /Force.
constexpr const char* kInstallSwitches = "/Act=In /KLP=A:On /AN=\"Demo\"";
constexpr const char* kSharedDllsKeyPath = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

// A missing value reads as 0xFFFFFFFF, so a count that was never written cannot pass for a count
// of 0.
DWORD SharedCount(const std::string& path) {
  return Registry(HKEY_LOCAL_MACHINE, kSharedDllsKeyPath).GetDword(path.c_str(), 0xFFFFFFFF);
}

std::string InstallLogEntry(const std::string& section, const std::string& key) {
  char value[64] = {};
  GetPrivateProfileStringA(section.c_str(), key.c_str(), "<none>", value, sizeof value,
                           (std::string(kInstallDir) + "\\linkinstall.log").c_str());
  return value;
}

// A path without a file yields a default time instead of throwing, so a missing file shows up as a
// failed comparison.
std::filesystem::file_time_type TimeOf(const std::string& windows_path) {
  auto host = platform::HostPathFromWindowsPath(windows_path, false);
  return host ? std::filesystem::last_write_time(*host) : std::filesystem::file_time_type{};
}

// An extra file in BASE's system list (the system folder).
klapipack::Package WithSystemFile(const char* name, const char* flags) {
  // Starts from the default package, so the extra file is installed alongside everything the
  // package normally holds.
  klapipack::Package package = klapipack::DefaultPackage();
  package.files.push_back({"BASE", "BASE", true, name, flags, "", true});
  return package;
}

// One flag string and the entry it should give. The first letter picks the kind (F plain, S
// shared, a digit such as 3 a fixed count), C as the second sets recordForInkvigil where E does
// not, and A as the third sets always where T does not. "9CT" therefore gives a fixed count of 9,
// recorded for Inkvigil, and not always copied.
struct FlagCase {
  const char* flags;
  bool good;
  // This and the next three fields are compared only when good is true; in the refused rows they
  // are just fillers.
  FileKind kind;
  DWORD count;
  bool inkvigil;
  bool always;
  const char* log;  // the lines logged, in order
};

TEST(FileFlags, ThreeLettersMakeAnEntryOrDropItWithEachFaultLogged) {
  const FlagCase cases[] = {
      {"FET", true, FileKind::kPlain, 0, false, false, ""},
      {"SCA", true, FileKind::kShared, 0, true, true, ""},
      {"3EA", true, FileKind::kFixedCount, 3, false, true, ""},
      {"9CT", true, FileKind::kFixedCount, 9, true, false, ""},
      {"FETX", true, FileKind::kPlain, 0, false, false, ""},  // letters after the third are not read
      {"QET", false, FileKind::kPlain, 0, false, false, "1st"},
      {"1ET", false, FileKind::kPlain, 0, false, false, "1st"},
      {"FXT", false, FileKind::kPlain, 0, false, false, "2nd"},
      {"FEZ", false, FileKind::kPlain, 0, false, false, "3rd"},
      {"fet", false, FileKind::kPlain, 0, false, false, "1st 2nd 3rd"},
      {"F", false, FileKind::kPlain, 0, false, false, "2nd 3rd"},
      {"", false, FileKind::kPlain, 0, false, false, "1st 2nd 3rd"},
  };
  for (const FlagCase& c : cases) {
    // A new machine for each case, so setup.log starts out without the faults of the case before.
    platform::testing::ScopedMachineRoot root;
    SetupLog log;
    log.Open("C:\\setup.log");
    ComponentFileEntry entry;
    EXPECT_EQ(ParseFileFlags("a.dll", c.flags, entry, log), c.good) << c.flags;
    std::string logged;
    // Gathers the positions that were reported. "fet" must give all three, which shows that a bad
    // first letter does not stop the check of the other two.
    for (const char* which : {"1st", "2nd", "3rd"}) {
      if (Contains(testing::ReadMachineFile("C:\\setup.log"),
                   std::string("Incorrect ini file format: ") + which + " character is not correct."))
        logged += (logged.empty() ? "" : " ") + std::string(which);
    }
    EXPECT_EQ(logged, c.log) << c.flags;
    // Nothing is promised about the contents of an entry whose flags were refused.
    if (!c.good) continue;
    EXPECT_EQ(entry.kind, c.kind) << c.flags;
    EXPECT_EQ(entry.count, c.count) << c.flags;
    // These are Windows BOOLs, so they are compared with FALSE and any nonzero value counts as
    // true.
    EXPECT_EQ(entry.recordForInkvigil != FALSE, c.inkvigil) << c.flags;
    EXPECT_EQ(entry.always != FALSE, c.always) << c.flags;
    // Parsing leaves every good entry marked for copying, whatever its third letter.
    EXPECT_EQ(entry.copy, TRUE);
  }
}

TEST(FileList, LongKeyListsLeaveItEmptyAndBadEntriesAreDropped) {
  PackageFixture machine;
  klapipack::Package package = klapipack::DefaultPackage();
  package.broken = klapipack::Broken::kFirstLetter;
  ASSERT_TRUE(machine.Write(package));
  SetupLog log;
  ComponentFileList list;
  list.Load(testing::kPackageDir, "BASE", kTargetList, log);
  std::vector<std::string> names;
  list.ForEach([&](ComponentFileEntry& entry) {
    names.push_back(entry.name);
    return true;
  });
  // Only the entry with the bad first letter is missing; its neighbour in the same list is still
  // loaded.
  EXPECT_EQ(names, std::vector<std::string>{"KLRR.EXE"});

  package.broken = klapipack::Broken::kLongKeyList;
  ASSERT_TRUE(machine.Write(package));
  // A second list object, so entries from the first load cannot affect the result.
  ComponentFileList longList;
  longList.Load(testing::kPackageDir, "BASE", kTargetList, log);
  // A key list that is too long gives no entries at all, not the part that would have fitted.
  EXPECT_TRUE(longList.empty());
}

TEST(FileInstallation, InstallsCountsAndLogsEveryFileAndASecondRunCopiesNothing) {
  PackageFixture machine;
  ASSERT_TRUE(machine.Write(WithSystemFile("shared.dll", "SET")));
  const std::string system = "C:\\WINDOWS\\SYSTEM";
  auto first = machine.Run(kInstallSwitches);
  // The mask keeps the success bit and the error bits, so equality means success without any
  // error. Other bits, such as those for a restart, are ignored here and in the tests below.
  ASSERT_EQ(first.word & (SETUP_OK | kErrorBits), SETUP_OK) << first.log;
  for (const char* file : {"KLRR.EXE", "lptlink.DLL", "iplink.DLL", "ipxlink.DLL", "SHARELINK.DLL", "linkinstall.exe",
                           "linkinstall.dll", "monswap.dll", "vigilsetup.exe"}) {
    EXPECT_EQ(InstallLogEntry(kInstallDir, file), "F") << file;
    // A copied file keeps the time of its source. The "T" comparison on later runs depends on
    // this, since a copy stamped with the current time would always look newer than the package.
    EXPECT_EQ(TimeOf(std::string(kInstallDir) + "\\" + file), klapipack::PackageTime()) << file;
  }
  // NT: no PtP, no KLAPI16 files, and the NT 4.0 port monitor's file.
  EXPECT_EQ(InstallLogEntry(system, "KLNP.DLL"), "<none>");
  EXPECT_EQ(InstallLogEntry(kInstallDir, "bidi16.dll"), "<none>");
  EXPECT_EQ(InstallLogEntry(system, "pmonshim.dll"), "S");
  // Folders are entered as "D" under [Files], and each has a section of its own that lists its
  // files.
  EXPECT_EQ(InstallLogEntry("Files", kInstallDir), "D");
  EXPECT_EQ(InstallLogEntry("Files", system), "D");
  // These names are logged besides the package's own files, so a removal that follows the log
  // finds them too.
  for (const char* runTime : {"linkinstall.log", "Param", "Param16b", "PSQUE.DAT", "PSSAP.DAT"})
    EXPECT_EQ(InstallLogEntry(kInstallDir, runTime), "F") << runTime;
  EXPECT_TRUE(Contains(first.log, "Going to call WritePrivateProfileString() #4, linkinstall.log=F"));
  EXPECT_TRUE(Contains(first.log, "Going to call WritePrivateProfileString() #5, PSSAP.DAT=F"));
  // Neither file was counted before, so the first install takes each count to 1.
  EXPECT_EQ(SharedCount(system + "\\shared.dll"), 1u);
  EXPECT_EQ(SharedCount(system + "\\pmonshim.dll"), 1u);

  // Same package again: nothing with "T" is copied and the counts stay.
  const auto installed = platform::HostPathFromWindowsPath(std::string(kInstallDir) + "\\KLRR.EXE", false);
  ASSERT_TRUE(installed);
  std::filesystem::last_write_time(*installed, klapipack::PackageTime());
  // Marked at the same time as the package's: a copy would overwrite the mark.
  std::ofstream(*installed, std::ios::trunc) << "mark";
  // Has to come after the write, which changes the file's time. The temporary stream is closed at
  // the end of its own statement, so no late flush can move the time again.
  std::filesystem::last_write_time(*installed, klapipack::PackageTime());
  auto second = machine.Run(kInstallSwitches);
  ASSERT_EQ(second.word & (SETUP_OK | kErrorBits), SETUP_OK) << second.log;
  // Equal times mean not newer, so a "T" file is left alone and the mark survives.
  EXPECT_EQ(ReadMachineFile(std::string(kInstallDir) + "\\KLRR.EXE"), "mark");
  // Still 1 and not 2: the first run logged the file, and a file already in the install log is not
  // counted again.
  EXPECT_EQ(SharedCount(system + "\\shared.dll"), 1u);
  EXPECT_EQ(SharedCount(system + "\\pmonshim.dll"), 1u);
  EXPECT_EQ(InstallLogEntry(system, "shared.dll"), "S");
}

TEST(FileInstallation, SharedCountsRiseOnceSetToTheirDigitAndNewerFilesAreCopied) {
  PackageFixture machine;
  const std::string system = "C:\\WINDOWS\\SYSTEM";
  // The two files differ in their first letter: S raises the count that is there, while 3 replaces
  // it with 3.
  klapipack::Package package = WithSystemFile("shared.dll", "SCT");
  package.files.push_back({"BASE", "BASE", true, "fixed.dll", "3ET", "", true});
  ASSERT_TRUE(machine.Write(package));
  // Another product installed both before us.
  ASSERT_TRUE(testing::WriteMachineFile(system + "\\shared.dll", "theirs"));
  ASSERT_TRUE(testing::WriteMachineFile(system + "\\fixed.dll", "theirs"));
  // TRUE opens the key for writing and creates it, which is needed because no run has touched this
  // machine yet.
  Registry(HKEY_LOCAL_MACHINE, kSharedDllsKeyPath, TRUE).SetDword((system + "\\shared.dll").c_str(), 2);
  Registry(HKEY_LOCAL_MACHINE, kSharedDllsKeyPath, TRUE).SetDword((system + "\\fixed.dll").c_str(), 7);
  // Their shared.dll is older than the package's, their fixed.dll as old.
  std::filesystem::last_write_time(*platform::HostPathFromWindowsPath(system + "\\shared.dll", false),
                                   klapipack::PackageTime() - std::chrono::hours(48));
  // The same time as the package's is the boundary case: it must not count as older.
  std::filesystem::last_write_time(*platform::HostPathFromWindowsPath(system + "\\fixed.dll", false),
                                   klapipack::PackageTime());

  auto run = machine.Run(kInstallSwitches);
  ASSERT_EQ(run.word & (SETUP_OK | kErrorBits), SETUP_OK) << run.log;
  EXPECT_EQ(SharedCount(system + "\\shared.dll"), 3u);  // raised by one: we had not logged it
  EXPECT_EQ(SharedCount(system + "\\fixed.dll"), 3u);   // set, whatever it was
  // rfind with position 0 matches only at the start, so this asks whether the text begins with
  // "placeholder", as the package's files do.
  EXPECT_EQ(ReadMachineFile(system + "\\shared.dll").rfind("placeholder", 0), 0u);  // the newer one copied
  EXPECT_EQ(ReadMachineFile(system + "\\fixed.dll"), "theirs");  // not newer, "T": kept
  EXPECT_TRUE(Contains(run.log, "Wrote SharedDLL " + system + "\\shared.dll"));

  std::string touch_error;
  // A package file made newer is copied on the next run; the count stays.
  ASSERT_TRUE(klapipack::TouchPackageFile(testing::kPackageDir, "BASE_s\\fixed.dll", true, touch_error));
  // Only fixed.dll has changed in the package, so it alone has a reason to be copied again.
  auto again = machine.Run(kInstallSwitches);
  ASSERT_EQ(again.word & (SETUP_OK | kErrorBits), SETUP_OK) << again.log;
  EXPECT_EQ(ReadMachineFile(system + "\\fixed.dll").rfind("placeholder", 0), 0u);
  // Remains 3, since the first run entered shared.dll in the install log.
  EXPECT_EQ(SharedCount(system + "\\shared.dll"), 3u);
}

TEST(FileInstallation, InkvigilGetsItsSetupLogEntriesAndItsSetupProgramKept) {
  PackageFixture machine;
  klapipack::Package package = klapipack::DefaultPackage();
  package.files.push_back({"BASE", "BASE", false, "common.dll", "SCT", "", true});
  package.files.push_back({"BASE", "BASE", false, "listed.dll", "FCT", "", true});
  ASSERT_TRUE(machine.Write(package));
  // Inkvigil is installed: its marker value, its setup program and its log,
  // which lists listed.dll as its own.
  Registry(HKEY_LOCAL_MACHINE, "Software\\QUARN\\DAReridiv\\Setup", TRUE).SetDword("IVG", 1);
  // CreateDirectoryA makes only the last folder of a path, so each parent is created in turn.
  ASSERT_TRUE(CreateDirectoryA("C:\\Program Files", nullptr));
  ASSERT_TRUE(CreateDirectoryA("C:\\Program Files\\Common Files", nullptr));
  ASSERT_TRUE(CreateDirectoryA("C:\\Program Files\\Common Files\\QUARN", nullptr));
  ASSERT_TRUE(CreateDirectoryA(kInstallDir, nullptr));
  const std::string setupLog = std::string(kInstallDir) + "\\Setup.log";
  // listed.dll is entered under [Setup], while the check below looks under the install folder's
  // section. An entry found there could only have been added by the run.
  ASSERT_TRUE(testing::WriteMachineFile(setupLog, "[Setup]\r\nlisted.dll=F\r\n"));
  ASSERT_TRUE(testing::WriteMachineFile(std::string(kInstallDir) + "\\vigilsetup.exe", "inkvigil's own"));
  // Two days older than the package's program, so the run has a reason to replace it and must
  // first keep the old one.
  std::filesystem::last_write_time(
      *platform::HostPathFromWindowsPath(std::string(kInstallDir) + "\\vigilsetup.exe", false),
      klapipack::PackageTime() - std::chrono::hours(48));

  auto run = machine.Run(kInstallSwitches);
  ASSERT_EQ(run.word & (SETUP_OK | kErrorBits), SETUP_OK) << run.log;
  // Reads Inkvigil's Setup.log, not linkinstall.log, in the section named after the install
  // folder.
  auto entry = [&](const char* key) {
    char value[16] = {};
    GetPrivateProfileStringA(kInstallDir, key, "<none>", value, sizeof value, setupLog.c_str());
    return std::string(value);
  };
  // The "S" follows from the first flag letter, just as in linkinstall.log.
  EXPECT_EQ(entry("common.dll"), "S");
  EXPECT_EQ(entry("listed.dll"), "<none>");  // Inkvigil lists it already
  EXPECT_EQ(entry("KLRR.EXE"), "<none>");    // no "C"
  // The earlier program survives under the extension ex0, while the package's copy takes over its
  // name.
  EXPECT_EQ(ReadMachineFile(std::string(kInstallDir) + "\\vigilsetup.ex0"), "inkvigil's own");
  EXPECT_EQ(ReadMachineFile(std::string(kInstallDir) + "\\vigilsetup.exe").rfind("placeholder", 0), 0u);
}

struct FailureCase {
  const char* name;
  klapipack::Broken broken;
  DWORD bits;          // the error bits the word has
  const char* line;    // a line of the setup log
};

// Each fault has to be found before the copying starts: one bad entry fails the run, and even the
// sound KLRR.EXE is not installed.
TEST(FileInstallation, BrokenPackagesFailWithTheirBitAndCopyNothing) {
  const FailureCase cases[] = {
      {"a missing file", klapipack::Broken::kMissingFile, SETUP_ERR_FILE_MISSING,
       "File missing: C:\\KLSETUP\\BASE_t\\missing.dll"},
      {"a size that is no number", klapipack::Broken::kSizeNotNumber, SETUP_ERR_INTERNAL,
       "Invaid ini file field: Size, Target."},
      {"an empty size", klapipack::Broken::kSizeEmpty, SETUP_ERR_INTERNAL, "Invaid ini file field: Size, Target."},
      {"a size filling the buffer", klapipack::Broken::kSizeTooLong, SETUP_ERR_INTERNAL,
       "Invaid ini file field: Size, Target."},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new machine for each case; otherwise a KLRR.EXE from an earlier run could decide the last
    // check.
    PackageFixture machine;
    klapipack::Package package = klapipack::DefaultPackage();
    package.broken = c.broken;
    ASSERT_TRUE(machine.Write(package));
    auto run = machine.Run(kInstallSwitches);
    // SETUP_OK is part of the mask but not of bits, so this also fails if a broken package reports
    // success.
    EXPECT_EQ(run.word & (SETUP_OK | kErrorBits), c.bits) << run.log;
    EXPECT_TRUE(Contains(run.log, c.line)) << run.log;
    // Passing true maps the path even if the folder was never created. With false the result could
    // be empty, and dereferencing it would be undefined.
    EXPECT_FALSE(std::filesystem::exists(*platform::HostPathFromWindowsPath(kInstallDir, true) / "KLRR.EXE"));
  }
  // A first letter Q drops the entry; the run goes on.
  PackageFixture machine;
  klapipack::Package package = klapipack::DefaultPackage();
  package.broken = klapipack::Broken::kFirstLetter;
  ASSERT_TRUE(machine.Write(package));
  auto run = machine.Run(kInstallSwitches);
  EXPECT_EQ(run.word & (SETUP_OK | kErrorBits), SETUP_OK) << run.log;
  EXPECT_TRUE(Contains(run.log, "Incorrect ini file format: 1st character is not correct."));
  EXPECT_EQ(InstallLogEntry(kInstallDir, "broken.dll"), "<none>");
}

// A key from the package's file list and what should become of it, both on disk and in the two
// logs.
struct KeyCase {
  const char* key;
  bool system;          // in BASE's system list, else its target list
  const char* outside;  // where the file would land if the key were taken as a path; null: nowhere else
  bool installs;
  const char* shown;    // the key as the run names it: in the setup log line that refuses it, else in the
                        // install log (the list's reader drops a key's trailing blanks)
};

// A package whose list keys name paths, or names the path mapping refuses or
// reduces to the folder itself: the source files lie where the joined paths
// lead, so only the refusal keeps them out of the folders around, and none of
// them fails the run as a missing file.
TEST(FileInstallation, ListKeysThatAreNoPlainFileNameAreRefusedAndOnlyThePlainOneInstalls) {
  // Traced for the second row: joined to C:\WINDOWS\SYSTEM, "a" is entered and left again, the
  // next ".." leaves SYSTEM, and the file would land at C:\WINDOWS\twice.ini. Control characters
  // are shown as escapes in the log, so the bell character becomes \x07.
  const KeyCase cases[] = {
      {"..\\up.ini", true, "C:\\WINDOWS\\up.ini", false, "..\\up.ini"},
      {"a\\..\\..\\twice.ini", true, "C:\\WINDOWS\\twice.ini", false, "a\\..\\..\\twice.ini"},
      {"C:drive.ini", true, nullptr, false, "C:drive.ini"},
      {"/slash.ini", true, "C:\\WINDOWS\\SYSTEM\\slash.ini", false, "/slash.ini"},
      {".", true, nullptr, false, "."},
      {"..", true, nullptr, false, ".."},
      {"...", true, nullptr, false, "..."},
      {". .", true, nullptr, false, ". ."},
      {"..\\beside.txt", false, "C:\\Program Files\\Common Files\\QUARN\\beside.txt", false, "..\\beside.txt"},
      {"bell\a.ini", true, nullptr, false, "bell\\x07.ini"},
      {"tab\tand\x1f.ini", true, nullptr, false, "tab\\x09and\\x1F.ini"},
      {"star*.ini", true, nullptr, false, "star*.ini"},
      {"what?.ini", true, nullptr, false, "what?.ini"},
      {"less<more>.ini", true, nullptr, false, "less<more>.ini"},
      {"quote\".ini", true, nullptr, false, "quote\".ini"},
      {"pipe|.ini", true, nullptr, false, "pipe|.ini"},
      {"plain.ini", true, nullptr, true, "plain.ini"},
      // Trailing dots and blanks go as the path mapping drops them.
      {"dot.ini.", true, nullptr, true, "dot.ini."},
      {"blank.ini ", true, nullptr, true, "blank.ini"},
  };
  PackageFixture machine;
  klapipack::Package package = klapipack::DefaultPackage();
  for (const KeyCase& c : cases) {
    // The last member is false, unlike in the other tests; the loop further down writes the source
    // files itself.
    klapipack::PackageFile file{"BASE", "BASE", c.system, c.key, "FET", "", false};
    package.files.push_back(file);
  }
  ASSERT_TRUE(machine.Write(package));
  // Each source file lies where the machine's path mapping takes its key
  // joined to its list's folder.
  for (const char* list : {"\\BASE_s", "\\BASE_t"})
    CreateDirectoryA((testing::kPackageDir + std::string(list)).c_str(), nullptr);
  for (const KeyCase& c : cases) {
    // The other refused keys get no source file. If one were accepted, the run would fail with a
    // missing file, so the SETUP_OK below covers them as well.
    if (c.outside || c.installs) {
      const std::string source = std::string(testing::kPackageDir) + (c.system ? "\\BASE_s\\" : "\\BASE_t\\") + c.key;
      ASSERT_TRUE(testing::WriteMachineFile(source, c.installs ? "placeholder" : "from the package")) << source;
    }
  }
  const std::string system = "C:\\WINDOWS\\SYSTEM";
  auto run = machine.Run(kInstallSwitches);
  ASSERT_EQ(run.word & (SETUP_OK | kErrorBits), SETUP_OK) << run.log;
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string folder = c.system ? system : kInstallDir;
    // Looks the entry up by shown and not by key, because the list's reader has already dropped
    // the trailing blank of "blank.ini ".
    EXPECT_EQ(InstallLogEntry(folder, c.shown), c.installs ? "F" : "<none>");
    const std::string refusal = std::string("Incorrect ini file format: file name is not a plain name: ") + c.shown;
    EXPECT_EQ(Contains(run.log, refusal + "\r\n"), !c.installs) << run.log;
    if (c.outside) {
      // No host path means that no file exists at the place the key would have led to.
      EXPECT_FALSE(platform::HostPathFromWindowsPath(c.outside, false));
    }
    if (c.installs) {
      // Read through the raw key: the path mapping drops the trailing dot or blank here just as it
      // did when the file was installed.
      EXPECT_EQ(ReadMachineFile(folder + "\\" + c.key).rfind("placeholder", 0), 0u);
    }
  }
}

// A Windows version, the drive that runs short and the outcome. The message differs by version: NT
// 4.0 reports the target disk and NT 3.51 the system disk, though drive C: is the short one in
// both.
struct SpaceCase {
  platform::WindowsVersion version;
  const char* drive;      // the drive whose free space is set low
  DWORD bits;
  const char* line;
};

TEST(DiskSpace, EachDiskIsCheckedExceptOnTheFirstWindows95) {
  const SpaceCase cases[] = {
      {platform::WindowsVersion::kNt4, "c", SETUP_ERR_DISK_SPACE, "Target disk space is not enough."},
      {platform::WindowsVersion::kNt351, "c", SETUP_ERR_DISK_SPACE, "System disk space is not enough."},
      {platform::WindowsVersion::k95, "c", SETUP_OK, "linkinstall logging started."},  // build 950: no check
  };
  for (const SpaceCase& c : cases) {
    PackageFixture machine(c.version);
    ASSERT_TRUE(machine.Write());
    // 100 bytes is too little for the package, so the Windows 95 case can succeed only because no
    // check is made.
    ASSERT_TRUE(platform::SetMachineDriveFreeBytes(c.drive[0], 100));
    auto run = machine.Run(c.version == platform::WindowsVersion::k95 ? "/Act=In /KLP=A:On /RepLF=N /AN=\"Demo\""
                                                                     : kInstallSwitches);
    EXPECT_EQ(run.word & (SETUP_OK | kErrorBits), c.bits) << run.log;
    EXPECT_TRUE(Contains(run.log, c.line)) << run.log;
  }
}

TEST(FilesInUse, FailWithoutForceWaitForTheRestartWithItAndNeedAnAdministrator) {
  struct Case {
    const char* force;
    bool admin;
    DWORD bits;  // of SETUP_OK, the errors and the restart bits
  };
  const Case cases[] = {
      {"N", true, SETUP_ERR_FILES},
      {"Y", true, SETUP_OK | SETUP_RESTART_FILES | SETUP_RESTART},
      {"Y", false, SETUP_ERR_FILES | SETUP_ERR_ADMIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("/Force=") + c.force + (c.admin ? " administrator" : " user"));
    PackageFixture machine(platform::WindowsVersion::kNt4, c.admin);
    ASSERT_TRUE(machine.Write());
    // Nothing is in use yet, so this run succeeds for the plain user as well. Administrator rights
    // matter only once a replacement has to wait for the restart.
    auto first = machine.Run(kInstallSwitches);
    ASSERT_EQ(first.word & SETUP_OK, SETUP_OK) << first.log;
    std::string touch_error;
    // Makes the package's file newer than the installed one. Without this the next run would have
    // no reason to replace iplink.DLL and would never meet the open handle.
    ASSERT_TRUE(klapipack::TouchPackageFile(testing::kPackageDir, "IP_t\\iplink.DLL", true, touch_error));
    const std::string installed = std::string(kInstallDir) + "\\iplink.DLL";
    // Declared outside the block so that the result outlives holder, which has to be released
    // before the restart replaces the file.
    DWORD word;
    std::string log;
    {
      // Share mode 0 keeps every other open out, so the run cannot overwrite the file while holder
      // lives.
      OwnedHandle holder(CreateFileA(installed.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                     nullptr));
      ASSERT_TRUE(holder.valid());
      auto run = machine.Run(std::string(kInstallSwitches) + " /Force=" + c.force);
      word = run.word;
      log = run.log;
    }
    EXPECT_EQ(word & (SETUP_OK | kErrorBits | SETUP_RESTART | SETUP_RESTART_FILES), c.bits) << log;
    if (c.bits & SETUP_RESTART_FILES) {
      // The old file is still in place: it has the original package time, and the newer one waits
      // for the restart.
      EXPECT_EQ(TimeOf(installed), klapipack::PackageTime());
      // The machine tool plays the restart, which carries out the replacement the run left
      // pending.
      ASSERT_EQ(platform::testing::RunProgram(platform::testing::ToolBuildPath("machine"), {"restart"}).exit_code, 0);
      EXPECT_GT(TimeOf(installed), klapipack::PackageTime());  // the newer file is in place
    }
  }
}

TEST(FileInstallation, EveryoneGetsReadAndExecuteOnlyOnTheFolderTheLogAndTheFiles) {
  PackageFixture machine;
  ASSERT_TRUE(machine.Write());
  auto run = machine.Run(kInstallSwitches);
  ASSERT_EQ(run.word & (SETUP_OK | kErrorBits), SETUP_OK) << run.log;
  // The log is included for a reason: on NT, DeleteLoggedFile refuses an install log that other
  // users may change, so a writable one would block the later removal.
  for (const std::string& path : {std::string(kInstallDir), std::string(kInstallDir) + "\\linkinstall.log",
                                 std::string(kInstallDir) + "\\wardexnt.exe", std::string(kInstallDir) + "\\KLRR.EXE"}) {
    EXPECT_FALSE(platform::security::WritableByNonAdministrators(path)) << path;
  }
}

}  // namespace
}  // namespace linkinstall
