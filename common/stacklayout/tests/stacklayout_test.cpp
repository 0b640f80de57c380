/*
 * Checks the shared layout table against a second, independently typed list, then the lookup rules
 * and the queue sizes. The first three tests only read the constant table through Find and Values.
 * The fourth feeds raw numbers straight to ClampQueueSizes, and the last one goes through the
 * registry calls, first without the router's key and then with values written to it. A change to
 * the layout has to be made both in the table and here, or the tests fail.
 */
#include "common/stacklayout/stacklayout.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/registry.h"
#include "platform/testing/child_process.h"

namespace {

using stacklayout::Family;
using stacklayout::ValueType;

// The installer's layout as its tables spell it, typed afresh: each row must
// be found whole in the shared table.
struct Expected {
  const char* key;
  const char* name;
  ValueType type;
  const char* text;  // nullptr for DWORD rows
  bool under_target_dir;
  DWORD number;
  const char* writer;
  Family family = Family::kBoth;
};

// Short names keep each row of the list below on one line.
constexpr ValueType T = ValueType::kText;
constexpr ValueType D = ValueType::kDword;
// These are macros, not constants, because rows such as PROVIDER "\\LPT" rely on the joining of
// adjacent string literals. They repeat the paths instead of using the header's constants, so a
// slip in a constant shows up as a failed lookup.
#define ROUTER "Software\\QUARN\\DAReridiv\\KLRequestRouter"
#define SETUP "Software\\QUARN\\DAReridiv\\Setup"
#define PROVIDER "Software\\QUARN\\DAReridiv\\KLProvider"
#define AGENT "SOFTWARE\\QUARN\\DAReridiv\\Wardex"

// StatusNoChkTime, the mailslot values and the numbered names are left to the tests below. The
// comparison runs from this list to the table, so a new layout row is covered only once it is
// added here as well.
const Expected kExpected[] = {
    {ROUTER, "EXEPath", T, "\\KLRR.EXE", true, 0, "BASE"},
    {ROUTER, "QueueMax", D, nullptr, false, 64, "BASE"},
    {ROUTER, "ShareBuffers", D, nullptr, false, 300, "BASE"},
    {SETUP, "LPT", D, nullptr, false, 1, "BASE"},
    {SETUP, "IP", D, nullptr, false, 1, "BASE"},
    {SETUP, "IPX", D, nullptr, false, 1, "BASE"},
    {SETUP, "SHARE", D, nullptr, false, 1, "BASE"},
    {SETUP, "AGENT", D, nullptr, false, 1, "BASE"},
    {SETUP, "PtP", D, nullptr, false, 1, "BASE"},
    {SETUP, "Install", T, "", true, 0, "BASE"},
    {PROVIDER "\\LPT", "ID01", T, "UFName:", false, 0, "LPT"},
    {PROVIDER "\\LPT", "Path", T, "\\lptlink.DLL", true, 0, "LPT"},
    {PROVIDER "\\LPT\\Environ", "DevIDNoChkTime", D, nullptr, false, 60000, "LPT"},
    {PROVIDER "\\LPT\\Environ", "PacketRcvMaxTime", D, nullptr, false, 20000, "LPT"},
    {PROVIDER "\\LPT\\Environ", "PortNoReadTime", D, nullptr, false, 500, "LPT"},
    {PROVIDER "\\LPT\\Environ", "StatusBuffSize", D, nullptr, false, 512, "LPT", Family::kWindowsNt},
    {PROVIDER "\\LPT\\Environ", "StatusCmdBuffSize", D, nullptr, false, 256, "LPT", Family::kWindowsNt},
    {PROVIDER "\\LPT\\Environ", "RcvDatBuffSize", D, nullptr, false, 2048, "LPT", Family::kWindowsNt},
    {PROVIDER "\\LPT\\Environ", "SndCmdBuffSize", D, nullptr, false, 2048, "LPT", Family::kWindowsNt},
    {PROVIDER "\\LPT\\Environ", "RequestChkSleepTime", D, nullptr, false, 100, "LPT", Family::kWindowsNt},
    {PROVIDER "\\LPT\\Environ", "OpenChkSleepTime", D, nullptr, false, 1000, "LPT", Family::kWindowsNt},
    {PROVIDER "\\iplink", "ID00", T, "", false, 0, "IP"},
    {PROVIDER "\\iplink", "Path", T, "\\iplink.DLL", true, 0, "IP"},
    {PROVIDER "\\iplink", "RetryWaitCount", D, nullptr, false, 2, "IP"},
    {PROVIDER "\\iplink", "RetryWaitTime", D, nullptr, false, 5000, "IP"},
    {PROVIDER "\\iplink", "BroadSendRetryCount", D, nullptr, false, 2, "IP"},
    {PROVIDER "\\iplink", "BroadSendWaitTime", D, nullptr, false, 5000, "IP"},
    {PROVIDER "\\iplink", "BroadReceiveWaitTime", D, nullptr, false, 5000, "IP"},
    {PROVIDER "\\iplink", "BroadSendRetryCount2", D, nullptr, false, 1, "IP"},
    {PROVIDER "\\iplink", "BroadSendWaitTime2", D, nullptr, false, 3000, "IP"},
    {PROVIDER "\\iplink", "BroadReceiveWaitTime2", D, nullptr, false, 3000, "IP"},
    {PROVIDER "\\iplink", "BroadModelWait", D, nullptr, false, 2, "IP"},
    {PROVIDER "\\iplink", "BroadLimit", D, nullptr, false, 10, "IP"},
    {PROVIDER "\\iplink", "ModelReqIntervalTime", D, nullptr, false, 500, "IP"},
    {PROVIDER "\\iplink", "ModelReqRetryCnt", D, nullptr, false, 2, "IP"},
    {PROVIDER "\\iplink", "CardCheckRcvWaitTime", D, nullptr, false, 5000, "IP"},
    {PROVIDER "\\iplink", "CardCheckRetryCnt", D, nullptr, false, 2, "IP"},
    {PROVIDER "\\iplink", "NPPConnectWaitTime", D, nullptr, false, 300, "IP"},
    {PROVIDER "\\iplink", "ZEV_Check", D, nullptr, false, 1, "IP"},
    {PROVIDER "\\iplink", "DiscoverySendIntervalTime", D, nullptr, false, 200, "IP"},
    {PROVIDER "\\iplink", "DiscoverySendRetryCount", D, nullptr, false, 2, "IP"},
    {PROVIDER "\\iplink", "DiscoveryGetNextSendIntervalTime", D, nullptr, false, 300, "IP"},
    {PROVIDER "\\iplink", "DiscoveryTimeout", D, nullptr, false, 10000, "IP"},
    {PROVIDER "\\iplink", "ID02", T, "\\\\QUARN_LPR\\", false, 0, "PtP"},
    {PROVIDER "\\IPX", "ID00", T, "\\\\", false, 0, "IPX"},
    {PROVIDER "\\IPX", "ID01", T, "\\\\\\QUARN_IPX_PRINTERS\\", false, 0, "IPX"},
    {PROVIDER "\\IPX", "Path", T, "\\ipxlink.DLL", true, 0, "IPX"},
    {PROVIDER "\\IPX\\ENV", "IWversion", T, "5.05", false, 0, "IPX"},
    {PROVIDER "\\IPX\\ENV", "Hops", D, nullptr, false, 0, "IPX"},
    {PROVIDER "\\SHARE", "ID00", T, "\\\\", false, 0, "SHARE"},
    {PROVIDER "\\SHARE", "Path", T, "\\SHARELINK.DLL", true, 0, "SHARE"},
    {AGENT, "MainThreadID", T, "", false, 0, "AGENT", Family::kWindows9x},
    {AGENT, "WardexNTExePath", T, "\\wardexnt.exe", true, 0, "AGENT", Family::kWindowsNt},
    {AGENT, "WardexNTDisplayedName", T, "Quarn Printer Wardex", false, 0, "AGENT", Family::kWindowsNt},
    {AGENT, "WardeNTInternalName", T, "Wardex", false, 0, "AGENT", Family::kWindowsNt},
    {"Software\\Microsoft\\Windows\\CurrentVersion\\RunServices", "Wardex95ExePath", T, "\\wardex95.exe", true, 0,
     "AGENT", Family::kWindows9x},
    {"Software\\QUARN\\KLAPIInfo", "InstallDir", T, "", true, 0, "BASE"},
    {"Software\\QUARN\\KLAPIInfo", "Version", T, "", false, 0, "BASE"},
    {"Software\\QUARN\\KLAPIInfo", "KLAPIVersion", T, "", false, 0, "BASE"},
};

TEST(StackLayoutTest, EveryValueOfTheInstallersTablesIsFoundWhole) {
  for (const Expected& row : kExpected) {
    // The expectations below don't print the key or name, so the trace tells which row failed.
    SCOPED_TRACE(std::string(row.key) + " " + row.name);
    const stacklayout::LayoutValue* found = stacklayout::Find(row.key, row.name);
    // This must be an ASSERT, since the following lines dereference the pointer; the first missing
    // row therefore ends the test.
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->type, row.type);
    EXPECT_STREQ(found->writer, row.writer);
    EXPECT_EQ(found->family, row.family);
    // Only the fields that belong to the row's type are compared: text and directory flag for text
    // rows, the number for the others.
    if (row.type == T) {
      EXPECT_STREQ(found->text, row.text);
      EXPECT_EQ(found->under_target_dir, row.under_target_dir);
    } else {
      EXPECT_EQ(found->number, row.number);
    }
  }
}

