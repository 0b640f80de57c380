// Resource look-up in a module's table against a plain walk over every entry.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/internal/resource_table.h"

namespace resource_table_test {
namespace {

using platform::internal::Resource;
using platform::internal::ResourceTable;

// An id of 0 marks a named type or name, so one list can mix numbered and named entries.
// TableBytes and Reference read the same list, and an entry's place in it is its identity.
struct Entry {
  WORD type_id;  // 0: the type is named "TEX"
  WORD name_id;  // 0: the name is "A"
  WORD language;
};

// Writes the low `width` bytes, least significant first: 0x0409 with width 2 becomes 09 04. The
// vector is not grown, so it must already reach `at + width`.
void PutLe(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The serialized table of `entries`, each with one data byte: its place.
std::vector<std::uint8_t> TableBytes(const std::vector<Entry>& entries) {
  using namespace platform::internal;
  // The layout is the header, the entry records, the two names, then the data bytes. The total
  // size has to be known here because the header stores it.
  const std::size_t names = kResourceTableHeaderSize + entries.size() * kResourceEntrySize;
  const std::size_t data = names + 6;  // "TEX\0A\0"
  std::vector<std::uint8_t> bytes(data + entries.size());
  PutLe(bytes, 0, kResourceTableMagic, 4);
  PutLe(bytes, 4, kResourceTableVersion, 4);
  PutLe(bytes, 8, static_cast<std::uint32_t>(bytes.size()), 4);
  PutLe(bytes, 12, static_cast<std::uint32_t>(entries.size()), 4);
  std::memcpy(&bytes[names], "TEX\0A\0", 6);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::size_t at = kResourceTableHeaderSize + i * kResourceEntrySize;
    const Entry& e = entries[i];
    // A zero id sets the flag that makes the reader take the type or name from its string offset
    // instead of its number.
    PutLe(bytes, at, (e.type_id ? 0 : kResourceTypeIsName) | (e.name_id ? 0 : kResourceNameIsName), 2);
    PutLe(bytes, at + 2, e.language, 2);
    PutLe(bytes, at + 4, e.type_id, 2);
    PutLe(bytes, at + 6, e.name_id, 2);
    // Every entry gets both string offsets, numbered ones too, and all share the one "TEX" and the
    // one "A", which starts four bytes later.
    PutLe(bytes, at + 8, static_cast<std::uint32_t>(names), 4);
    PutLe(bytes, at + 12, static_cast<std::uint32_t>(names + 4), 4);
    PutLe(bytes, at + 16, static_cast<std::uint32_t>(data + i), 4);
    PutLe(bytes, at + 20, 1, 4);
    bytes[data + i] = static_cast<std::uint8_t>(i);
  }
  return bytes;
}

// The rule as written: among the entries of the type and name, the one of the
// language asked for; without one, a neutral entry, else US English, else the
// first. Returns the entry's place, or the error.
struct Expected {
  int place;  // -1: none
  DWORD error;
};
// The `< 0` tests keep the earliest match, so among duplicates the first entry wins.
Expected Reference(const std::vector<Entry>& entries, int type, int name, std::optional<WORD> language) {
  bool type_seen = false, name_seen = false;
  int neutral = -1, english = -1, first = -1, exact = -1;
  for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
    if (entries[i].type_id != type) continue;
    type_seen = true;
    if (entries[i].name_id != name) continue;
    name_seen = true;
    if (exact < 0 && language && entries[i].language == *language) exact = i;
    if (neutral < 0 && entries[i].language == 0) neutral = i;
    if (english < 0 && entries[i].language == 0x0409) english = i;
    if (first < 0) first = i;
  }
  // A language that was asked for gets no fallback: without an exact match the result is -1, even
  // when a neutral entry exists.
  int place = language ? exact : neutral >= 0 ? neutral : english >= 0 ? english : first;
  if (place >= 0) return {place, ERROR_SUCCESS};
  // The error names the first of type, name and language that matched nothing.
  return {-1, !type_seen ? ERROR_RESOURCE_TYPE_NOT_FOUND
              : !name_seen ? ERROR_RESOURCE_NAME_NOT_FOUND
                           : ERROR_RESOURCE_LANG_NOT_FOUND};
}

TEST(ResourceTable, FindAgreesWithAWalkOverEveryEntry) {
  const WORD kLanguages[] = {0x0000, 0x0409, 0x0407, 0x040C};
  for (unsigned seed = 1; seed <= 300; ++seed) {
    // The seed fixes the whole table, and a braced initializer evaluates left to right, so a seed
    // printed by a failure rebuilds the same entries.
    std::mt19937 random(seed);
    std::vector<Entry> entries(1 + random() % 24);
    for (Entry& e : entries) e = Entry{static_cast<WORD>(random() % 4), static_cast<WORD>(random() % 5),
                                       kLanguages[random() % 4]};
    const std::vector<std::uint8_t> bytes = TableBytes(entries);
    auto table = ResourceTable::Parse(bytes);
    ASSERT_TRUE(table) << "seed " << seed;
    // Stored types run from 0 to 3 and names from 0 to 4, so each loop goes one further to ask for
    // something that is absent.
    for (int type = 0; type <= 4; ++type) {
      for (int name = 0; name <= 5; ++name) {
        for (std::optional<WORD> language : {std::optional<WORD>(), std::optional<WORD>(0), std::optional<WORD>(0x0409),
                                             std::optional<WORD>(0x0407)}) {
          // Lower case is deliberate: the table stores "TEX" and "A", so a match shows that names
          // compare without case.
          const std::string type_text = type ? "#" + std::to_string(type) : "tex";
          const std::string name_text = name ? "#" + std::to_string(name) : "a";
          // Odd ids are passed as integers and even ones as text, so 3 goes as MAKEINTRESOURCEA(3)
          // and 2 as "#2". The key may point into type_text, which has to outlive the look-up.
          const LPCSTR type_key = type && type % 2 ? MAKEINTRESOURCEA(type) : type_text.c_str();
          const LPCSTR name_key = name && name % 2 ? MAKEINTRESOURCEA(name) : name_text.c_str();
          DWORD error = ERROR_SUCCESS;
          const Resource* found = table->Find(type_key, name_key, language, error);
          const Expected expected = Reference(entries, type, name, language);
          // The single data byte is the entry's place, so this tells which of several similar
          // entries was chosen.
          const int place = found ? found->data[0] : -1;
          EXPECT_EQ(place, expected.place) << "seed " << seed << " type " << type << " name " << name;
          if (!found) {
            EXPECT_EQ(error, expected.error) << "seed " << seed << " type " << type << " name " << name;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace resource_table_test
