/*
 * Copies package files over installed ones and follows the two outcomes: replaced at once, or left
 * for the restart through a temporary copy beside the destination. The name tests fix how that
 * temporary is chosen, and the copy tests then rely on the names. A restart is played by
 * RunPendingFileMoves, so the tests look at the folder before and after it. CopyPackageFile
 * answers 0 for a finished copy and 1 for one that waits for the restart.
 */
#include <gtest/gtest.h>

#include <string>

#include "fileops/file_states.h"
#include "fileops/package_copy.h"
#include "fileops/restart_names.h"
#include "internal/owned_handle.h"
#include "logs/setup_log.h"
#include "platform/file_system.h"
#include "platform/find_files.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/system_info.h"
#include "platform/testing/child_process.h"
#include "setup/os_code.h"
#include "setup/setup_state.h"
#include "tests/log_reading.h"
#include "tests/package_fixture.h"

namespace linkinstall {
namespace {

// A package in C:\Pkg and an installation in C:\X with an old PORT.DLL.
struct CopyFixture {
  // Declared first, so the machine root exists before the log is opened in it and outlives the log
  // on destruction.
  platform::testing::ScopedMachineRoot root;
  SetupLog log;
  SetupState state;
  CopyFixture() {
    CreateDirectoryA("C:\\Pkg", nullptr);
    CreateDirectoryA("C:\\X", nullptr);
    EXPECT_TRUE(testing::WriteMachineFile("C:\\Pkg\\PORT.DLL", "new"));
    EXPECT_TRUE(testing::WriteMachineFile("C:\\X\\PORT.DLL", "old"));
    log.Open("C:\\setup.log");
  }
  std::string Logged() const { return testing::ReadMachineFile("C:\\setup.log"); }
};

TEST(RestartNames, LastLetterMovesAndWraps) {
  const struct {
    const char* path;
    const char* forward;
  } cases[] = {{"C:\\X\\PORT.DLL", "C:\\X\\PORT.DLM"}, {"a.z", "a.a"}, {"A.Z", "A.A"}, {"a.1", "a.1"}, {"", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(ShiftLastLetter(c.path), c.forward) << c.path;
    if (std::string(c.path) != c.forward) {
      EXPECT_EQ(ShiftLastLetterBack(c.forward), c.path) << c.path;
    }
  }
}

// An existing file with the shifted name, or a name without a final letter,
// never becomes the temporary copy.
TEST(RestartNames, TemporaryNameNeverTakesAnotherFile) {
  platform::testing::ScopedMachineRoot root;
  CreateDirectoryA("C:\\X", nullptr);
  ASSERT_TRUE(testing::WriteMachineFile("C:\\X\\PORT.DLL", "in use"));
  // Each file created below takes the name just offered, which pushes the next call one step on:
  // PORT.DLM, then PORT.DLL.~01, then PORT.DLL.~02.
  EXPECT_EQ(RestartTemporaryName("C:\\X\\PORT.DLL"), "C:\\X\\PORT.DLM");
  ASSERT_TRUE(testing::WriteMachineFile("C:\\X\\PORT.DLM", "someone else's"));
  EXPECT_EQ(RestartTemporaryName("C:\\X\\PORT.DLL"), "C:\\X\\PORT.DLL.~01");
  ASSERT_TRUE(testing::WriteMachineFile("C:\\X\\PORT.DLL.~01", "leftover"));
  EXPECT_EQ(RestartTemporaryName("C:\\X\\PORT.DLL"), "C:\\X\\PORT.DLL.~02");
  // The final 1 has no next letter, so the shifted name would be the file itself, and the numbered
  // form is used at once.
  ASSERT_TRUE(testing::WriteMachineFile("C:\\X\\DATA.001", "x"));
  EXPECT_EQ(RestartTemporaryName("C:\\X\\DATA.001"), "C:\\X\\DATA.001.~01");
}

TEST(CopyPackageFile, FreeFileIsCopiedWithItsTime) {
  CopyFixture f;
  EXPECT_EQ(CopyPackageFile("C:\\Pkg", "PORT.DLL", "C:\\X", "PORT.DLL", FALSE, f.log, f.state, kOsNt4), 0);
  EXPECT_EQ(testing::ReadMachineFile("C:\\X\\PORT.DLL"), "new");
  EXPECT_EQ(CompareFileTimes("C:\\Pkg\\PORT.DLL", "C:\\X\\PORT.DLL"), 1);
  EXPECT_TRUE(testing::Contains(f.Logged(), "Going to copy\n\tC:\\Pkg\\PORT.DLL\n\tto\n\tC:\\X\\PORT.DLL\r\n\tFile copy succeed.\r\n"));
  // Nothing but the file is left in the folder.
  WIN32_FIND_DATAA found = {};
  HANDLE search = FindFirstFileA("C:\\X\\*", &found);
  int files = 0;
  if (search != INVALID_HANDLE_VALUE) {
    do {
      // The search also returns "." and "..", which are directories and must not be counted.
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) ++files;
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  EXPECT_EQ(files, 1);
  // A missing package file is the error block and 2, the installed file kept.
  EXPECT_EQ(CopyPackageFile("C:\\Pkg", "NONE.DLL", "C:\\X", "PORT.DLL", FALSE, f.log, f.state, kOsNt4), 2);
  EXPECT_TRUE(testing::Contains(f.Logged(), "File Copy Error!!!\nError Code Is: 2\nCould not copy file\nC:\\Pkg\\NONE.DLL\nto\nC:\\X\\PORT.DLL\n"));
  EXPECT_EQ(testing::ReadMachineFile("C:\\X\\PORT.DLL"), "new");
}

TEST(CopyPackageFile, FileInUseIsReplacedAtRestartOnNt) {
  CopyFixture f;
  {
    // Share mode 0 keeps others from opening the file while the handle lives. The block ends
    // before the restart is played, so the pending moves find the file free.
    OwnedHandle holder(CreateFileA("C:\\X\\PORT.DLL", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(holder.valid());
    EXPECT_EQ(CopyPackageFile("C:\\Pkg", "PORT.DLL", "C:\\X", "PORT.DLL", FALSE, f.log, f.state, kOsNt4), 1);
  }
  EXPECT_TRUE(testing::Contains(f.Logged(), "\tFile is locked.\r\n\tC:\\X\\PORT.DLL\r\n\tMoveFileEx() succeed.\r\n"));
  EXPECT_EQ(testing::ReadMachineFile("C:\\X\\PORT.DLL"), "old");
  EXPECT_EQ(testing::ReadMachineFile("C:\\X\\PORT.DLM"), "new");
  // Two operations: the old file's deletion and the temporary's move into its place.
  EXPECT_EQ(platform::RunPendingFileMoves(), 2);
  EXPECT_EQ(testing::ReadMachineFile("C:\\X\\PORT.DLL"), "new");
  EXPECT_EQ(GetFileAttributesA("C:\\X\\PORT.DLM"), INVALID_FILE_ATTRIBUTES);
}

TEST(CopyPackageFile, ForcedRestartOnWindows98GoesThroughWininit) {
  CopyFixture f;
  // Set after the fixture, whose machine root must exist first.
  ASSERT_TRUE(platform::SetMachineWindowsVersion(*platform::ParseWindowsVersion("98")));
  // With the shifted name taken by a foreign file, the copy has to fall back to PORT.DLL.~01 and
  // leave this one alone.
  ASSERT_TRUE(testing::WriteMachineFile("C:\\X\\PORT.DLM", "not ours"));
  // Nobody holds the file here; the TRUE alone sends the copy down the restart path.
  EXPECT_EQ(CopyPackageFile("C:\\Pkg", "PORT.DLL", "C:\\X", "PORT.DLL", TRUE, f.log, f.state, kOsWindows98), 1);
  EXPECT_FALSE(f.state.errors.internal);
  EXPECT_TRUE(testing::Contains(f.Logged(), "\tFile is locked.\r\n"));
  EXPECT_TRUE(testing::Contains(f.Logged(), "\tAdded entry to wininit.ini.\r\n"));
  EXPECT_EQ(testing::ReadMachineFile("C:\\X\\PORT.DLM"), "not ours");
  char value[64] = {};
  // In [Rename] the key is the destination and the value the file that will replace it.
  GetPrivateProfileStringA("Rename", "C:\\X\\PORT.DLL", "", value, sizeof value, WininitPath().c_str());
  EXPECT_STREQ(value, "C:\\X\\PORT.DLL.~01");  // the short form of the temporary copy
  EXPECT_GE(platform::RunPendingFileMoves(), 1);
  EXPECT_EQ(testing::ReadMachineFile("C:\\X\\PORT.DLL"), "new");
  EXPECT_EQ(testing::ReadMachineFile("C:\\X\\PORT.DLM"), "not ours");
}

TEST(DeleteOnReboot, Windows95KeepsEveryNulEntry) {
  CopyFixture f;
  ASSERT_TRUE(platform::SetMachineWindowsVersion(*platform::ParseWindowsVersion("95")));
  // An entry from elsewhere, which must survive both additions.
  ASSERT_TRUE(testing::WriteMachineFile(WininitPath(), "[Rename]\r\nC:\\A.DLL=C:\\A.DLM\r\n"));
  ASSERT_TRUE(testing::WriteMachineFile("C:\\X\\B.DLL", "b"));
  EXPECT_TRUE(DeleteOnReboot("C:\\X\\PORT.DLL", f.log, f.state, kOsWindows95));
  // Both deletions use the key NUL. An ordinary profile write would replace the first NUL line
  // with the second, so each has to be added as a line of its own.
  EXPECT_TRUE(DeleteOnReboot("C:\\X\\B.DLL", f.log, f.state, kOsWindows95));
  char section[512] = {};
  const DWORD length = GetPrivateProfileSectionA("Rename", section, sizeof section, WininitPath().c_str());
  // The length is given because the text holds NULs: 18 + 18 + 15 = 51 characters, each entry
  // counted with its terminator.
  EXPECT_EQ(std::string(section, length),
            std::string("C:\\A.DLL=C:\\A.DLM\0NUL=C:\\X\\PORT.DLL\0NUL=C:\\X\\B.DLL\0", 51));
}

}  // namespace
}  // namespace linkinstall
