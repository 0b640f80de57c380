/*
 * Checks how error flags and installed components are combined into the result word, and how a
 * Windows version becomes setup's own system code. The tables drive one flag or one version at a
 * time through the function under test, and a few combined words are checked after them.
 */
#include <gtest/gtest.h>

#include "setup/os_code.h"
#include "switches/result_word.h"

namespace linkinstall {
namespace {

// Every error flag alone: its bit, and SETUP_OK only for the bits outside
// 0xFFF00; the restart bits bring SETUP_RESTART with them.
TEST(ResultWord, EachFlagGivesItsBit) {
  // Each row points at a member of ErrorFlags, so one loop can set exactly the flag that the row
  // is about.
  const struct {
    BOOL ErrorFlags::*flag;
    DWORD bits;
  } cases[] = {
      {&ErrorFlags::diskSpace, SETUP_ERR_DISK_SPACE},
      {&ErrorFlags::adminRights, SETUP_ERR_ADMIN},
      {&ErrorFlags::filesInUse, SETUP_ERR_FILES},
      {&ErrorFlags::setupRunning, SETUP_ERR_RUNNING},
      {&ErrorFlags::switches, SETUP_ERR_SWITCHES},
      {&ErrorFlags::fileMissing, SETUP_ERR_FILE_MISSING},
      {&ErrorFlags::osUnsupported, SETUP_ERR_OS},
      {&ErrorFlags::internal, SETUP_ERR_INTERNAL},
      {&ErrorFlags::dirIgnored, SETUP_DIR_IGNORED | SETUP_OK},
      {&ErrorFlags::networkRestart, SETUP_RESTART_NETWORK | SETUP_RESTART | SETUP_OK},
      {&ErrorFlags::portMonitorRestart, SETUP_RESTART_PORT_MONITOR | SETUP_RESTART | SETUP_OK},
      {&ErrorFlags::filesAtRestart, SETUP_RESTART_FILES | SETUP_RESTART | SETUP_OK},
  };
  EXPECT_EQ(BuildResultWord({}, {}), SETUP_OK);
  for (const auto& c : cases) {
    // Made anew for each row; a flag left over from the row before would add its bits.
    ErrorFlags errors;
    errors.*c.flag = TRUE;
    EXPECT_EQ(BuildResultWord(errors, {}), c.bits) << ResultBitNames(c.bits);
  }
  // With several flags set the bits add up. The switch error takes SETUP_OK away but not the
  // restart bits, and two restart reasons share one SETUP_RESTART.
  ErrorFlags errors;
  errors.networkRestart = errors.filesAtRestart = errors.switches = TRUE;
  EXPECT_EQ(BuildResultWord(errors, {}),
            SETUP_ERR_SWITCHES | SETUP_RESTART | SETUP_RESTART_NETWORK | SETUP_RESTART_FILES);
}

// Component bits are reported next to an error as well as next to SETUP_OK.
TEST(ResultWord, ComponentsReportWhatIsInstalled) {
  InstalledComponents installed;
  installed.ip = installed.lpt = installed.agent = TRUE;
  EXPECT_EQ(BuildResultWord({}, installed), SETUP_OK | SETUP_HAS_IP | SETUP_HAS_LPT | SETUP_AGENT_PRESENT);
  // Clears the components set above, so that their bits cannot reach the second word.
  installed = {};
  installed.ipx = installed.share = installed.networkProvider = TRUE;
  ErrorFlags errors;
  errors.internal = TRUE;
  EXPECT_EQ(BuildResultWord(errors, installed),
            SETUP_ERR_INTERNAL | SETUP_HAS_IPX | SETUP_HAS_SHARE | SETUP_HAS_PTP);
  // The bits are joined by OR and carry no order, so the order of the names is the function's own.
  // One space parts them and none follows the last.
  EXPECT_EQ(ResultBitNames(SETUP_OK | SETUP_HAS_IP | SETUP_RESTART), "SETUP_OK SETUP_HAS_IP SETUP_RESTART");
  EXPECT_EQ(ResultBitNames(0), "");
}

// On Windows 95 only the low word of the build number counts: 0x04000457 holds 0x0457, which is
// 1111, under the version 4.0. Builds 950 and 1000 are not new and 1111 is.
TEST(OsCode, WindowsVersionsGiveTheirCodes) {
  const struct {
    const char* name;
    DWORD platform, major, minor, build;
    bool supported;
    int code;
    BOOL newBuild;
  } cases[] = {
      {"95", VER_PLATFORM_WIN32_WINDOWS, 4, 0, 0x040003B6, true, 0, FALSE},  // build 950
      {"95osr2", VER_PLATFORM_WIN32_WINDOWS, 4, 0, 0x04000457, true, 0, TRUE},  // build 1111
      {"95 build 1000", VER_PLATFORM_WIN32_WINDOWS, 4, 0, 1000, true, 0, FALSE},
      {"98", VER_PLATFORM_WIN32_WINDOWS, 4, 10, 1998, true, 1, FALSE},
      {"me", VER_PLATFORM_WIN32_WINDOWS, 4, 90, 3000, true, 1, FALSE},
      {"nt351", VER_PLATFORM_WIN32_NT, 3, 51, 1057, true, 2, FALSE},
      {"nt350", VER_PLATFORM_WIN32_NT, 3, 50, 807, false, 0, FALSE},
      {"nt4", VER_PLATFORM_WIN32_NT, 4, 0, 1381, true, 3, FALSE},
      {"2000", VER_PLATFORM_WIN32_NT, 5, 0, 2195, true, 4, FALSE},
      {"xp", VER_PLATFORM_WIN32_NT, 5, 1, 2600, true, 4, FALSE},
      {"win32s", VER_PLATFORM_WIN32s, 3, 11, 0, false, 0, FALSE},
  };
  for (const auto& c : cases) {
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
    version.dwPlatformId = c.platform;
    version.dwMajorVersion = c.major;
    version.dwMinorVersion = c.minor;
    version.dwBuildNumber = c.build;
    SetupState state;
    EXPECT_EQ(ApplyOsVersion(version, state), c.supported) << c.name;
    EXPECT_EQ(state.errors.osUnsupported, c.supported ? FALSE : TRUE) << c.name;
    // The code in an unsupported row is only a filler. Zero is also the real code of Windows 95,
    // so support has to be read from the return value or osUnsupported, not from the code.
    if (!c.supported) continue;
    EXPECT_EQ(state.osCode, c.code) << c.name;
    EXPECT_EQ(state.win95NewBuild, c.newBuild) << c.name;
  }
}

}  // namespace
}  // namespace linkinstall
