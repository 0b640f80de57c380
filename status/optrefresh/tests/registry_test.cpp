// The registry helper: a stored record longer than the caller's buffer gives
// its first bytes only, an absent value leaves the caller's data alone.
#include <array>

#include "registry/printer_registry.h"
#include "tests/optrefresh_fixture.h"

namespace optrefresh::testing {
namespace {

// All rows share one key, so each has to clear what the row before it stored. The size passed in
// is 48 every time and only the stored length varies.
TEST_F(OptRefreshTest, QueryBinaryHandsOverAtMostTheSizeAsked) {
  struct {
    const char* what;
    std::size_t stored;  // 0: no value
    // TRUE in each row, the absent value included: the result tells whether the key opened, not
    // whether the value was there. The key that does not open is tried after the loop.
    BOOL result;
    DWORD handed;
  } cases[] = {
      {"a 56-byte value into the 48-byte record", 56, TRUE, 48},
      {"a 48-byte value", 48, TRUE, 48},
      {"a shorter value", 20, TRUE, 20},
      {"an absent value leaves record and size alone", 0, TRUE, 48},
  };
  for (const auto& c : cases) {
    std::string key = DriverDataKey("P");
    // The unrelated value makes the key exist in the last row too, so that row meets a missing
    // value and not a missing key.
    Store(HKEY_LOCAL_MACHINE, key, "Other", REG_DWORD, {1, 0, 0, 0});
    HKEY opened = nullptr;
    RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_ALL_ACCESS, &opened);
    // Without this the absent-value row would still find the 20 bytes of the row before it. In the
    // first row there may be nothing to delete, so the result is not checked.
    RegDeleteValueA(opened, "QNCNF2Data");
    RegCloseKey(opened);
    std::vector<BYTE> value(c.stored);
    // Counting from 1 to at most 56 keeps the data apart from both zero and the 0xEE filler.
    for (std::size_t i = 0; i < value.size(); ++i) value[i] = static_cast<BYTE>(i + 1);
    if (c.stored) Store(HKEY_LOCAL_MACHINE, key, "QNCNF2Data", REG_BINARY, value);

    // The record with a guard behind it that must stay as it was.
    std::array<BYTE, 64> record;
    record.fill(0xEE);
    DWORD size = 48;
    CPrinterDriverDataReg driver_data;
    EXPECT_EQ(driver_data.ReadConfig(record.data(), &size, "P"), c.result) << c.what;
    EXPECT_EQ(size, c.handed) << c.what;
    for (std::size_t i = 0; i < 64; ++i) {
      // For the 56-byte value min(56, 48) = 48 bytes must match and bytes 48 to 63 must still be
      // 0xEE. For the 20-byte value the filler starts at byte 20, for the absent one at byte 0.
      BYTE expected = i < std::min<std::size_t>(c.stored, 48) ? static_cast<BYTE>(i + 1) : 0xEE;
      if (record[i] != expected) {
        ADD_FAILURE() << c.what << ": byte " << i << " is " << int{record[i]};
        break;
      }
    }
  }
  CPrinterDriverDataReg driver_data;
  DWORD size = 48;
  BYTE record[48];
  EXPECT_FALSE(driver_data.ReadConfig(record, &size, "No Such Printer")) << "a key that does not open";
}

TEST_F(OptRefreshTest, StringsDwordsAndKeys) {
  CRegOpr reg;
  ASSERT_TRUE(reg.CreateKey(HKEY_CURRENT_USER, "Software\\Test", nullptr));
  EXPECT_TRUE(reg.KeyExists(HKEY_CURRENT_USER, "Software\\Test"));
  EXPECT_TRUE(reg.SetString("text", "S", HKEY_CURRENT_USER, "Software\\Test", REG_SZ));
  CString text;
  EXPECT_TRUE(reg.QueryString(text, "S", HKEY_CURRENT_USER, "Software\\Test"));
  EXPECT_STREQ(text, "text");
  EXPECT_EQ(Value(HKEY_CURRENT_USER, "Software\\Test", "S")->size(), 5u) << "with its NUL";
  EXPECT_TRUE(reg.SetDword(42, "D", HKEY_CURRENT_USER, "Software\\Test", REG_DWORD));
  DWORD read = 0;
  EXPECT_TRUE(reg.QueryDword(&read, "D", HKEY_CURRENT_USER, "Software\\Test"));
  EXPECT_EQ(read, 42u);
  EXPECT_FALSE(reg.QueryDword(&read, "Missing", HKEY_CURRENT_USER, "Software\\Test"));
  EXPECT_FALSE(reg.SetDword(1, "D", HKEY_CURRENT_USER, "Software\\Missing", REG_DWORD)) << "setters never create";
  // The child's name and its parent's path are separate arguments; the last check fails because
  // the parent is missing.
  EXPECT_TRUE(reg.DeleteSubKey("Test", HKEY_CURRENT_USER, "Software"));
  EXPECT_FALSE(reg.KeyExists(HKEY_CURRENT_USER, "Software\\Test"));
  EXPECT_FALSE(reg.DeleteSubKey("Test", HKEY_CURRENT_USER, "Software\\Missing"));
}

}  // namespace
}  // namespace optrefresh::testing
