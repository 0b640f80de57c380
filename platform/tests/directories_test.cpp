/*
 * Covers the calls that report folders, temporary names, short paths and free disk space. Each
 * test sets up its own machine root, so Windows paths such as C:\WINDOWS\TEMP resolve to folders
 * inside it, and several checks compare the Windows view with the host's file system. The root can
 * change while the process runs, and one test nests two of them to show that folders and settings
 * change with it and come back afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "platform/directories.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/machine_settings.h"
#include "platform/testing/child_process.h"

namespace {

namespace fs = std::filesystem;

TEST(Directories, BufferCallsReturnTheLengthOrTheSizeNeeded) {
  platform::testing::ScopedMachineRoot root;
  using Getter = DWORD (*)(LPSTR, DWORD);
  // The Windows functions disagree on the order of buffer and size, so the lambdas bring them to
  // one signature.
  const struct {
    const char* name;
    Getter get;
    std::string expected;
  } calls[] = {
      {"system", [](LPSTR b, DWORD n) -> DWORD { return GetSystemDirectoryA(b, n); }, "C:\\WINDOWS\\SYSTEM"},
      {"windows", [](LPSTR b, DWORD n) -> DWORD { return GetWindowsDirectoryA(b, n); }, "C:\\WINDOWS"},
      {"temp", [](LPSTR b, DWORD n) { return GetTempPathA(n, b); }, "C:\\WINDOWS\\TEMP\\"},
      {"current", [](LPSTR b, DWORD n) { return GetCurrentDirectoryA(n, b); }, "C:\\WINDOWS"},
  };
  for (const auto& call : calls) {
    auto length = static_cast<DWORD>(call.expected.size());
    char buffer[64];
    // Success and failure count differently. For C:\WINDOWS, 10 characters long, a size of 0 or 10
    // returns 11, the room needed with the terminator, while a size of 11 returns 10, the length
    // without it. A result not below the size passed in therefore means that nothing usable was
    // written.
    EXPECT_EQ(call.get(nullptr, 0), length + 1) << call.name;
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(call.get(buffer, length), length + 1) << call.name;  // no room for the NUL
    // The marker shows that a buffer that is too small is left untouched, not filled with a
    // cut-off path.
    EXPECT_EQ(buffer[0], '#') << call.name;
    EXPECT_EQ(call.get(buffer, length + 1), length) << call.name;
    EXPECT_EQ(std::string(buffer), call.expected) << call.name;
  }
}

// The fixed folders and the machine's settings are kept per root: a process
// that moves to another root finds them in the new one at once.
TEST(Directories, FixedFoldersAndSettingsFollowAChangeOfRoot) {
  platform::testing::ScopedMachineRoot first;
  // Copies taken while the first root is current, to compare with after the second one is gone.
  const fs::path first_state = platform::StateFolder(), first_system = platform::SystemFolder();
  platform::WriteMachineSetting("Probe", "Root", "first");
  {
    platform::testing::ScopedMachineRoot second;
    EXPECT_EQ(platform::StateFolder(), second.path() / "state");
    EXPECT_EQ(platform::SystemFolder(), second.path() / "drive_c" / "windows" / "system");
    // The setting written under the first root must not be visible here, so the default comes
    // back.
    EXPECT_EQ(platform::ReadMachineSetting("Probe", "Root", "none"), "none");
    platform::WriteMachineSetting("Probe", "Root", "second");
    EXPECT_TRUE(fs::exists(second.path() / "state" / "machine.ini"));
  }
  // Leaving the block ends the second root and makes the first current again. Its setting must
  // still be "first", although the same key was written in between.
  EXPECT_EQ(platform::StateFolder(), first_state);
  EXPECT_EQ(first_state, first.path() / "state");
  EXPECT_EQ(platform::SystemFolder(), first_system);
  EXPECT_EQ(platform::ReadMachineSetting("Probe", "Root", "none"), "first");
}

TEST(Directories, TempFileNamesAreNewFilesOrBuiltFromTheNumberGiven) {
  platform::testing::ScopedMachineRoot root;
  char first[MAX_PATH], second[MAX_PATH];
  // Number 0 asks for a new name and creates the file, which reserves the name. The folder may be
  // given with or without its trailing backslash.
  UINT a = GetTempFileNameA("C:\\WINDOWS\\TEMP\\", "QNX", 0, first);
  UINT b = GetTempFileNameA("C:\\WINDOWS\\TEMP", "QN", 0, second);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_STRNE(first, second);
  EXPECT_EQ(std::string(first).rfind("C:\\WINDOWS\\TEMP\\QNX", 0), 0u) << first;
  EXPECT_EQ(std::string(first).substr(std::strlen(first) - 4), ".TMP");
  EXPECT_TRUE(fs::exists(platform::TempFolder() / std::string(first).substr(16)));
  EXPECT_EQ(fs::file_size(platform::TempFolder() / std::string(first).substr(16)), 0u);

  char built[MAX_PATH];
  // Only the low 16 bits of a given number count: 0x1ABCD becomes 0xABCD and the name QNABCD.TMP.
  // No file is created, so here the caller has to deal with a name already in use.
  EXPECT_EQ(GetTempFileNameA("C:\\WINDOWS\\TEMP", "QN", 0x1ABCD, built), 0xABCDu);
  EXPECT_STREQ(built, "C:\\WINDOWS\\TEMP\\QNABCD.TMP");
  EXPECT_FALSE(fs::exists(platform::TempFolder() / "QNABCD.TMP"));

  EXPECT_EQ(GetTempFileNameA("C:\\NoSuchFolder", "QN", 0, built), 0u);
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
}

TEST(Directories, ShortPathOfAnExistingPathIsThePathItself) {
  platform::testing::ScopedMachineRoot root;
  char buffer[MAX_PATH];
  const char* path = "C:\\Windows\\System";
  // The path comes back in the caller's spelling, upper and lower case included. It has 17
  // characters, so the call with size 5 below returns 18, the room needed with the terminator.
  EXPECT_EQ(GetShortPathNameA(path, buffer, sizeof buffer), std::strlen(path));
  EXPECT_STREQ(buffer, path);
  EXPECT_EQ(GetShortPathNameA(path, buffer, 5), std::strlen(path) + 1);
  EXPECT_EQ(GetShortPathNameA("C:\\Windows\\Nothing.txt", buffer, sizeof buffer), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Directories, DiskFreeSpaceKeepsOldCallersArithmeticAndHonoursTheMachineSetting) {
  platform::testing::ScopedMachineRoot root;
  DWORD sectors = 0, bytes = 0, free_clusters = 0, total_clusters = 0;
  ASSERT_TRUE(GetDiskFreeSpaceA("C:\\", &sectors, &bytes, &free_clusters, &total_clusters));
  // Old callers multiply these numbers in signed 32 bits, so the product has to stay below 2^31.
  // Widening to 64 bits keeps the check itself from overflowing.
  EXPECT_LT(std::uint64_t{sectors} * bytes * free_clusters, 0x80000000ull);
  EXPECT_LT(std::uint64_t{sectors} * bytes * total_clusters, 0x80000000ull);
  EXPECT_LE(free_clusters, total_clusters);

  ASSERT_TRUE(platform::SetMachineDriveFreeBytes('c', 1000000));
  ASSERT_TRUE(GetDiskFreeSpaceA(nullptr, &sectors, &bytes, &free_clusters, &total_clusters));
  // This call can only express whole clusters: 1000000 / 4096 is 244, and 244 * 4096 is 999424.
  // The extended call below reports the exact byte count.
  EXPECT_EQ(std::uint64_t{sectors} * bytes * free_clusters, 1000000ull / 4096 * 4096);
  ULARGE_INTEGER available{}, total{}, total_free{};
  ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\WINDOWS\\TEMP", &available, &total, &total_free));
  EXPECT_EQ(available.QuadPart, 1000000u);
  EXPECT_EQ(total_free.QuadPart, 1000000u);
  EXPECT_GE(total.QuadPart, 1000000u);

  // A drive root is required here, so a folder is refused even though it exists. The extended call
  // accepts folders, but only existing ones.
  EXPECT_FALSE(GetDiskFreeSpaceA("C:\\WINDOWS", &sectors, &bytes, &free_clusters, &total_clusters));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  EXPECT_FALSE(GetDiskFreeSpaceA("Q:\\", &sectors, &bytes, &free_clusters, &total_clusters));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(GetDiskFreeSpaceExA("C:\\Nowhere\\", &available, &total, &total_free));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

}  // namespace
