/*
 * Drives Registry through its public methods, mostly by writing values under one base path and
 * reading them back. Raw API calls fill in the value types for which the class has no setter.
 * Tests that reopen a key often put the first object in an inner scope, so that its handle is
 * closed before the next one looks. Together they pin down the answers of a closed key, size
 * limits, type tests, enumeration, tree deletion and the effect of the access mask.
 */
#include "common/registry/registry.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/testing/child_process.h"

namespace {

constexpr const char* kBase = "Software\\RegistryTest";

// The framework builds a new fixture for each test, so root_ is constructed before the test body
// and destroyed after it.
class RegistryTest : public ::testing::Test {
 protected:
  platform::testing::ScopedMachineRoot root_;
};

TEST_F(RegistryTest, MissingKeyWithoutCreateIsClosedAndAnswersDefaults) {
  // The open fails, yet access() still reports KEY_READ, because the constructor stores the
  // resolved mask whatever the outcome.
  Registry key(HKEY_LOCAL_MACHINE, "Software\\Nowhere");
  EXPECT_FALSE(key.IsOpen());
  EXPECT_EQ(key.access(), KEY_READ);
  EXPECT_EQ(key.GetString("Name", "fallback"), "fallback");
  EXPECT_EQ(key.ReadString("Name", "fallback"), "fallback");
  EXPECT_EQ(key.GetDword("Timer", 77u), 77u);
  EXPECT_EQ(key.GetDwordOrMinus1("Timer"), 0xFFFFFFFFu);
  EXPECT_EQ(key.EnumKey(0), "");
  EXPECT_EQ(key.EnumValue(0), "");
  EXPECT_EQ(key.GetValueType("Name"), 0u);
  EXPECT_EQ(key.GetValueSize("Name"), 0u);
  EXPECT_EQ(key.GetBinary("Name"), nullptr);
  EXPECT_FALSE(key.SetDword("Timer", 1));
  EXPECT_FALSE(key.SetString("Name", "x"));
  EXPECT_FALSE(key.SetBinary("Name", reinterpret_cast<const BYTE*>("x"), 1));
  EXPECT_FALSE(key.DeleteValue("Name"));
  EXPECT_FALSE(key.DeleteKey("Sub"));
  // Nothing was created on the way.
  EXPECT_FALSE(Registry(HKEY_LOCAL_MACHINE, "Software\\Nowhere").IsOpen());
}

TEST_F(RegistryTest, CreateOnAnExistingKeyOpensItButReportsNoNewKey) {
  {
    Registry first(HKEY_CURRENT_USER, kBase, TRUE);
    EXPECT_TRUE(first.IsOpen());
    EXPECT_EQ(first.access(), KEY_ALL_ACCESS);
    EXPECT_TRUE(first.SetDword("Timer", 10));
  }
  // The constructor hides whether the key was new; the value 10 written by the first object shows
  // that the existing key was opened, not replaced.
  Registry again(HKEY_CURRENT_USER, kBase, TRUE);
  EXPECT_TRUE(again.IsOpen());
  EXPECT_EQ(again.GetDword("Timer", 0), 10u);

  Registry direct(HKEY_CURRENT_USER, "Software");
  // Create swaps the handle of an object that was built on another key. kBase exists by now, so
  // the answer is FALSE although the object ends up open; the new Fresh key below gives TRUE.
  EXPECT_FALSE(direct.Create(HKEY_CURRENT_USER, kBase, nullptr, KEY_ALL_ACCESS, nullptr));
  EXPECT_TRUE(direct.IsOpen());
  EXPECT_TRUE(direct.Create(HKEY_CURRENT_USER, "Software\\RegistryTest\\Fresh", nullptr, KEY_ALL_ACCESS, nullptr));
  EXPECT_TRUE(direct.IsOpen());
}

TEST_F(RegistryTest, StringsAreLimitedByTheGivenSizeAndStoredWithTheirNul) {
  Registry key(HKEY_CURRENT_USER, kBase, TRUE);
  const std::string long_value(299, 'x');  // 300 bytes with its NUL
  ASSERT_TRUE(key.SetString("Long", long_value.c_str()));
  EXPECT_EQ(key.GetValueSize("Long"), 300u);
  // 300 bytes exceed the default limit of 256, so the whole value is refused and not truncated. A
  // limit of 520 lets it through.
  EXPECT_EQ(key.GetString("Long", "default"), "default");
  EXPECT_EQ(key.ReadString("Long", "default"), "default");
  EXPECT_EQ(key.GetString("Long", "default", 520), long_value);

  ASSERT_TRUE(key.SetString("Short", "abc"));
  EXPECT_EQ(key.GetValueSize("Short"), 4u);
  EXPECT_EQ(key.GetValueType("Short"), REG_SZ);
  EXPECT_EQ(key.GetString("Short", ""), "abc");

  // Text ends at the first NUL of a value that holds more, of any type.
  const BYTE bytes[] = {'a', 'b', 0, 'c'};
  // Four bytes are read, but the text stops at index 2, so the 'c' is dropped.
  ASSERT_TRUE(key.SetBinary("Bytes", bytes, sizeof bytes));
  EXPECT_EQ(key.GetString("Bytes", "d"), "ab");
  // A value without a NUL is taken to its end.
  ASSERT_TRUE(key.SetBinary("NoNul", bytes, 2));
  EXPECT_EQ(key.GetString("NoNul", "d"), "ab");
}

TEST_F(RegistryTest, ValueTypesAreClassified) {
  Registry key(HKEY_CURRENT_USER, kBase, TRUE);
  ASSERT_TRUE(key.SetString("Text", "t"));
  ASSERT_TRUE(key.SetDword("Number", 5));
  ASSERT_TRUE(key.SetBinary("Block", reinterpret_cast<const BYTE*>("xy"), 2));
  // One string "a" with its NUL, then the NUL that ends the list. The REG_EXPAND_SZ value below
  // uses only the first two bytes.
  const BYTE multi[] = {'a', 0, 0};
  ASSERT_EQ(RegSetValueExA(key.key(), "Multi", 0, REG_MULTI_SZ, multi, sizeof multi), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key.key(), "Expand", 0, REG_EXPAND_SZ, multi, 2), ERROR_SUCCESS);
  // Only the stored type matters to the classification; the number is not read back.
  const BYTE big[] = {0, 0, 0, 1};
  ASSERT_EQ(RegSetValueExA(key.key(), "Big", 0, REG_DWORD_BIG_ENDIAN, big, 4), ERROR_SUCCESS);