// Covers the two cases in which key and name alone don't pick out one plain row: a value with one
// row per Windows family, and names that stand for a whole range.
TEST(StackLayoutTest, WindowsFamiliesAndNumberedValuesAreTheirOwnRows) {
  const stacklayout::LayoutValue* status = stacklayout::Find(PROVIDER "\\LPT\\Environ", "StatusNoChkTime");
  ASSERT_NE(status, nullptr);
  int rows = 0;
  // Find would return just the first of the two rows, so the whole table is walked to see both.
  for (const auto& value : stacklayout::Values()) {
    if (std::string(value.name) != "StatusNoChkTime") continue;
    ++rows;
    EXPECT_EQ(value.number, value.family == Family::kWindows9x ? 5000u : 2000u);
  }
  // The count keeps the loop from passing without having compared anything, and catches a lost or
  // doubled row.
  EXPECT_EQ(rows, 2);
  struct Numbered {
    const char* key;
    const char* name;
    bool found;
  } const numbered[] = {
      {ROUTER, "KLP01", true},  {ROUTER, "klp99", true},  {ROUTER, "KLP00", false}, {ROUTER, "KLP1", false},
      {ROUTER, "KLP001", false}, {"Software\\QUARN\\KLAPIInfo\\AppNames", "App00", true},
      {"Software\\QUARN\\KLAPIInfo\\AppNames", "App99", true}, {ROUTER, "Nothing", false},
      {"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", "C:\\any\\file.dll", true},
  };
  for (const auto& row : numbered) {
    EXPECT_EQ(stacklayout::Find(row.key, row.name) != nullptr, row.found) << row.name;
  }
}

