/*
 * Checks QNS_GetInfo against a small settings file written afresh for each test. One test follows
 * the caller's sequence of size query, short buffer and full buffer; the other runs through the
 * refusals and their error codes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "platform/errors.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/testing/child_process.h"
#include "vigilinfo.h"

namespace {

class VigilInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(platform::StateFolder() / "vigilinfo.ini")
        << "[Photo Printer]\r\nProgressProgram=C:\\WINDOWS\\SYSTEM\\progview.exe\r\n[Bare]\r\nOther=1\r\n";
  }
  // Constructed before SetUp runs, so the settings file lands in this root's state folder.
  platform::testing::ScopedMachineRoot root_;
};

TEST_F(VigilInfoTest, SizeQueryThenBlockWhosePointerAtByteTwelveNamesTheProgram) {
  DWORD needed = 0;
  EXPECT_FALSE(QNS_GetInfo("Photo Printer", 0, 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  const char* path = "C:\\WINDOWS\\SYSTEM\\progview.exe";
  // The path has 30 characters, so with 8-byte pointers this is 20 + 30 + 1 = 51 bytes.
  ASSERT_EQ(needed, sizeof(QNS_INFO) + std::strlen(path) + 1);
  std::vector<BYTE> block(needed);
  // The failed call stores the same total in needed again, so the next call can pass it on as the
  // size.
  EXPECT_FALSE(QNS_GetInfo("Photo Printer", 0, 1, block.data(), needed - 1, &needed)) << "one byte short";
  ASSERT_TRUE(QNS_GetInfo("Photo Printer", 0, 1, block.data(), needed, &needed));
  const char* program = nullptr;
  // Copied out bytewise because offset 12 is not aligned for an 8-byte pointer.
  std::memcpy(&program, block.data() + 12, sizeof program);
  ASSERT_NE(program, nullptr);
  EXPECT_STREQ(program, path);
  EXPECT_GE(program, reinterpret_cast<const char*>(block.data()));
  EXPECT_LT(program, reinterpret_cast<const char*>(block.data() + block.size())) << "the path lives in the block";
}

// "Bare" has a section without the key, "Unknown" has no section. The last two rows name a valid
// printer, so only the level or reserved argument can cause their error.
TEST_F(VigilInfoTest, PrintersWithoutAProgramAndOtherCallsFail) {
  struct Case {
    const char* printer;
    DWORD reserved;
    DWORD level;
    DWORD error;
  } cases[] = {
      {"Bare", 0, 1, ERROR_INVALID_PRINTER_NAME},
      {"Unknown", 0, 1, ERROR_INVALID_PRINTER_NAME},
      {nullptr, 0, 1, ERROR_INVALID_PRINTER_NAME},
      {"Photo Printer", 0, 2, ERROR_INVALID_LEVEL},
      {"Photo Printer", 1, 1, ERROR_INVALID_LEVEL},
  };
  for (const Case& c : cases) {
    DWORD needed = 0;
    BYTE block[256];
    EXPECT_FALSE(QNS_GetInfo(c.printer, c.reserved, c.level, block, sizeof block, &needed)) << (c.printer ? c.printer : "null");
    EXPECT_EQ(GetLastError(), c.error);
  }
}

}  // namespace