  struct Case {
    const char* name;
    DWORD type;
    BOOL is_string, is_dword, is_binary;
  } const cases[] = {
      {"Text", REG_SZ, TRUE, FALSE, FALSE},          {"Expand", REG_EXPAND_SZ, TRUE, FALSE, FALSE},
      {"Multi", REG_MULTI_SZ, TRUE, FALSE, FALSE},   {"Number", REG_DWORD, FALSE, TRUE, FALSE},
      {"Big", REG_DWORD_BIG_ENDIAN, FALSE, TRUE, FALSE}, {"Block", REG_BINARY, FALSE, FALSE, TRUE},
      {"Missing", 0, FALSE, FALSE, FALSE},
  };
  for (const Case& c : cases) {
    // Names the table row in a failure message, since all rows share the same expectations.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(key.GetValueType(c.name), c.type);
    EXPECT_EQ(key.IsString(c.name), c.is_string);
    EXPECT_EQ(key.IsDword(c.name), c.is_dword);
    EXPECT_EQ(key.IsBinary(c.name), c.is_binary);
  }
}

TEST_F(RegistryTest, DwordsAreReadAsTheirBytesWithoutATypeTest) {
  Registry key(HKEY_CURRENT_USER, kBase, TRUE);
  ASSERT_TRUE(key.SetDword("Number", 0x12345678));
  EXPECT_EQ(key.GetDword("Number", 0), 0x12345678u);
  EXPECT_EQ(key.GetDwordOrMinus1("Number"), 0x12345678u);
  // Low byte first: 0x34 plus 0x12 shifted by 8 is 0x1234, and the two bytes that were not
  // supplied count as 0.
  const BYTE two[] = {0x34, 0x12};
  ASSERT_TRUE(key.SetBinary("Two", two, 2));
  EXPECT_EQ(key.GetDword("Two", 0), 0x1234u);
  ASSERT_TRUE(key.SetString("Five", "abcd"));  // 5 bytes: too long for a DWORD
  EXPECT_EQ(key.GetDword("Five", 9), 9u);
  EXPECT_EQ(key.GetDwordOrMinus1("Five"), 0xFFFFFFFFu);
  EXPECT_EQ(key.GetDwordOrMinus1("Missing"), 0xFFFFFFFFu);
}

TEST_F(RegistryTest, BinaryBlocksCopyTheWholeValue) {
  Registry key(HKEY_CURRENT_USER, kBase, TRUE);
  BYTE data[40];
  // The products pass 255 and wrap, for example 37 * 7 = 259 is stored as 3. The first byte is 0,
  // so the comparison below gives an explicit length of 40 instead of stopping at a NUL.
  for (int i = 0; i < 40; ++i) data[i] = static_cast<BYTE>(i * 7);
  ASSERT_TRUE(key.SetBinary("Status", data, sizeof data));
  EXPECT_EQ(key.GetValueSize("Status"), 40u);
  auto block = key.GetBinary("Status");
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block.get()), 40), std::string(reinterpret_cast<char*>(data), 40));

  // Storing zero bytes succeeds and the value exists, but its size and block read the same as for
  // a missing value.
  ASSERT_TRUE(key.SetBinary("Empty", data, 0));
  EXPECT_EQ(key.GetValueSize("Empty"), 0u);
  EXPECT_EQ(key.GetBinary("Empty"), nullptr);
  EXPECT_EQ(key.GetBinary("Missing"), nullptr);
}