// The values are spelled out here once and looked up under both keys, so a change to the shared
// macro, or a key left without it, is noticed.
TEST(StackLayoutTest, BothMailslotKeysCarryTheSixValues) {
  struct Mailslot {
    const char* name;
    DWORD value;
  } const six[] = {{"MailslotReadTimeout", 2500}, {"MailslotWriteRetryNumber", 3}, {"MailslotAckTimeout", 7500},
                   {"MailslotReadDataTimeout", 120000}, {"MailslotMaxLen", 400}, {"MailslotReadInterval", 100}};
  for (const char* key : {PROVIDER "\\SHARE\\Mailslot", AGENT "\\Mailslot"}) {
    for (const auto& value : six) {
      const stacklayout::LayoutValue* found = stacklayout::Find(key, value.name);
      // The message names the key and value, as this loop sets no trace; the pointer is used right
      // after, hence the ASSERT.
      ASSERT_NE(found, nullptr) << key << " " << value.name;
      EXPECT_EQ(found->type, D);
      EXPECT_EQ(found->number, value.value) << key << " " << value.name;
    }
  }
}

// The pairs cover zero, ordinary values, the smallest non-zero value, both limits exactly, one
// above each limit, and the largest DWORD. Each size is clamped by itself, so one row can test
// both.
TEST(StackLayoutTest, QueueSizesKeepDefaultsForZeroAndStayWithinTheMapping) {
  struct Case {
    DWORD queue_max, share_buffers, want_queue_max, want_share_buffers;
  } const cases[] = {
      {0, 0, 64, 200},        {64, 300, 64, 300},        {1, 1, 1, 1},
      {4096, 65536, 4096, 65536}, {4097, 65537, 4096, 65536}, {0xFFFFFFFF, 0xFFFFFFFF, 4096, 65536},
      // QueueMax * 64 + 20 would wrap to 20 bytes in 32 bits.
      {0x04000000, 0x00FD0000, 4096, 65536},
  };
  for (const Case& c : cases) {
    stacklayout::QueueSizes sizes = stacklayout::ClampQueueSizes(c.queue_max, c.share_buffers);
    EXPECT_EQ(sizes.queue_max, c.want_queue_max) << c.queue_max;
    EXPECT_EQ(sizes.share_buffers, c.want_share_buffers) << c.share_buffers;
  }
}

TEST(StackLayoutTest, QueueSizesAreReadFromTheRoutersKey) {
  platform::testing::ScopedMachineRoot root;
  // This first read expects the router's key to be absent, so it has to come before the key is
  // created; 64 and 200 are then the defaults.
  stacklayout::QueueSizes sizes = stacklayout::ReadQueueSizes();
  EXPECT_EQ(sizes.queue_max, 64u);
  EXPECT_EQ(sizes.share_buffers, 200u);
  HKEY key = nullptr;
  // The handle is used by the calls that follow, so a failure has to stop the test here.
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, ROUTER, &key), ERROR_SUCCESS);
  // The first number is above the limit and must come back as 4096. The second is within its limit
  // and differs from the default 200, so getting 300 proves that the stored value was read.
  DWORD queue_max = 0x7FFFFFFF, share_buffers = 300;
  RegSetValueExA(key, "QueueMax", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&queue_max), sizeof(DWORD));
  RegSetValueExA(key, "ShareBuffers", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&share_buffers), sizeof(DWORD));
  RegCloseKey(key);
  sizes = stacklayout::ReadQueueSizes();
  EXPECT_EQ(sizes.queue_max, 4096u);
  EXPECT_EQ(sizes.share_buffers, 300u);
}

}  // namespace
