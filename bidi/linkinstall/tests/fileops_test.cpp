/*
 * Checks the file helpers of the setup library: version and file time comparison, open states,
 * folder creation and the system drive. Tests that touch the machine first set up a
 * ScopedMachineRoot, and the Windows paths they use are resolved under it. The comparison helpers
 * answer with small codes whose meaning the case tables pin down. Folder creation is judged by its
 * return value, the internal error flag in SetupState and the text left in the setup log.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "fileops/directories.h"
#include "fileops/file_states.h"
#include "fileops/versions.h"
#include "internal/owned_handle.h"
#include "logs/setup_log.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/path_mapping.h"
#include "platform/testing/child_process.h"
#include "setup/setup_state.h"
#include "tests/log_reading.h"

namespace linkinstall {
namespace {

// A one-byte file whose last write lies `seconds` after a fixed moment.
void WriteFileWithTime(const std::string& path, int seconds) {
  {
    // The inner block closes this handle before the time is set below, so neither the write nor
    // the close can put a later time over it.
    OwnedHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                 nullptr));
    ASSERT_TRUE(file.valid()) << path;
    DWORD written = 0;
    WriteFile(file.get(), "x", 1, &written, nullptr);
  }
  const auto host = platform::HostPathFromWindowsPath(path, false);
  ASSERT_TRUE(host.has_value());
  std::filesystem::last_write_time(*host, std::filesystem::file_time_type(std::chrono::seconds(1000000 + seconds)));
}

TEST(Versions, ComparedByCharacters) {
  // Result 0 means the first is greater, 1 equal, 2 the second greater, 3 that one of them is no
  // version. With 1.10 against 1.9 the third characters decide, 1 being below 9, so 1.9 is the
  // greater. A longer string beats its own prefix, as 1.050 beats 1.05.
  const struct {
    const char* a;
    const char* b;
    int result;
  } cases[] = {
      {"1.10", "1.9", 2},   {"1.9", "1.10", 0},  {"1.05", "1.05", 1}, {"1.050", "1.05", 0},
      {"1.05", "1.050", 2}, {"2.00", "1.99", 0}, {"1.99", "2.0", 2},  {"1.", "1.05", 3},
      {"10.1", "1.05", 3},  {"1.05", "1.0a", 3}, {"", "1.05", 3},     {"1,05", "1.05", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(CompareVersions(c.a, c.b), c.result) << c.a << " " << c.b;
  EXPECT_TRUE(IsVersionString("0.0"));
  EXPECT_FALSE(IsVersionString("1."));
  EXPECT_FALSE(IsVersionString("1.2.3"));
}

TEST(FileStates, TimesAndOpenStates) {
  platform::testing::ScopedMachineRoot root;
  ASSERT_TRUE(CreateDirectoryA("C:\\X", nullptr));
  WriteFileWithTime("C:\\X\\old", 100);
  WriteFileWithTime("C:\\X\\new", 200);
  WriteFileWithTime("C:\\X\\same", 200);
  // Result 0 means the first file is newer, 1 the same time, 2 the second is newer, 3 only the
  // first is missing, 4 only the second, 5 both.
  const struct {
    const char* first;
    const char* second;
    int result;
  } cases[] = {
      {"C:\\X\\new", "C:\\X\\old", 0}, {"C:\\X\\new", "C:\\X\\same", 1}, {"C:\\X\\old", "C:\\X\\new", 2},
      {"C:\\X\\none", "C:\\X\\old", 3}, {"C:\\X\\old", "C:\\X\\none", 4}, {"C:\\X\\none", "C:\\Y\\none", 5},
  };
  for (const auto& c : cases) EXPECT_EQ(CompareFileTimes(c.first, c.second), c.result) << c.first << " " << c.second;

  EXPECT_EQ(GetFileOpenState("C:\\X\\old"), 0);
  EXPECT_EQ(GetFileOpenState("C:\\X\\none"), 1);
  // C:\Y was never created: a missing folder gives 3, while a missing file in an existing folder
  // gives 1.
  EXPECT_EQ(GetFileOpenState("C:\\Y\\none"), 3);
  // Share mode 0 refuses other opens while this handle lives, which turns the state of the same
  // file from 0 to 2.
  OwnedHandle holder(CreateFileA("C:\\X\\old", GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                 nullptr));
  ASSERT_TRUE(holder.valid());
  EXPECT_EQ(GetFileOpenState("C:\\X\\old"), 2);
}

TEST(CreateDirectoryPath, CreatesEachMissingLevel) {
  platform::testing::ScopedMachineRoot root;
  SetupLog log;
  log.Open("C:\\setup.log");
  ASSERT_TRUE(CreateDirectoryA("C:\\A", nullptr));
  {
    SetupState state;
    EXPECT_TRUE(CreateDirectoryPath("C:\\A\\B\\C", log, state));
    EXPECT_NE(GetFileAttributesA("C:\\A\\B\\C") & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_FALSE(state.errors.internal);
  }
  {
    SetupState state;
    EXPECT_TRUE(CreateDirectoryPath("C:\\", log, state));
    // A drive without its backslash is refused, but that does not count as an internal error.
    EXPECT_FALSE(CreateDirectoryPath("C:", log, state));
    EXPECT_FALSE(state.errors.internal);
  }
  // This must be read before the next block, which writes to the same log.
  EXPECT_TRUE(testing::ReadMachineFile("C:\\setup.log").empty());
  {
    // F is a file where the path needs a folder, so the level below it cannot be made.
    WriteFileWithTime("C:\\A\\F", 1);
    SetupState state;
    EXPECT_FALSE(CreateDirectoryPath("C:\\A\\F\\G", log, state));
    EXPECT_TRUE(state.errors.internal);
    EXPECT_EQ(testing::ReadMachineFile("C:\\setup.log"), "Illegal file exists.\n\r\n");
  }
}

TEST(SystemDrive, IsTheDriveOfTheSystemFolder) {
  platform::testing::ScopedMachineRoot root;
  SetupLog log;
  std::string drive;
  EXPECT_TRUE(GetSystemDrive(drive, log));
  EXPECT_EQ(drive, "C:");
}

TEST(CreateDirectoryPath, FailedCreationWritesTheErrorBlock) {
  platform::testing::ScopedMachineRoot root;
  SetupLog log;
  log.Open("C:\\setup.log");
  SetupState state;
  EXPECT_FALSE(EnsureDirectory("Q:\\nowhere", TRUE, log, state));
  EXPECT_TRUE(state.errors.internal);
  const std::string logged = testing::ReadMachineFile("C:\\setup.log");
  // Searching backwards from position 0 makes this a prefix test. The text stops just before the
  // error number, which is left open.
  EXPECT_EQ(logged.rfind(std::string(48, '=') + "\nCreate Directory Error!!!\nError Code Is: ", 0), 0u) << logged;
  EXPECT_NE(logged.find("\nCould not create directory\nQ:\\nowhere\n" + std::string(48, '-') + "\n\r\n"),
            std::string::npos)
      << logged;
}

}  // namespace
}  // namespace linkinstall
