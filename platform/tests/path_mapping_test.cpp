#include <gtest/gtest.h>

#include <fstream>

#include "platform/directories.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/path_mapping.h"
#include "platform/testing/child_process.h"

namespace {

namespace fs = std::filesystem;

class PathMapping : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_.path() / "drive_c" / "Data" / "Sub Dir");
    std::ofstream(root_.path() / "drive_c" / "Data" / "TCatData.tfa") << "x";
  }
  fs::path host(const char* relative) { return root_.path() / relative; }
  platform::testing::ScopedMachineRoot root_;
};

TEST_F(PathMapping, WindowsPathsMapIntoTheDriveFolders) {
  const struct {
    const char* windows;
    bool for_creation;
    const char* expected;  // relative to the root; nullptr: refused
    DWORD error;
  } cases[] = {
      {"C:\\WINDOWS\\SYSTEM", false, "drive_c/windows/system", 0},
      {"c:/windows/system/", false, "drive_c/windows/system", 0},
      {"C:\\windows\\.\\system\\..\\SYSTEM", false, "drive_c/windows/system", 0},
      {"C:\\Data\\TCATDATA.TFA", false, "drive_c/Data/TCatData.tfa", 0},
      {"C:\\DATA\\tcatdata.tfa. ", false, "drive_c/Data/TCatData.tfa", 0},
      {"C:\\data\\sub dir", false, "drive_c/Data/Sub Dir", 0},
      {"C:\\Data\\TCATDATA.TFA", true, "drive_c/Data/TCatData.tfa", 0},
      {"C:\\Data\\New File.TXT", true, "drive_c/Data/New File.TXT", 0},
      {"C:\\Data\\New File.TXT", false, nullptr, ERROR_FILE_NOT_FOUND},
      {"C:\\Missing\\x.txt", true, nullptr, ERROR_PATH_NOT_FOUND},
      {"C:\\Data\\TCATDATA.TFA\\x", true, nullptr, ERROR_PATH_NOT_FOUND},
      {"C:\\..\\..\\windows", false, "drive_c/windows", 0},
      {"C:\\..\\..\\..\\state", true, "drive_c/state", 0},
      {"C:\\..\\drive_d\\x", true, nullptr, ERROR_PATH_NOT_FOUND},
      {"Q:\\x", true, nullptr, ERROR_PATH_NOT_FOUND},
      {"system", false, "drive_c/windows/system", 0},
      {"..\\Data", false, "drive_c/Data", 0},
      {"\\Data", false, "drive_c/Data", 0},
      {"C:", false, "drive_c/windows", 0},
      {"C:\\", false, "drive_c", 0},
      {"\\\\server\\share\\x", false, nullptr, ERROR_BAD_NETPATH},
      {"C:\\a<b", true, nullptr, ERROR_INVALID_NAME},
      {"C:\\a:b", true, nullptr, ERROR_INVALID_NAME},
      {"C:\\a*b", true, nullptr, ERROR_INVALID_NAME},
      {"1:\\x", true, nullptr, ERROR_INVALID_NAME},
      {"", false, nullptr, ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    auto mapped = platform::HostPathFromWindowsPath(c.windows, c.for_creation);
    if (c.expected) {
      ASSERT_TRUE(mapped.has_value()) << c.windows << " error " << GetLastError();
      EXPECT_EQ(*mapped, host(c.expected)) << c.windows;
    } else {
      EXPECT_FALSE(mapped.has_value()) << c.windows << " gave " << mapped.value_or("");
      EXPECT_EQ(GetLastError(), c.error) << c.windows;
    }
  }
}

TEST_F(PathMapping, FullPathsAreNormalAndNeverLeaveTheDrive) {
  const struct {
    const char* given;
    const char* full;
  } cases[] = {
      {"c:/a/./b/../c. ", "C:\\a\\c"}, {"C:\\", "C:\\"},          {"C:", "C:\\WINDOWS"},
      {"..\\..\\..\\x", "C:\\x"},     {"\\x\\\\y\\", "C:\\x\\y"}, {"d:x", "D:\\x"},
      {"C:\\a\\...\\b", "C:\\a\\b"},  {"Temp", "C:\\WINDOWS\\Temp"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::FullWindowsPath(c.given).value_or("(refused)"), c.full) << c.given;
  std::string too_long = "C:\\" + std::string(300, 'a');
  EXPECT_FALSE(platform::FullWindowsPath(too_long));
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

TEST_F(PathMapping, HostPathsMapBackToWindowsPaths) {
  EXPECT_EQ(platform::WindowsPathFromHostPath(host("drive_c/windows/system")).value_or(""), "C:\\windows\\system");
  EXPECT_EQ(platform::WindowsPathFromHostPath(host("drive_c")).value_or(""), "C:\\");
  EXPECT_EQ(platform::WindowsPathFromHostPath(host("drive_c/../drive_d/x")).value_or(""), "D:\\x");
  EXPECT_FALSE(platform::WindowsPathFromHostPath(host("state/machine.ini")));
  EXPECT_FALSE(platform::WindowsPathFromHostPath("/etc/passwd"));
  EXPECT_FALSE(platform::WindowsPathFromHostPath(host("drive_c/../../etc")));
}

TEST_F(PathMapping, CurrentDirectoryGuidesRelativePaths) {
  EXPECT_EQ(platform::CurrentWindowsDirectory(), "C:\\WINDOWS");
  ASSERT_TRUE(SetCurrentDirectoryA("c:/data/"));
  EXPECT_EQ(platform::CurrentWindowsDirectory(), "C:\\data");
  EXPECT_EQ(platform::HostPathFromWindowsPath("tcatdata.tfa", false).value_or(""), host("drive_c/Data/TCatData.tfa"));
  EXPECT_FALSE(SetCurrentDirectoryA("C:\\Data\\TCATDATA.TFA"));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  EXPECT_FALSE(SetCurrentDirectoryA("C:\\Nowhere"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(SetCurrentDirectoryA(nullptr));
  EXPECT_EQ(platform::CurrentWindowsDirectory(), "C:\\data");
}

INKHOST_CHILD_MAIN(print_current_directory) {
  return platform::CurrentWindowsDirectory() == args.at(0) ? 0 : 1;
}

TEST_F(PathMapping, ChildStartsInTheDirectoryItsEnvironmentNames) {
  setenv(platform::kCurrentDirectoryVariable, "c:\\data\\sub dir\\", 1);
  platform::testing::ChildProcess child("print_current_directory", {"C:\\data\\sub dir"});
  unsetenv(platform::kCurrentDirectoryVariable);
  EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
