/*
 * Runs the removal code against a scratch machine with its own drive C: and registry. Most tests
 * build a RemovalFixture and pass its log and state to DeleteInstalledFile, or to DeleteLoggedFile
 * together with an InstallLogReader that has already read an install log written as ini text. They
 * then compare the return code, the files left on disk, the SharedDLLs counts and the setup log's
 * text. Here 0 means nothing is outstanding, 1 that a file waits for the restart, and 2 that an
 * entry or the whole log was refused. The language monitor and path tests call their helpers
 * directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/registry/registry.h"
#include "fileops/installed_file_removal.h"
#include "internal/owned_handle.h"
#include "logs/delete_logged_file.h"
#include "logs/install_log_reader.h"
#include "logs/setup_log.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/system_info.h"
#include "platform/testing/child_process.h"
#include "setup/os_code.h"
#include "setup/setup_state.h"
#include "tests/log_reading.h"

namespace linkinstall {
namespace {

constexpr const char* kSharedDlls = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

bool Exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

struct RemovalFixture {
  // Must stay the first member: members are built in order and destroyed in reverse, so the
  // scratch machine exists before the log is opened on its drive C: and outlives it.
  platform::testing::ScopedMachineRoot root;
  SetupLog log;
  SetupState state;
  RemovalFixture() {
    // The machine's version is separate from the OS code given to each call. The NT refusal test
    // passes kOsNt4 while the machine still says 98.
    platform::SetMachineWindowsVersion(*platform::ParseWindowsVersion("98"));
    CreateDirectoryA("C:\\Quarn", nullptr);
    CreateDirectoryA("C:\\Other", nullptr);
    for (const char* file : {"C:\\Quarn\\a.dll", "C:\\Quarn\\b.dll", "C:\\Quarn\\c.dll", "C:\\Quarn\\d.dll",
                             "C:\\Quarn\\e.dll", "C:\\Other\\x.dll"}) {
      // EXPECT rather than ASSERT, because a fatal assertion returns from the function and does
      // not compile in a constructor.
      EXPECT_TRUE(testing::WriteMachineFile(file, "x"));
    }
    log.Open("C:\\setup.log");
  }
  std::string Logged() const { return testing::ReadMachineFile("C:\\setup.log"); }
};

TEST(SharedFiles, CountsDecideWhetherTheFileGoes) {
  RemovalFixture f;
  {
    Registry key(HKEY_LOCAL_MACHINE, kSharedDlls, TRUE);
    key.SetDword("C:\\Quarn\\a.dll", 3);
    key.SetDword("C:\\Quarn\\b.dll", 1);
  }
  // a.dll drops from 3 to 2 and stays, while b.dll drops from 1 to 0 and is deleted. All four
  // calls return 0, so keeping a shared file or finding none.dll already absent is no failure.
  EXPECT_EQ(DeleteInstalledFile("C:\\Quarn\\a.dll", TRUE, f.log, f.state, kOsWindows98), 0);
  EXPECT_EQ(DeleteInstalledFile("C:\\Quarn\\b.dll", TRUE, f.log, f.state, kOsWindows98), 0);
  EXPECT_EQ(DeleteInstalledFile("C:\\Quarn\\c.dll", TRUE, f.log, f.state, kOsWindows98), 0);
  EXPECT_EQ(DeleteInstalledFile("C:\\Quarn\\none.dll", FALSE, f.log, f.state, kOsWindows98), 0);
  EXPECT_TRUE(Exists("C:\\Quarn\\a.dll"));
  EXPECT_FALSE(Exists("C:\\Quarn\\b.dll"));
  EXPECT_TRUE(Exists("C:\\Quarn\\c.dll"));  // no count: still in use by someone
  Registry key(HKEY_LOCAL_MACHINE, kSharedDlls);
  EXPECT_EQ(key.GetDword("C:\\Quarn\\a.dll", 0), 2u);
  // The value itself is removed at zero, not left behind holding 0.
  EXPECT_FALSE(key.IsDword("C:\\Quarn\\b.dll"));
  // Compares the whole log, which also proves that none.dll wrote no line.
  EXPECT_EQ(f.Logged(),
            "C:\\Quarn\\a.dll: RefCount is more than 1.\r\n"
            "C:\\Quarn\\b.dll: RefCount got 0.\r\n"
            "C:\\Quarn\\b.dll: Going to call DeleteFile().\r\n"
            "C:\\Quarn\\b.dll: DeleteFile() succeed.\r\n"
            "C:\\Quarn\\c.dll: RefCount is more than 1.\r\n");
}

// A shared file's last count goes after the file: a removal killed in
// between leaves the file gone and the count at one, which the re-run
// releases; a higher count belongs to other users and stays.
TEST(SharedFiles, AMissingFileReleasesOnlyItsLastCount) {
  const struct {
    const char* file;
    DWORD count;  // 0: no count
    bool count_left;
  } cases[] = {
      {"C:\\Quarn\\gone1.dll", 1, false},
      {"C:\\Quarn\\gone3.dll", 3, true},
      {"C:\\Quarn\\gone.dll", 0, false},
  };
  RemovalFixture f;
  for (const auto& c : cases) {
    // A zero count writes no value at all, so gone.dll is tested as a file that was never counted.
    if (c.count) Registry(HKEY_LOCAL_MACHINE, kSharedDlls, TRUE).SetDword(c.file, c.count);
    EXPECT_EQ(DeleteInstalledFile(c.file, TRUE, f.log, f.state, kOsWindows98), 0) << c.file;
    const Registry key(HKEY_LOCAL_MACHINE, kSharedDlls);
    EXPECT_EQ(key.IsDword(c.file), c.count_left) << c.file;
    if (c.count_left) {
      // The count must still be 3, not 2: with the file missing, only a count of exactly one is
      // released.
      EXPECT_EQ(key.GetDword(c.file, 0), c.count) << c.file;
    }
  }
  EXPECT_EQ(f.Logged(), "");
}

TEST(SharedFiles, AFileInUseIsDeletedAtRestart) {
  RemovalFixture f;
  // Share mode 0 denies every other open, so deletion fails while holder lives and the removal has
  // to fall back to wininit.ini.
  OwnedHandle holder(CreateFileA("C:\\Quarn\\d.dll", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(holder.valid());
  EXPECT_EQ(DeleteInstalledFile("C:\\Quarn\\d.dll", FALSE, f.log, f.state, kOsWindows98), 1);
  EXPECT_NE(f.Logged().find("C:\\Quarn\\d.dll: Going to call DeleteOnReboot()\r\n\tAdded entry to wininit.ini."),
            std::string::npos);
}

// One log: files of the installation, one listed again by the sub log, and
// entries that point outside the installation through a "D" section, "..",
// or a section naming itself.
TEST(DeleteLoggedFile, DeletesOnlyInsideTheInstallation) {
  RemovalFixture f;
  ASSERT_TRUE(testing::WriteMachineFile("C:\\Quarn\\linkinstall.log",
                                        "[Files]\r\nC:\\Quarn=D\r\nC:\\Other=D\r\nC:\\Quarn\\..\\Other=D\r\n"
                                        "[C:\\Quarn]\r\na.dll=F\r\ne.dll=F\r\nC:\\Quarn=D\r\n"
                                        "[C:\\Other]\r\nx.dll=F\r\n"
                                        "[C:\\Quarn\\..\\Other]\r\nx.dll=F\r\n"
                                        "[Setup]\r\nlinkinstall.log=F\r\n"));
  ASSERT_TRUE(testing::WriteMachineFile("C:\\Quarn\\sub.log", "[C:\\Quarn]\r\ne.dll=F\r\n"));
  InstallLogReader reader("C:\\Quarn\\linkinstall.log");
  ASSERT_TRUE(reader.Read());
  // The result is 2 even though a.dll is deleted: a refused entry does not stop the others. e.dll
  // stays because sub.log lists it too, and linkinstall.log goes through its entry under [Setup].
  EXPECT_EQ(DeleteLoggedFile(reader, "C:\\Quarn\\sub.log", f.log, f.state, kOsWindows98), 2);
  EXPECT_FALSE(Exists("C:\\Quarn\\a.dll"));
  EXPECT_TRUE(Exists("C:\\Quarn\\e.dll"));
  EXPECT_TRUE(Exists("C:\\Other\\x.dll"));
  EXPECT_FALSE(Exists("C:\\Quarn\\linkinstall.log"));
  const std::string logged = f.Logged();
  EXPECT_NE(logged.find("DeleteLoggedFile: Exists in SubLogFile.\r\n"), std::string::npos);
  EXPECT_NE(logged.find("DeleteLoggedFile: Outside the installation: C:\\Other\\x.dll\r\n"), std::string::npos);
  // The refused path is logged as the section spells it, with its ".." unresolved.
  EXPECT_NE(logged.find("DeleteLoggedFile: Outside the installation: C:\\Quarn\\..\\Other\\x.dll\r\n"),
            std::string::npos);
  // A second run over the same log skips what is gone and deletes nothing more.
  EXPECT_EQ(DeleteLoggedFile(reader, "C:\\Quarn\\sub.log", f.log, f.state, kOsWindows98), 2);
  EXPECT_TRUE(Exists("C:\\Quarn\\e.dll"));
}

// The log lists itself, here first: it is deleted after every other file, so
// that a removal killed part way still has the list when run again.
TEST(DeleteLoggedFile, TheLogGoesAfterTheFilesItLists) {
  RemovalFixture f;
  ASSERT_TRUE(testing::WriteMachineFile("C:\\Quarn\\linkinstall.log",
                                        "[Files]\r\nC:\\Quarn=D\r\n"
                                        "[C:\\Quarn]\r\nlinkinstall.log=F\r\na.dll=F\r\nb.dll=F\r\n"));
  InstallLogReader reader("C:\\Quarn\\linkinstall.log");
  ASSERT_TRUE(reader.Read());
  EXPECT_EQ(DeleteLoggedFile(reader, "", f.log, f.state, kOsWindows98), 0);
  for (const char* file : {"C:\\Quarn\\linkinstall.log", "C:\\Quarn\\a.dll", "C:\\Quarn\\b.dll"}) {
    EXPECT_FALSE(Exists(file)) << file;
  }
  const std::string logged = f.Logged();
  const size_t log_deleted = logged.find("C:\\Quarn\\linkinstall.log: Going to call DeleteFile().");
  // This check has to be fatal: npos is the largest size_t, so a missing line would pass the
  // EXPECT_GT below.
  ASSERT_NE(log_deleted, std::string::npos) << logged;
  EXPECT_GT(log_deleted, logged.find("C:\\Quarn\\b.dll: DeleteFile() succeed.")) << logged;
}

// Names the file system reads as nothing ("...", " ", ". .": trailing dots
// and spaces go) must not count as a folder that a following ".." leaves.
TEST(DeleteLoggedFile, NamesOfOnlyDotsAndSpacesDoNotHideAClimbOut) {
  // In the first section "..." vanishes, so ".." leaves Quarn and the path becomes C:\Other, where
  // x.dll really exists. Counting "..." as a folder would give C:\Quarn\Other, which looks like
  // part of the installation.
  for (const char* section : {"C:\\Quarn\\...\\..\\Other", "C:\\Quarn\\ \\..\\Other",
                              "C:\\Quarn\\. .\\..\\Other", "C:\\Quarn\\.. \\..\\Other",
                              "C:/Quarn/.../../Other"}) {
    RemovalFixture f;
    ASSERT_TRUE(testing::WriteMachineFile("C:\\Quarn\\linkinstall.log",
                                          std::string("[Files]\r\n") + section + "=D\r\n[" + section +
                                              "]\r\nx.dll=F\r\n"));
    InstallLogReader reader("C:\\Quarn\\linkinstall.log");
    ASSERT_TRUE(reader.Read());
    // Proves the entry was read, so the 2 below comes from refusing it and not from an empty list.
    ASSERT_EQ(reader.files().size(), 1u) << section;
    EXPECT_EQ(DeleteLoggedFile(reader, "", f.log, f.state, kOsWindows98), 2) << section;
    EXPECT_TRUE(Exists("C:\\Other\\x.dll")) << section;
  }
}

TEST(DeleteLoggedFile, ALogOtherUsersMayChangeIsRefusedOnNt) {
  RemovalFixture f;
  ASSERT_TRUE(testing::WriteMachineFile("C:\\Quarn\\linkinstall.log", "[Files]\r\nC:\\Quarn=D\r\n[C:\\Quarn]\r\na.dll=F\r\n"));
  InstallLogReader reader("C:\\Quarn\\linkinstall.log");
  ASSERT_TRUE(reader.Read());
  // The whole log is refused before its first entry is tried, which is why a.dll survives and the
  // setup log holds a single line.
  EXPECT_EQ(DeleteLoggedFile(reader, "", f.log, f.state, kOsNt4), 2);
  EXPECT_TRUE(f.state.errors.internal);
  EXPECT_TRUE(Exists("C:\\Quarn\\a.dll"));
  EXPECT_EQ(f.Logged(), "DeleteLoggedFile: The install log may be changed by other users.\r\n");
  InstallLogReader empty("C:\\Quarn\\none.log");
  empty.Read();
  // With nothing listed the result is 0 even for kOsNt4, although the same state already went
  // through a refusal.
  EXPECT_EQ(DeleteLoggedFile(empty, "", f.log, f.state, kOsNt4), 0);
}

TEST(LanguageMonitor, InUseOnlyOnWindows2000) {
  platform::testing::ScopedMachineRoot root;
  EXPECT_FALSE(IsW2kLanguageMonitorInUse("C:\\WINNT\\system32\\langmon2.dll", kOsWindows2000));
  {
    Registry monitor(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\control\\Print\\Monitors\\Quarn LM", TRUE);
    // Driver holds a bare file name, so the match is on the last part of the path and ignores
    // case.
    monitor.SetString("Driver", "LANGMON2.DLL");
  }
  EXPECT_TRUE(IsW2kLanguageMonitorInUse("C:\\WINNT\\system32\\langmon2.dll", kOsWindows2000));
  EXPECT_TRUE(IsW2kLanguageMonitorInUse("C:\\WINNT\\system32\\LangMon2.Dll", kOsWindows2000));
  EXPECT_FALSE(IsW2kLanguageMonitorInUse("C:\\WINNT\\system32\\langmon2.dll", kOsNt4));
  // The whole name has to match: langmon.dll is not taken for LANGMON2.DLL.
  EXPECT_FALSE(IsW2kLanguageMonitorInUse("C:\\WINNT\\system32\\langmon.dll", kOsWindows2000));
}

TEST(CanonicalPath, ResolvesDotsAndRefusesClimbingOut) {
  const struct {
    const char* path;
    const char* canonical;  // nullptr: refused
  } cases[] = {
      {"C:\\Quarn\\a.dll", "C:\\Quarn\\a.dll"}, {"C:/Quarn/./a.dll", "C:\\Quarn\\a.dll"},
      {"C:\\Quarn\\..\\Other\\x", "C:\\Other\\x"}, {"C:\\..\\x", nullptr},
      {"Quarn\\a.dll", nullptr}, {"\\\\server\\share\\a", nullptr}, {"C:\\", "C:\\"},
      // As the file system reads names: trailing dots and spaces go, and a
      // name left empty is no folder.
      {"C:\\Quarn\\...\\..\\x", "C:\\x"}, {"C:\\Quarn. \\a.dll.", "C:\\Quarn\\a.dll"},
      {"C:\\Quarn\\ \\..\\..\\x", nullptr},
  };
  for (const auto& c : cases) {
    const auto canonical = CanonicalPath(c.path);
    EXPECT_EQ(canonical.has_value(), c.canonical != nullptr) << c.path;
    // A mismatch above does not end the test, so both sides are checked before either is
    // dereferenced.
    if (canonical && c.canonical) {
      EXPECT_EQ(*canonical, c.canonical) << c.path;
    }
  }
}

}  // namespace
}  // namespace linkinstall
