/*
 * Sets up one machine per row and compares three results: whether the user counts as an
 * administrator, whether NeedDACLCheck asks for the DACL step, and the line it logs. The system
 * code is passed apart from the machine's version, which lets the last row give code 7 on an NT 4
 * machine.
 */
#include <gtest/gtest.h>

#include <string>

#include "fileops/admin_rights.h"
#include "logs/setup_log.h"
#include "platform/access_tokens.h"
#include "platform/system_info.h"
#include "platform/testing/child_process.h"
#include "setup/os_code.h"
#include "tests/log_reading.h"

namespace linkinstall {
namespace {

// Each row on a fresh machine, whose user is set up before the process's
// token is first read.
TEST(AdminRights, NeedDaclCheckByVersionAndUser) {
  const struct {
    const char* version;
    int osCode;
    bool administrator;
    DWORD extra_groups;
    bool admin;
    bool need;
    const char* line;
  } cases[] = {
      {"nt4", kOsNt4, true, 0, true, true, "NeedDACLCheck: Necessary."},
      {"2000", kOsWindows2000, true, 200, true, true, "NeedDACLCheck: Necessary."},
      {"nt4", kOsNt4, false, 0, false, false, "NeedDACLCheck: Not necessary. Not admin."},
      {"nt351", kOsNt351, true, 0, true, false, "NeedDACLCheck: Not necessary."},
      {"nt4", 7, true, 0, true, false, "NeedDACLCheck: Not necessary. Unknown OS."},
  };
  for (const auto& c : cases) {
    platform::testing::ScopedMachineRoot root;
    ASSERT_TRUE(platform::SetMachineWindowsVersion(*platform::ParseWindowsVersion(c.version)));
    ASSERT_TRUE(platform::SetMachineUserAdministrator(c.administrator));
    ASSERT_TRUE(platform::SetMachineUserExtraGroups(c.extra_groups));
    SetupLog log;
    log.Open("C:\\setup.log");
    // In the row with 200 extra groups the user must still be found to be an administrator.
    EXPECT_EQ(IsUserAdmin() != FALSE, c.admin) << c.version << " " << c.extra_groups;
    EXPECT_EQ(NeedDACLCheck(c.osCode, log) != FALSE, c.need) << c.version;
    // The whole log is compared, so NeedDACLCheck has to write exactly one line.
    EXPECT_EQ(testing::ReadMachineFile("C:\\setup.log"), std::string(c.line) + "\r\n") << c.version;
  }
}

}  // namespace
}  // namespace linkinstall
