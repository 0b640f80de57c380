/*
 * Tests the string pool at its exact byte and id limits, then the token and language rules on
 * small tables. The sizes are chosen to land on the limit of 8,191 bytes or one past it, so a
 * change in how NULs are counted shows up here.
 */
#include <gtest/gtest.h>

#include <string>

#include "catalog_text.h"
#include "string_table.h"

namespace textcat {
namespace {

TEST(StringTable, PoolHoldsExactly8191BytesOfStrings) {
  CFlnStringTable table;
  ASSERT_TRUE(table.Initialise(128, 16));
  std::string big(8190, 'a');  // 8,191 bytes with its NUL
  EXPECT_TRUE(table.Store({big}, CFlnStringTable::kSingle, 1));
  EXPECT_EQ(table.bytes_used(), 8191u);
  // Even an empty string needs a byte for its NUL, and none is left.
  EXPECT_FALSE(table.Store({""}, CFlnStringTable::kSingle, 2));  // one byte more

  CFlnStringTable other;
  ASSERT_TRUE(other.Initialise(2, 1));
  std::string too_big(8191, 'b');  // 8,192 bytes with its NUL
  EXPECT_FALSE(other.Store({too_big}, CFlnStringTable::kSingle, 1));
  // A refused store leaves the slot unset, so the id reads as empty.
  EXPECT_STREQ(other.Get(CFlnStringTable::kSingle, 1, nullptr), "");
}

TEST(StringTable, PluralTerminatorIsCountedWithinThePool) {
  CFlnStringTable table;
  ASSERT_TRUE(table.Initialise(1, 1));
  std::string item(8188, 'p');  // 8,189 + 2 + terminator = 8,192: one too many
  EXPECT_FALSE(table.Store({item, "x"}, CFlnStringTable::kPlural, 1));
  // 8,188 + 2 + 1 = 8,191 just fits, which also shows that the refused list used up no bytes.
  EXPECT_TRUE(table.Store({std::string(8187, 'p'), "x"}, CFlnStringTable::kPlural, 1));
  DWORD count = 0;
  const char* list = table.Get(CFlnStringTable::kPlural, 1, &count);
  EXPECT_EQ(count, 2u);
  // "x" follows 8,187 letters and a NUL; its own NUL is at 8,189 and the list's final one at
  // 8,190.
  EXPECT_STREQ(list + 8188, "x");
  EXPECT_EQ(list[8190], '\0');
}

TEST(StringTable, FirstValueStaysAndIdsAreBounded) {
  CFlnStringTable table;
  EXPECT_FALSE(table.Initialise(0, 1));
  EXPECT_FALSE(table.Initialise(129, 1));  // beyond the 128 single slots
  EXPECT_FALSE(table.Initialise(1, 17));   // beyond the 16 plural slots
  ASSERT_TRUE(table.Initialise(4, 2));
  EXPECT_TRUE(table.Store({"first"}, CFlnStringTable::kSingle, 4));
  // Reported as success although the new value is dropped.
  EXPECT_TRUE(table.Store({"second"}, CFlnStringTable::kSingle, 4));
  EXPECT_STREQ(table.Get(CFlnStringTable::kSingle, 4, nullptr), "first");
  EXPECT_FALSE(table.Store({"x"}, CFlnStringTable::kSingle, 5));
  // Kinds other than 1 and 2 are refused.
  EXPECT_FALSE(table.Store({"x"}, 3, 1));
  DWORD count = 7;
  EXPECT_STREQ(table.Get(CFlnStringTable::kPlural, 2, &count), "");
  EXPECT_EQ(count, 7u);  // left as it was
}

// A line with n commas outside quotes gives n + 1 tokens, so no line gives an empty result.
TEST(CatalogText, TokensSplitOutsideQuotesWithoutTrimming) {
  const struct {
    const char* line;
    std::vector<std::string> tokens;
  } cases[] = {
      {"a,b,c", {"a", "b", "c"}},
      {"a, b", {"a", " b"}},
      {"\"x,y\",z", {"\"x,y\"", "z"}},
      {"a,,b", {"a", "", "b"}},
      {"", {""}},
      {"a,", {"a", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitTokens(c.line), c.tokens) << c.line;
}

// Offered names of one or four letters never match, whatever their first letters are.
TEST(CatalogText, LanguageMatchTable) {
  const struct {
    const char* requested;
    const char* offered;
    LanguageMatch match;
  } cases[] = {
      {"ENU", "enu", LanguageMatch::kExact},  {"enu", "en", LanguageMatch::kExact},
      {"enu", "eng", LanguageMatch::kPartial}, {"enu", "deu", LanguageMatch::kNone},
      {"en", "enu", LanguageMatch::kNone},    {"enu", "e", LanguageMatch::kNone},
      {"jpn", "JP", LanguageMatch::kExact},   {"enu", "enuk", LanguageMatch::kNone},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchLanguage(c.requested, c.offered), c.match) << c.requested << " / " << c.offered;
}

}  // namespace
}  // namespace textcat
