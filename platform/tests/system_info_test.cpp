/*
 * Checks the calls that report the machine's version, names, language and processor. Apart from
 * the locale table, each test opens a temporary machine root, changes a setting through a platform
 * setter and reads it back through the Windows call. Defaults are therefore checked before the
 * first setter runs. The last test reads the version in a child process, which shares only the
 * machine with its parent.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/last_error.h"
#include "platform/system_info.h"
#include "platform/testing/child_process.h"

namespace {

TEST(SystemInfo, EachWindowsVersionReportsItsOwnFigures) {
  platform::testing::ScopedMachineRoot root;
  const struct {
    const char* name;
    DWORD major, minor, build_low, platform_id;
    // Packed as GetVersion returns it: major in the low byte, minor in the next, and on NT the
    // build in the high word. So 0x05650004 is 4.0 build 0x0565 = 1381. The 95 and 98 rows set the
    // top bit and carry no build; 0x0A04 is 4.10.
    DWORD get_version;
  } cases[] = {
      {"nt4", 4, 0, 1381, VER_PLATFORM_WIN32_NT, 0x05650004},
      {"95", 4, 0, 950, VER_PLATFORM_WIN32_WINDOWS, 0xC0000004},
      {"95osr2", 4, 0, 1111, VER_PLATFORM_WIN32_WINDOWS, 0xC0000004},
      {"98", 4, 10, 1998, VER_PLATFORM_WIN32_WINDOWS, 0xC0000A04},
      {"2000", 5, 0, 2195, VER_PLATFORM_WIN32_NT, 0x08930005},
  };
  bool first = true;
  for (const auto& c : cases) {
    if (!first) {
      ASSERT_TRUE(platform::SetMachineWindowsVersion(*platform::ParseWindowsVersion(c.name)));
    }
    first = false;  // nt4 is the default of a new machine
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info)) << c.name;
    EXPECT_EQ(info.dwMajorVersion, c.major) << c.name;
    EXPECT_EQ(info.dwMinorVersion, c.minor) << c.name;
    // Windows 95 and 98 repeat the version in the high word of the build number, so only the low
    // word is compared.
    EXPECT_EQ(info.dwBuildNumber & 0xFFFF, c.build_low) << c.name;
    EXPECT_EQ(info.dwPlatformId, c.platform_id) << c.name;
    EXPECT_EQ(GetVersion(), c.get_version) << c.name;
    OSVERSIONINFOEXA extended = {};
    extended.dwOSVersionInfoSize = sizeof extended;
    // The longer structure is accepted in the NT rows only; under 95 and 98 its size must be
    // refused.
    EXPECT_EQ(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&extended)) != FALSE,
              c.platform_id == VER_PLATFORM_WIN32_NT) << c.name;
  }
  OSVERSIONINFOA info = {};
  // Matches neither structure's size, so the call must fail whatever version is set.
  info.dwOSVersionInfoSize = 100;
  EXPECT_FALSE(GetVersionExA(&info));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_FALSE(GetVersionExA(nullptr));
  EXPECT_FALSE(platform::ParseWindowsVersion("xp"));
}

TEST(SystemInfo, NamesFollowTheirBufferConventions) {
  platform::testing::ScopedMachineRoot root;
  char buffer[32];
  // One short of "INKHOST" with its terminator. The failure reports the 8 bytes needed, while
  // success reports 7, without the terminator.
  DWORD size = 7;
  EXPECT_FALSE(GetComputerNameA(buffer, &size));
  EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(size, 8u);
  size = 8;
  ASSERT_TRUE(GetComputerNameA(buffer, &size));
  EXPECT_EQ(size, 7u);
  EXPECT_STREQ(buffer, "INKHOST");
  ASSERT_TRUE(platform::SetMachineComputerName("print-srv"));
  size = sizeof buffer;
  ASSERT_TRUE(GetComputerNameA(buffer, &size));
  EXPECT_STREQ(buffer, "PRINT-SRV");
  EXPECT_FALSE(platform::SetMachineComputerName("a name with blanks"));
  // Sixteen characters, one more than a computer name may have.
  EXPECT_FALSE(platform::SetMachineComputerName("SIXTEEN-LETTERS-"));
  EXPECT_FALSE(GetComputerNameA(buffer, nullptr));

  ASSERT_TRUE(platform::SetMachineUserName("Operator"));
  // Unlike the computer name, the user name's size counts the terminator on success too:
  // "Operator" gives 9 both times. The second call passes the size the first one stored.
  size = 8;
  EXPECT_FALSE(GetUserNameA(buffer, &size));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, 9u);
  ASSERT_TRUE(GetUserNameA(buffer, &size));
  EXPECT_EQ(size, 9u);
  EXPECT_STREQ(buffer, "Operator");
  ASSERT_TRUE(platform::SetMachineUserName(""));
  size = sizeof buffer;
  ASSERT_TRUE(GetUserNameA(buffer, &size));
  EXPECT_GT(std::strlen(buffer), 0u);
}

TEST(SystemInfo, LanguageAndProcessor) {
  platform::testing::ScopedMachineRoot root;
  EXPECT_EQ(GetUserDefaultLangID(), 0x0409);
  EXPECT_EQ(GetSystemDefaultLCID(), 0x0409u);
  ASSERT_TRUE(platform::SetMachineLocale(0x0411));
  EXPECT_EQ(GetUserDefaultLangID(), 0x0411);
  EXPECT_EQ(GetSystemDefaultLangID(), 0x0411);
  EXPECT_EQ(GetUserDefaultLCID(), 0x0411u);
  // The primary language is the low ten bits: 0x0411 gives 0x11.
  EXPECT_EQ(PRIMARYLANGID(GetUserDefaultLangID()), 0x11);
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  EXPECT_EQ(info.dwPageSize, 4096u);
  EXPECT_GE(info.dwNumberOfProcessors, 1u);
  EXPECT_EQ(info.dwAllocationGranularity, 65536u);
  GetSystemInfo(nullptr);
}

TEST(SystemInfo, ALocaleIsKnownByItsLanguage) {
  // The low ten bits select the language and bits 16 to 19 the sort id. 0x0C09 thus reduces to
  // 0x09, English, while 0x00100409 sets bit 20 and is refused.
  const struct {
    LCID locale;
    bool known;
    const char* why;
  } cases[] = {
      {0x0409, true, "English (United States)"},
      {0x0C09, true, "English of another country: the language is known"},
      {0x00010411, true, "Japanese with a sort id"},
      {0x0816, true, "Portuguese (Portugal)"},
      {0x9999, false, "a primary language no locale of the machine has"},
      {0x0000, false, "no language at all"},
      {0x00100409, false, "bits beyond the sort id"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::IsKnownLocale(c.locale), c.known) << c.why;
}

INKHOST_CHILD_MAIN(report_version) {
  OSVERSIONINFOA info = {};
  info.dwOSVersionInfoSize = sizeof info;
  // The exit code carries the platform id; 99 lies outside those ids and marks a failed call.
  return GetVersionExA(&info) ? static_cast<int>(info.dwPlatformId) : 99;
}

TEST(SystemInfo, EveryProcessOfTheMachineSeesItsVersion) {
  platform::testing::ScopedMachineRoot root;
  ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::k98));
  platform::testing::ChildProcess child("report_version");
  EXPECT_EQ(child.Wait(), static_cast<int>(VER_PLATFORM_WIN32_WINDOWS));
}

}  // namespace