TEST_F(RegistryTest, EnumerationEndsWithAnEmptyName) {
  Registry key(HKEY_CURRENT_USER, kBase, TRUE);
  // Created out of order on purpose of the check below: index 0 is expected to be "A" and index 2
  // "C", so creation order does not count.
  for (const char* name : {"B", "A", "C"}) {
    Registry child(key.key(), name, TRUE);
    ASSERT_TRUE(child.IsOpen());
  }
  ASSERT_TRUE(key.SetDword("V1", 1));
  ASSERT_TRUE(key.SetDword("V2", 2));
  // The marker separates two cases: a successful call overwrites it, here with an empty class,
  // while a call past the end leaves it alone.
  std::string class_name = "untouched";
  EXPECT_EQ(key.EnumKey(0, &class_name), "A");
  EXPECT_EQ(class_name, "");
  EXPECT_EQ(key.EnumKey(2), "C");
  class_name = "untouched";
  EXPECT_EQ(key.EnumKey(3, &class_name), "");
  EXPECT_EQ(class_name, "untouched");
  EXPECT_EQ(key.EnumValue(0), "V1");
  EXPECT_EQ(key.EnumValue(1), "V2");
  EXPECT_EQ(key.EnumValue(2), "");
  EXPECT_TRUE(key.DeleteValue("V1"));
  // The value is already gone, so a second delete reports failure; "V2" has moved down to index 0.
  EXPECT_FALSE(key.DeleteValue("V1"));
  EXPECT_EQ(key.EnumValue(0), "V2");
}

TEST_F(RegistryTest, DeleteKeyRemovesAWholeTreeDepthFirst) {
  {
    Registry base(HKEY_CURRENT_USER, kBase, TRUE);
    for (const char* a : {"A1", "A2", "A3"}) {
      for (const char* b : {"B1", "B2"}) {
        for (const char* c : {"C1", "C2", "C3"}) {
          // Each path creates its missing parents in one call. The loops make 3 * 2 * 3 = 18
          // leaves, and with 6 B keys, 3 A keys and Tree itself there are 28 keys to delete.
          std::string path = std::string("Tree\\") + a + "\\" + b + "\\" + c;
          Registry leaf(base.key(), path.c_str(), TRUE);
          ASSERT_TRUE(leaf.SetDword("x", 1));
        }
      }
    }
    // A sibling that must survive when Tree is removed.
    Registry keep(base.key(), "Kept", TRUE);
    ASSERT_TRUE(keep.IsOpen());
  }
  // Without create the default mask would be KEY_READ, so full access is requested; DeleteKey
  // hands the same mask to each level below.
  Registry base(HKEY_CURRENT_USER, kBase, FALSE, KEY_ALL_ACCESS);
  // The child object stays closed and lists nothing, so the failure comes from the last delete
  // call.
  EXPECT_FALSE(base.DeleteKey("Missing"));
  EXPECT_EQ(base.EnumKey(0), "Kept");
  EXPECT_TRUE(base.DeleteKey("Tree"));
  EXPECT_FALSE(Registry(base.key(), "Tree").IsOpen());
  EXPECT_EQ(base.EnumKey(0), "Kept");
  EXPECT_EQ(base.EnumKey(1), "");
}

TEST_F(RegistryTest, AMaskOfZeroWithoutCreateOnlyReads) {
  {
    Registry created(HKEY_CURRENT_USER, kBase, TRUE);
    ASSERT_TRUE(created.SetDword("Timer", 3));
    // Sub has to exist, or the refused DeleteKey below would prove only that the key was missing.
    Registry sub(created.key(), "Sub", TRUE);
  }
  Registry reader(HKEY_CURRENT_USER, kBase);
  ASSERT_TRUE(reader.IsOpen());
  EXPECT_EQ(reader.access(), KEY_READ);
  EXPECT_EQ(reader.GetDword("Timer", 0), 3u);
  EXPECT_FALSE(reader.SetDword("Timer", 4));
  EXPECT_FALSE(reader.SetString("Name", "x"));
  EXPECT_FALSE(reader.DeleteValue("Timer"));
  EXPECT_FALSE(reader.DeleteKey("Sub"));
  // The refused calls must also have changed nothing: the number is still 3 and Sub is still
  // listed.
  EXPECT_EQ(reader.GetDword("Timer", 0), 3u);
  EXPECT_EQ(reader.EnumKey(0), "Sub");

  // The same key opened with an explicit mask accepts the write, so the refusals above came from
  // the mask and not from the key.
  Registry writer(HKEY_CURRENT_USER, kBase, FALSE, KEY_ALL_ACCESS);
  EXPECT_TRUE(writer.SetDword("Timer", 4));
  EXPECT_EQ(writer.GetDword("Timer", 0), 4u);
}

TEST_F(RegistryTest, RunTimeClassIsNamedRegistry) {
  // Class information does not depend on an open key, so nothing is created first.
  Registry key(HKEY_CURRENT_USER, kBase);
  EXPECT_STREQ(key.GetRuntimeClass()->m_lpszClassName, "Registry");
  EXPECT_TRUE(key.IsKindOf(RUNTIME_CLASS(CObject)));
  // IMPLEMENT_DYNAMIC supplies type information without a factory, so the class cannot be
  // instantiated through its run-time class.
  EXPECT_EQ(key.GetRuntimeClass()->m_pfnCreateObject, nullptr);
}

}  // namespace
