/*
 * Tests the registry calls against a SQLite store in a temporary machine root, through handles as
 * a Windows program would use them. The first tests fix what single calls answer: sizes, order,
 * deletion rules and access rights. The later ones compare what this process remembers with what
 * the database holds, while this process or a child writes, and kill children to see that no write
 * is left half done. The last ones look below the calls at the log files, damaged databases, key
 * descriptors and an older schema. CloseRegistryDatabase is the usual way to drop the connection,
 * so that the next call has to open and read the store again.
 */
#include "platform/registry.h"
#include "platform/system_info.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_mapping.h"
#include "platform/security/acls.h"
#include "platform/security/security_descriptors.h"
#include "platform/security/sids.h"
#include "platform/sync.h"
#include "platform/testing/child_process.h"

namespace {

using platform::testing::ChildProcess;
using platform::testing::ScopedMachineRoot;

// The length is given by hand so that NULs inside and at the end count. bytes("abc", 4) takes in
// the literal's own final NUL, as a stored string has it. The length may exceed the visible text
// by that one byte at most.
std::string bytes(const char* text, std::size_t size) { return std::string(text, size); }

// Opens or creates a key and closes it at the end of the scope.
class Key {
 public:
  Key() = default;
  // Takes over a handle opened elsewhere; from then on the caller must not close it.
  explicit Key(HKEY handle) : handle_(handle) {}
  // The result of closing is ignored on purpose of the tests that delete a key while its handle is
  // still open: the handle has to be given back all the same.
  ~Key() {
    if (handle_) RegCloseKey(handle_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  // A failure is recorded but does not stop the test, since a function that returns a value cannot
  // use the fatal form. The Key then holds null and later calls on it answer ERROR_INVALID_HANDLE.
  // Used as a statement of its own, the call makes the key and closes the handle at once; the key
  // itself stays.
  static Key Create(HKEY root, const char* path, REGSAM access = KEY_ALL_ACCESS, DWORD* disposition = nullptr) {
    HKEY handle = nullptr;
    EXPECT_EQ(RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &handle, disposition),
              ERROR_SUCCESS)
        << path;
    return Key(handle);
  }
  // Asks for read access unless told otherwise, so a test that writes or deletes through the
  // handle has to request more. As with Create, opening is itself a check: a path that does not
  // exist fails the test.
  static Key Open(HKEY root, const char* path, REGSAM access = KEY_READ) {
    HKEY handle = nullptr;
    EXPECT_EQ(RegOpenKeyExA(root, path, 0, access, &handle), ERROR_SUCCESS) << path;
    return Key(handle);
  }
  // The source gives up its handle, otherwise both destructors would close it.
  Key(Key&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  // Lends the handle without giving it away. A temporary Key passed straight to a call lives until
  // the end of that statement, which is long enough for the call but not for keeping the handle.
  operator HKEY() const { return handle_; }

 private:
  HKEY handle_ = nullptr;
};

// Stores exactly the bytes given and adds no NUL; tests that want one put it in the data. The
// status is returned unjudged, because several tests expect a refusal.
LSTATUS set(HKEY key, const char* name, DWORD type, const std::string& data) {
  return RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                        static_cast<DWORD>(data.size()));
}

// Cuts the result by the size reported, so the stored NUL is part of it and expected strings are
// written with one. Any failure, a value of more than 4096 bytes included, reads as "<missing>".
std::string read_string(HKEY key, const char* name) {
  char buffer[4096] = {};
  DWORD size = sizeof buffer;
  if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
    return "<missing>";
  return std::string(buffer, size);
}

// Any error gives the fallback, so tests pass a number that the value cannot have at that point,
// such as 99 or ~0u.
DWORD read_dword(HKEY key, const char* name, DWORD fallback) {
  DWORD value = 0, size = sizeof value;
  return RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS
             ? value
             : fallback;
}

// Stops at the first status other than success, whatever its reason. A deleted key therefore gives
// an empty list just as a key without sub-keys does; tests that must tell these apart look at the
// status itself.
std::vector<std::string> subkey_names(HKEY key) {
  std::vector<std::string> names;
  char name[256];
  for (DWORD i = 0; RegEnumKeyA(key, i, name, sizeof name) == ERROR_SUCCESS; ++i) names.push_back(name);
  return names;
}

std::vector<std::string> value_names(HKEY key) {
  std::vector<std::string> names;
  char name[256];
  DWORD size = sizeof name;
  // The size is room on the way in and name length on the way out, so it is reset for each index.
  // Left alone after "id00" it would be 4, and the next name of four letters would no longer fit.
  for (DWORD i = 0; RegEnumValueA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
       ++i, size = sizeof name)
    names.push_back(name);
  return names;
}

class RegistryTest : public ::testing::Test {
 protected:
  ScopedMachineRoot root_;
};

// ---- Values: names, types, sizes, size queries, short buffers ----

struct ValueCase {
  const char* behaviour;
  const char* stored_name;  // nullptr: the default value
  DWORD type;
  std::string data;
  const char* asked_name;
  int buffer_size;  // -1: size query without a buffer
  LSTATUS status;
  // What the size variable holds after the call. On success and on ERROR_MORE_DATA it is the
  // stored size; when the value is not found it stays what the caller passed in, hence 16 in that
  // row.
  DWORD reported_size;
};

TEST_F(RegistryTest, ValuesReadBackWithTheirTypeAndSize) {
  const std::string three_hundred(300, 'x');
  const ValueCase cases[] = {
      {"a string reads back under another case, its size counting the NUL", "Name", REG_SZ, bytes("abc", 4), "NAME",
       256, ERROR_SUCCESS, 4},
      {"a size query without a buffer gives the stored size", "Name", REG_SZ, bytes("abc", 4), "name", -1,
       ERROR_SUCCESS, 4},
      {"a buffer one byte short gives ERROR_MORE_DATA and the needed size", "Name", REG_SZ, bytes("abc", 4), "Name",
       3, ERROR_MORE_DATA, 4},
      {"a buffer of exactly the size is enough", "Name", REG_SZ, bytes("abc", 4), "Name", 4, ERROR_SUCCESS, 4},
      {"a 300-byte value does not fit 256 bytes", "Long", REG_SZ, three_hundred, "long", 256, ERROR_MORE_DATA, 300},
      {"a 300-byte value fits 520 bytes", "Long", REG_SZ, three_hundred, "long", 520, ERROR_SUCCESS, 300},
      {"a DWORD is four bytes", "Replay Control", REG_DWORD, bytes("\x01\x02\x00\x00", 4), "replay control", 4,
       ERROR_SUCCESS, 4},
      {"a DWORD read into two bytes is refused", "Replay Control", REG_DWORD, bytes("\x01\x02\x00\x00", 4),
       "Replay Control", 2, ERROR_MORE_DATA, 4},
      {"an empty binary value exists with size 0", "Empty", REG_BINARY, std::string(), "EMPTY", 16, ERROR_SUCCESS, 0},
      {"a binary value keeps zero bytes", "Blob", REG_BINARY, bytes("\0\xff\0\x10", 4), "blob", 16, ERROR_SUCCESS, 4},
      {"a multi-string keeps its inner and final NULs", "List", REG_MULTI_SZ, bytes("a\0bc\0", 6), "list", 16,
       ERROR_SUCCESS, 6},
      {"an expandable string keeps its type", "Path", REG_EXPAND_SZ, bytes("%TEMP%", 7), "PATH", 16, ERROR_SUCCESS,
       7},
      {"a value of type none holds bytes", "Nothing", REG_NONE, bytes("z", 1), "nothing", 16, ERROR_SUCCESS, 1},
      {"the default value has the empty name", nullptr, REG_SZ, bytes("Enable", 7), "", 257, ERROR_SUCCESS, 7},
      {"the default value is also found with a NULL name", "", REG_SZ, bytes("Enable", 7), nullptr, 257,
       ERROR_SUCCESS, 7},
      {"a missing value is not found", "Name", REG_SZ, bytes("abc", 4), "Other", 16, ERROR_FILE_NOT_FOUND, 16},
      {"a value name with a backslash is one name", "a\\b", REG_SZ, bytes("v", 2), "A\\B", 16, ERROR_SUCCESS, 2},
  };
  // Each row starts from a new key and removes it at the end, so no value of an earlier row can
  // answer a later query.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    Key key = Key::Create(HKEY_LOCAL_MACHINE, "Software\\Values");
    ASSERT_EQ(set(key, c.stored_name, c.type, c.data), ERROR_SUCCESS);
    // Filled with 0xCC so that bytes the call did not write can be recognised. At least one byte
    // is kept, because the checks below look at the first element even where the row asks without
    // a buffer.
    std::vector<BYTE> buffer(c.buffer_size > 0 ? c.buffer_size : 1, 0xCC);
    DWORD type = 0xDEAD;
    DWORD size = c.buffer_size >= 0 ? static_cast<DWORD>(c.buffer_size) : 0;
    EXPECT_EQ(RegQueryValueExA(key, c.asked_name, nullptr, &type, c.buffer_size >= 0 ? buffer.data() : nullptr, &size),
              c.status);
    EXPECT_EQ(size, c.reported_size);
    // Neither type nor data is looked at when nothing was found; the status and the untouched size
    // have been checked above.
    if (c.status == ERROR_FILE_NOT_FOUND) continue;
    EXPECT_EQ(type, c.type);
    if (c.status == ERROR_SUCCESS && c.buffer_size >= 0) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), size), c.data);
      // The guard byte exists only when the buffer is larger than the value. With the empty value
      // it is the very first byte, so that row checks that nothing at all was written.
      if (c.buffer_size > static_cast<int>(size)) {
        EXPECT_EQ(buffer[size], 0xCC) << "wrote past the value";
      }
    }
    if (c.status == ERROR_MORE_DATA) {
      EXPECT_EQ(buffer[0], 0xCC) << "a short buffer is left alone";
    }
    // The handle in key is still open here and is closed only as the round ends, so deletion has
    // to work on a key that is in use.
    ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Values"), ERROR_SUCCESS);
  }
}

TEST_F(RegistryTest, ValueNamesKeepTheirFirstSpellingAndTypesCanChange) {
  Key key = Key::Create(HKEY_LOCAL_MACHINE, "Software\\Spelling");
  ASSERT_EQ(set(key, "MixedCase", REG_SZ, bytes("one", 4)), ERROR_SUCCESS);
  // The second write replaces type and data but not the name, so the list keeps "MixedCase" while
  // lookups accept any spelling.
  ASSERT_EQ(set(key, "MIXEDCASE", REG_DWORD, bytes("\x07\0\0\0", 4)), ERROR_SUCCESS);
  EXPECT_EQ(value_names(key), std::vector<std::string>{"MixedCase"});
  EXPECT_EQ(read_dword(key, "mixedcase", 0), 7u);
  DWORD type = 0;
  // With both data and size null the call still reports the type, so a caller can ask for the type
  // alone.
  EXPECT_EQ(RegQueryValueExA(key, "mixedCASE", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(RegDeleteValueA(key, "MIXEDCASE"), ERROR_SUCCESS);
  // The two spellings name one value, so the first deletion leaves nothing for the second.
  EXPECT_EQ(RegDeleteValueA(key, "MixedCase"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueExA(key, "MixedCase", nullptr, &type, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, OldStyleCallsReadAndWriteTheDefaultValueOfASubkey) {
  // The length argument is 0 although the text has eight letters: the length is taken from the
  // string itself. Reading back gives 9, with the NUL counted.
  ASSERT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, ".HTM", REG_SZ, "htmlfile", 0), ERROR_SUCCESS);
  char text[32] = {};
  LONG size = sizeof text;
  EXPECT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, ".htm", text, &size), ERROR_SUCCESS);
  EXPECT_STREQ(text, "htmlfile");
  EXPECT_EQ(size, 9);
  // HKEY_CLASSES_ROOT is the classes key of the machine.
  Key classes = Key::Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\.HTM");
  EXPECT_EQ(read_string(classes, ""), bytes("htmlfile", 9));
  // A key without a default value reads as the empty string.
  Key bare = Key::Create(HKEY_CLASSES_ROOT, "Bare");
  // The previous call left 9 in the variable, so the full room is stated again. The answer of 1 is
  // the lone NUL of an empty string; an absent default value is no error for this old call.
  size = sizeof text;
  EXPECT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, "Bare", text, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 1);
  // The old call stores plain strings only, and any other type is refused as a bad argument.
  EXPECT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, "Bare", REG_DWORD, "x", 1), ERROR_INVALID_PARAMETER);
}

// ---- Keys: paths, case, dispositions ----

TEST_F(RegistryTest, KeysMatchWithoutCaseAndCreateReportsNewOrExisting) {
  DWORD disposition = 0;
  {
    // A single call makes every key along the path that does not exist yet. The disposition speaks
    // for the last one, which is new here; the same path in other letters finds it in the next
    // block.
    Key created = Key::Create(HKEY_LOCAL_MACHINE,
                              "\\System\\CurrentControlSet\\control\\Print\\Printers\\Demo\\PrinterDriverData",
                              KEY_ALL_ACCESS, &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  }
  {
    Key again = Key::Create(HKEY_LOCAL_MACHINE, "SYSTEM\\currentcontrolset\\Control\\PRINT\\printers\\demo\\"
                                                "printerdriverdata", KEY_ALL_ACCESS, &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  }
  // Every form of the path names the same key: leading and trailing backslash, any case.
  for (const char* path : {"System\\CurrentControlSet\\Control\\Print\\Printers\\Demo",
                           "\\system\\currentcontrolset\\control\\print\\printers\\DEMO",
                           "System\\CurrentControlSet\\Control\\Print\\Printers\\Demo\\"}) {
    SCOPED_TRACE(path);
    Key key = Key::Open(HKEY_LOCAL_MACHINE, path);
    EXPECT_EQ(subkey_names(key), std::vector<std::string>{"PrinterDriverData"});
  }
  HKEY handle = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\Nowhere", 0, KEY_READ, &handle), ERROR_FILE_NOT_FOUND);
  // A failed open must leave no handle behind, so that callers may test the pointer alone.
  EXPECT_EQ(handle, nullptr);
  // One backslash at either end of a path is accepted, but two in a row would mean a key with an
  // empty name and are refused. A single name of 256 characters is too long, which is also a bad
  // argument and not a missing key.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\\\CurrentControlSet", 0, KEY_READ, &handle),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, std::string(256, 'k').c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &handle, nullptr),
            ERROR_INVALID_PARAMETER);
  // A key created below an open key, and the old-style open that hands back the same handle.
  Key demo = Key::Open(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Print\\Printers\\Demo",
                       KEY_ALL_ACCESS);
  // Opening the empty path gives back the caller's own handle and not a second one. It is not
  // closed separately here: demo closes it, and closing both would close one handle twice.
  HKEY same = nullptr;
  EXPECT_EQ(RegOpenKeyA(demo, "", &same), ERROR_SUCCESS);
  EXPECT_EQ(same, static_cast<HKEY>(demo));
  Key child = Key::Create(demo, "Child", KEY_ALL_ACCESS, &disposition);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  EXPECT_EQ(subkey_names(demo), (std::vector<std::string>{"Child", "PrinterDriverData"}));
}

TEST_F(RegistryTest, CurrentUserIsAKeyOfItsOwnUnderUsers) {
  {
    Key settings = Key::Create(HKEY_CURRENT_USER, "software\\QUARN\\IVG3\\IVGData");
    ASSERT_EQ(set(settings, "Demo", REG_SZ, bytes("call", 5)), ERROR_SUCCESS);
  }
  // The user's key is named after the Unix user id: for id 1000 it is S-1-22-1-1000. The path
  // through HKEY_USERS and the one through HKEY_CURRENT_USER must lead to the same values.
  std::string user = "S-1-22-1-" + std::to_string(getuid());
  Key users = Key::Open(HKEY_USERS, "", KEY_READ);
  EXPECT_EQ(subkey_names(users), std::vector<std::string>{user});
  Key same = Key::Open(HKEY_USERS, (user + "\\Software\\quarn\\ivg3\\ivgdata").c_str());
  EXPECT_EQ(read_string(same, "demo"), bytes("call", 5));
  // The same path under the machine's root is not found, so the user's keys do not show through
  // there.
  HKEY handle = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\QUARN\\IVG3", 0, KEY_READ, &handle), ERROR_FILE_NOT_FOUND);
}

// The open store is kept between calls; a new machine root must still get its own.
TEST_F(RegistryTest, EachMachineRootHasItsOwnRegistryEvenWithTheStoreKept) {
  {
    Key first = Key::Create(HKEY_LOCAL_MACHINE, "software\\QUARN\\IVG3");
    ASSERT_EQ(set(first, "Root", REG_SZ, bytes("first", 6)), ERROR_SUCCESS);
  }
  {
    // The inner root replaces the outer one until the end of the block. The store kept open from
    // the first root must not answer in the meantime, which the failed open checks before anything
    // is created here.
    ScopedMachineRoot second;
    HKEY handle = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\QUARN\\IVG3", 0, KEY_READ, &handle), ERROR_FILE_NOT_FOUND);
    Key created = Key::Create(HKEY_LOCAL_MACHINE, "software\\QUARN\\IVG3");
    ASSERT_EQ(set(created, "Root", REG_SZ, bytes("second", 7)), ERROR_SUCCESS);
    EXPECT_EQ(read_string(Key::Open(HKEY_LOCAL_MACHINE, "software\\QUARN\\IVG3"), "Root"), bytes("second", 7));
    EXPECT_TRUE(std::filesystem::exists(second.path() / "state" / "registry.db"));
  }
  // Back in the first root: its own value again, through the predefined keys too.
  EXPECT_EQ(read_string(Key::Open(HKEY_LOCAL_MACHINE, "software\\QUARN\\IVG3"), "Root"), bytes("first", 6));
}

// ---- Enumeration: order, end, short buffers, key information ----

TEST_F(RegistryTest, EnumerationIsInCaseInsensitiveNameOrderAndEndsWithNoMoreItems) {
  Key key = Key::Create(HKEY_LOCAL_MACHINE, "Software\\Enum");
  // The names mix cases and are created out of order, so neither the order of creation nor a plain
  // byte comparison gives the expected list.
  for (const char* name : {"P0000000000000001", "beta", "Alpha", "p0000000000000000", "ALPHA2", "_under"})
    Key::Create(key, name);
  for (const char* name : {"Zed", "ID01", "id00", "", "Path"}) ASSERT_EQ(set(key, name, REG_SZ, bytes("v", 2)), 0);
  ASSERT_EQ(set(key, "Data", REG_BINARY, std::string(40, '\x5a')), ERROR_SUCCESS);

  // "_under" comes first because names compare as if in lower case: the underscore has code 95,
  // below "a" at 97 but above "Z" at 90. Comparing in upper case would put it last.
  EXPECT_EQ(subkey_names(key),
            (std::vector<std::string>{"_under", "Alpha", "ALPHA2", "beta", "p0000000000000000", "P0000000000000001"}));
  EXPECT_EQ(value_names(key), (std::vector<std::string>{"", "Data", "id00", "ID01", "Path", "Zed"}));

  char name[256];
  DWORD name_size = sizeof name;
  // There are six sub-keys and six values, numbered 0 to 5, so index 6 is the first one past the
  // end for both.
  EXPECT_EQ(RegEnumKeyA(key, 6, name, sizeof name), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(RegEnumValueA(key, 6, name, &name_size, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  // A name buffer without room for the NUL.
  EXPECT_EQ(RegEnumKeyA(key, 1, name, 5), ERROR_MORE_DATA);
  // "Alpha" needs five bytes and one for the NUL, so 6 is the smallest buffer that works and 5 is
  // refused.
  EXPECT_EQ(RegEnumKeyA(key, 1, name, 6), ERROR_SUCCESS);
  EXPECT_STREQ(name, "Alpha");
  // Index 1 is the value "Data". Its four letters leave no room for the NUL in a buffer of 4.
  name_size = 4;
  EXPECT_EQ(RegEnumValueA(key, 1, name, &name_size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  // A data buffer too short: the name comes, the data size is the one needed.
  BYTE data[16];
  DWORD data_size = sizeof data, type = 0;
  name_size = sizeof name;
  // The 40 bytes of data do not fit 16, but name, type and needed size are still filled in, so a
  // caller can make a larger buffer and ask for the same index again. The name size now excludes
  // the NUL.
  EXPECT_EQ(RegEnumValueA(key, 1, name, &name_size, nullptr, &type, data, &data_size), ERROR_MORE_DATA);
  EXPECT_STREQ(name, "Data");
  EXPECT_EQ(name_size, 4u);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(data_size, 40u);
  // Extended enumeration gives the class and a write time.
  Key::Create(key, "Classy");
  HKEY classy = nullptr;
  char class_name[] = "PrinterClass";
  ASSERT_EQ(RegCreateKeyExA(key, "WithClass", 0, class_name, 0, KEY_READ, nullptr, &classy, nullptr), ERROR_SUCCESS);
  RegCloseKey(classy);
  char found_class[64];
  DWORD class_size = sizeof found_class;
  FILETIME written{};
  name_size = sizeof name;
  // Index 7 is the last of eight: "Classy" sorts after "beta" as number 4 and moves the two long
  // names to 5 and 6. The class size, like the name size, leaves out the NUL, so "PrinterClass"
  // counts 12.
  EXPECT_EQ(RegEnumKeyExA(key, 7, name, &name_size, nullptr, found_class, &class_size, &written), ERROR_SUCCESS);
  EXPECT_STREQ(name, "WithClass");
  EXPECT_STREQ(found_class, "PrinterClass");
  EXPECT_EQ(class_size, 12u);
  EXPECT_GT(written.dwHighDateTime, 0x01D00000u) << "a time after 2015";

  DWORD sub_keys = 0, max_sub_key = 0, max_class = 0, values = 0, max_value_name = 0, max_value = 0;
  EXPECT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &sub_keys, &max_sub_key, &max_class, &values,
                             &max_value_name, &max_value, nullptr, nullptr),
            ERROR_SUCCESS);
  // The largest lengths are counted without a NUL too: 17 for the long names of one letter and
  // sixteen digits, 12 for the class, 4 for names such as "Data". The largest data is the 40 bytes
  // of binary.
  EXPECT_EQ(sub_keys, 8u);
  EXPECT_EQ(max_sub_key, 17u);
  EXPECT_EQ(max_class, 12u);
  EXPECT_EQ(values, 6u);
  EXPECT_EQ(max_value_name, 4u);
  EXPECT_EQ(max_value, 40u);
}

// ---- Deletion ----

TEST_F(RegistryTest, DeleteKeyIsRefusedWhileTheKeyHasSubkeys) {
  Key::Create(HKEY_LOCAL_MACHINE, "Software\\Tree\\Branch\\Leaf");
  // This handle stays open across the whole test, so that the calls made after the deletion can
  // show what it is still good for.
  Key branch = Key::Open(HKEY_LOCAL_MACHINE, "Software\\Tree\\Branch", KEY_ALL_ACCESS);
  ASSERT_EQ(set(branch, "kept", REG_DWORD, bytes("\1\0\0\0", 4)), ERROR_SUCCESS);

  // No Windows version is set here, so the test relies on the default version of a new machine
  // root being one that refuses to delete a key with sub-keys.
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Tree"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Tree\\Branch"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(read_dword(branch, "kept", 0), 1u) << "a refused delete changes nothing";
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Tree\\Missing"), ERROR_FILE_NOT_FOUND);
  // Deleting the leaf through its parent's handle takes away the last sub-key, after which the
  // branch itself can go, although a handle to it is open.
  EXPECT_EQ(RegDeleteKeyA(branch, "LEAF"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "software\\tree\\branch"), ERROR_SUCCESS);
  // The open handle now names a deleted key.
  EXPECT_EQ(set(branch, "kept", REG_DWORD, bytes("\2\0\0\0", 4)), ERROR_KEY_DELETED);
  DWORD size = 0;
  // Reading, listing and creating through the old handle all say that the key was deleted. That
  // differs from ERROR_INVALID_HANDLE, since the handle itself is still open, and from
  // ERROR_FILE_NOT_FOUND, since it is not the value that is absent.
  EXPECT_EQ(RegQueryValueExA(branch, "kept", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  char name[64];
  EXPECT_EQ(RegEnumKeyA(branch, 0, name, sizeof name), ERROR_KEY_DELETED);
  HKEY handle = nullptr;
  EXPECT_EQ(RegCreateKeyExA(branch, "Again", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
            ERROR_KEY_DELETED);
  // A key made again under the same name is a new key, its old values gone.
  Key recreated = Key::Create(HKEY_LOCAL_MACHINE, "Software\\Tree\\Branch");
  // The fallback 99 shows that the value 1 stored under the old key did not pass to the new one of
  // the same name.
  EXPECT_EQ(read_dword(recreated, "kept", 99), 99u);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, ""), ERROR_ACCESS_DENIED) << "a root is never deleted";
}

// Windows 95 and 98 delete a key with its subtree; NT keeps refusing.
TEST_F(RegistryTest, DeleteKeyTakesTheWholeSubtreeOnlyOnNinetyFiveAndNinetyEight) {
  using platform::WindowsVersion;
  const struct {
    WindowsVersion version;
    LSTATUS result;
  } cases[] = {{WindowsVersion::k95, ERROR_SUCCESS},
               {WindowsVersion::k95Osr2, ERROR_SUCCESS},
               {WindowsVersion::k98, ERROR_SUCCESS},
               {WindowsVersion::kNt4, ERROR_ACCESS_DENIED},
               {WindowsVersion::k2000, ERROR_ACCESS_DENIED}};
  for (const auto& c : cases) {
    // The version is changed on one machine root between rounds, so the delete call has to follow
    // the version set at the moment and not one remembered from its first use.
    ASSERT_TRUE(platform::SetMachineWindowsVersion(c.version));
    Key::Create(HKEY_CURRENT_USER, "Software\\Run\\Printer A\\Deeper");
    Key leaf = Key::Create(HKEY_CURRENT_USER, "Software\\Run\\Printer B");
    ASSERT_EQ(set(leaf, "ThreadID", REG_DWORD, bytes("\7\0\0\0", 4)), ERROR_SUCCESS);
    // A sibling outside the deleted tree, checked afterwards so that a deletion reaching too far
    // is noticed.
    Key sibling = Key::Create(HKEY_CURRENT_USER, "Software\\Kept");
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Run"), c.result) << platform::WindowsVersionName(c.version);
    HKEY probe = nullptr;
    LSTATUS opened = RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Run\\Printer A\\Deeper", 0, KEY_READ, &probe);
    // On success the deepest key must be gone, not just its parent; after a refusal it must still
    // open. Looking only at "Run" would miss keys left without a parent.
    EXPECT_EQ(opened, c.result == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS);
    if (opened == ERROR_SUCCESS) RegCloseKey(probe);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Kept", 0, KEY_READ, &probe), ERROR_SUCCESS);
    RegCloseKey(probe);
    // Clean up for the next version, depth first as NT needs.
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Run\\Printer A\\Deeper");
    // These results go unchecked because after a round of the 95 kind the keys are gone already.
    // Deepest first is the one order that works under both rules.
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Run\\Printer A");
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Run\\Printer B");
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Run");
  }
  ASSERT_TRUE(platform::SetMachineWindowsVersion(WindowsVersion::k98));
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, ""), ERROR_ACCESS_DENIED) << "a root is never deleted";
}

// ---- Access rights and handles ----

enum class Operation { kQuery, kSet, kDeleteValue, kCreateNewSubkey, kOpenExistingSubkey, kDeleteSubkey, kEnumKeys };

// The access is what the handle is opened with on a key that already exists; the operation then
// runs through that handle alone, so the status shows what the handle's own rights allow.
struct AccessCase {
  const char* behaviour;
  REGSAM access;
  Operation operation;
  LSTATUS status;
};

LSTATUS run(Operation operation, HKEY key) {
  HKEY child = nullptr;
  DWORD size = 0;
  char name[64];
  // A starting value that no row expects, so an operation added to the enumeration without a case
  // here fails its row and does not pass by chance.
  LSTATUS status = ERROR_GEN_FAILURE;
  switch (operation) {
    case Operation::kQuery: return RegQueryValueExA(key, "value", nullptr, nullptr, nullptr, &size);
    case Operation::kSet: return set(key, "value", REG_DWORD, bytes("\5\0\0\0", 4));
    case Operation::kDeleteValue: return RegDeleteValueA(key, "value");
    case Operation::kCreateNewSubkey:
      // Full access is asked for the new child, but what decides is the right of the parent handle
      // to create sub-keys. The next case asks for an existing sub-key with read access, which
      // needs no such right.
      status = RegCreateKeyExA(key, "Fresh", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr);
      break;
    case Operation::kOpenExistingSubkey:
      status = RegCreateKeyExA(key, "Existing", 0, nullptr, 0, KEY_READ, nullptr, &child, nullptr);
      break;
    case Operation::kDeleteSubkey: return RegDeleteKeyA(key, "Existing");
    case Operation::kEnumKeys: return RegEnumKeyA(key, 0, name, sizeof name);
  }
  // The two cases that open a child come through here, so no handle is left over. It is null when
  // the call was refused.
  if (child) RegCloseKey(child);
  return status;
}

TEST_F(RegistryTest, AHandleCanDoOnlyWhatItsAccessAllows) {
  const AccessCase cases[] = {
      {"a read handle reads", KEY_READ, Operation::kQuery, ERROR_SUCCESS},
      {"a read handle enumerates", KEY_READ, Operation::kEnumKeys, ERROR_SUCCESS},
      {"a read handle cannot set a value", KEY_READ, Operation::kSet, ERROR_ACCESS_DENIED},
      {"a read handle cannot delete a value", KEY_READ, Operation::kDeleteValue, ERROR_ACCESS_DENIED},
      {"a read handle cannot create a subkey", KEY_READ, Operation::kCreateNewSubkey, ERROR_ACCESS_DENIED},
      {"a read handle may open an existing subkey through create", KEY_READ, Operation::kOpenExistingSubkey,
       ERROR_SUCCESS},
      {"a read handle cannot delete a subkey", KEY_READ, Operation::kDeleteSubkey, ERROR_ACCESS_DENIED},
      {"a handle opened with no rights reads nothing", 0, Operation::kQuery, ERROR_ACCESS_DENIED},
      {"a write handle cannot read", KEY_WRITE, Operation::kQuery, ERROR_ACCESS_DENIED},
      {"a write handle sets", KEY_WRITE, Operation::kSet, ERROR_SUCCESS},
      {"a write handle creates", KEY_WRITE, Operation::kCreateNewSubkey, ERROR_SUCCESS},
      {"a set-value handle deletes a value", KEY_SET_VALUE, Operation::kDeleteValue, ERROR_SUCCESS},
      {"a full-access handle deletes a subkey", KEY_ALL_ACCESS, Operation::kDeleteSubkey, ERROR_SUCCESS},
      {"generic read is read access", 0x80000000, Operation::kSet, ERROR_ACCESS_DENIED},
      {"generic write is write access", 0x40000000, Operation::kSet, ERROR_SUCCESS},
  };
  // The key is set up with full access in one scope and opened with the tested access in the next,
  // so the limited handle is the only one of the two in use during the operation.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    {
      Key setup = Key::Create(HKEY_LOCAL_MACHINE, "Software\\Access");
      ASSERT_EQ(set(setup, "value", REG_DWORD, bytes("\1\0\0\0", 4)), ERROR_SUCCESS);
      Key::Create(setup, "Existing");
    }
    {
      Key key = Key::Open(HKEY_LOCAL_MACHINE, "Software\\Access", c.access);
      EXPECT_EQ(run(c.operation, key), c.status);
    }
    // Either sub-key may be absent: "Fresh" exists only after a successful creation, and one row
    // deletes "Existing" itself. Only the last deletion is checked, since a key left over would
    // spoil the next row.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Access\\Existing");
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Access\\Fresh");
    ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Access"), ERROR_SUCCESS);
  }
}

TEST_F(RegistryTest, UnknownAndClosedHandlesAreRefused) {
  HKEY closed = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\Handles", &closed), ERROR_SUCCESS);
  ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
  HKEY forged = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x12345678));
  // Three kinds of bad handle take the same path: null, one that was valid until it was closed,
  // and a number that was not handed out here. The closed one shows that the table forgets a
  // handle on closing.
  for (HKEY bad : {static_cast<HKEY>(nullptr), closed, forged}) {
    SCOPED_TRACE(reinterpret_cast<std::uintptr_t>(bad));
    HKEY out = nullptr;
    DWORD size = 0, index_size = 8;
    char name[8];
    // The handle is judged before anything else, so the same answer is expected from calls that
    // would otherwise fail for a missing key or value. Closing a handle a second time is an error
    // as well.
    EXPECT_EQ(RegOpenKeyExA(bad, "x", 0, KEY_READ, &out), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCreateKeyExA(bad, "x", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &out, nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExA(bad, "x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(set(bad, "x", REG_SZ, bytes("", 1)), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegDeleteValueA(bad, "x"), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegDeleteKeyA(bad, "x"), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegEnumKeyA(bad, 0, name, sizeof name), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegEnumValueA(bad, 0, name, &index_size, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryInfoKeyA(bad, nullptr, nullptr, nullptr, &size, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegFlushKey(bad), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(bad), ERROR_INVALID_HANDLE);
  }
  // Bad pointers where the calls need them.
  HKEY out = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
  BYTE data[4];
  // A data buffer without a size is refused, because the call could not know how much room there
  // is. A null data pointer with a length of 4 is a different fault and answers ERROR_NOACCESS.
  EXPECT_EQ(RegQueryValueExA(HKEY_LOCAL_MACHINE, "x", nullptr, nullptr, data, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueExA(HKEY_LOCAL_MACHINE, "x", 0, REG_BINARY, nullptr, 4), ERROR_NOACCESS);
  EXPECT_EQ(RegEnumKeyExA(HKEY_LOCAL_MACHINE, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Nowhere", 0, KEY_READ, &out), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegFlushKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS) << "closing a predefined key is harmless";
}

TEST_F(RegistryTest, ThreadsShareTheStoreSafely) {
  constexpr int kThreads = 4, kWrites = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread has a key of its own but they share one store in this process. Every write is
    // read back at once, so an answer meant for another thread or an older one would differ from
    // i. A fatal check in here ends only its own thread.
    threads.emplace_back([t] {
      Key key = Key::Create(HKEY_LOCAL_MACHINE, ("Software\\Threads\\T" + std::to_string(t)).c_str());
      for (DWORD i = 0; i < kWrites; ++i) {
        ASSERT_EQ(RegSetValueExA(key, "n", 0, REG_DWORD, reinterpret_cast<BYTE*>(&i), 4), ERROR_SUCCESS);
        ASSERT_EQ(read_dword(key, "n", ~0u), i);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  Key parent = Key::Open(HKEY_LOCAL_MACHINE, "Software\\Threads");
  // Only the number of keys is left to compare here, as the values were checked while the threads
  // ran.
  EXPECT_EQ(subkey_names(parent).size(), static_cast<std::size_t>(kThreads));
}

// ---- Several processes ----

constexpr int kBigValueSize = 16384;

// Writes `count` numbered values of its own and rewrites one shared big value
// filled with a single byte; every read of the shared value must be whole.
INKHOST_CHILD_MAIN(registry_writer) {
  const std::string& tag = args.at(0);
  int count = std::stoi(args.at(1));
  HKEY key = nullptr;
  // Each failure has its own exit code, from 2 to 7, so the parent's report tells which step went
  // wrong.
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Shared", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return 2;
  std::string big(kBigValueSize, tag[0]);
  std::vector<BYTE> seen(kBigValueSize);
  for (DWORD i = 0; i < static_cast<DWORD>(count); ++i) {
    std::string name = tag + std::to_string(i);
    if (RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&i), 4) != ERROR_SUCCESS) return 3;
    // The letters run through three values from the tag on: a, b, c for one writer and m, n, o for
    // the other. They do not overlap, so a value mixed from two writes shows as unequal bytes,
    // whether both writes came from one process or not.
    big.assign(kBigValueSize, static_cast<char>(tag[0] + (i % 3)));
    if (set(key, "big", REG_BINARY, big) != ERROR_SUCCESS) return 4;
    DWORD size = kBigValueSize;
    // The value read may well be the other writer's, so only its size and its evenness are
    // checked, not the letter.
    if (RegQueryValueExA(key, "big", nullptr, nullptr, seen.data(), &size) != ERROR_SUCCESS) return 5;
    if (size != kBigValueSize) return 6;
    for (BYTE b : seen)
      if (b != seen[0]) return 7;  // a torn value
  }
  RegCloseKey(key);
  return 0;
}

TEST_F(RegistryTest, TwoProcessesWritingTheSameKeyLoseNothing) {
  constexpr int kCount = 300;
  Key::Create(HKEY_LOCAL_MACHINE, "Software\\Shared");  // the database exists before the children start
  {
    ChildProcess first("registry_writer", {"a", std::to_string(kCount)});
    ChildProcess second("registry_writer", {"m", std::to_string(kCount)});
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(second.Wait(), 0);
  }
  Key key = Key::Open(HKEY_LOCAL_MACHINE, "Software\\Shared");
  for (const char* tag : {"a", "m"}) {
    for (DWORD i = 0; i < kCount; ++i) {
      std::string name = tag + std::to_string(i);
      // Every numbered value must have survived, since each name was written once and by one
      // process only. The fallback ~0u lies outside the range of numbers written.
      ASSERT_EQ(read_dword(key, name.c_str(), ~0u), i) << name;
    }
  }
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  // Two writers with 300 names each and the one shared value "big" make 601. A higher count would
  // mean that one name was stored twice.
  EXPECT_EQ(values, 2u * kCount + 1);
}

INKHOST_CHILD_MAIN(registry_set_one) {
  HKEY key = nullptr;
  // Opens the key and does not create it, so exit code 2 also tells that the parent's key could
  // not be seen from here.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Seen", 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return 2;
  DWORD value = std::stoul(args.at(0));
  LSTATUS status = RegSetValueExA(key, "value", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4);
  // The result is not reported from here; the parent finds out from its list of sub-keys, which it
  // had read before this child started.
  RegDeleteKeyA(key, "Gone");
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? 0 : 3;
}

TEST_F(RegistryTest, AnotherProcessesWriteIsSeenAtOnceThroughAWarmCache) {
  Key key = Key::Create(HKEY_LOCAL_MACHINE, "Software\\Seen");
  Key::Create(key, "Gone");
  ASSERT_EQ(set(key, "value", REG_DWORD, bytes("\1\0\0\0", 4)), ERROR_SUCCESS);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(read_dword(key, "value", 0), 1u);  // now cached
  ASSERT_EQ(subkey_names(key), std::vector<std::string>{"Gone"});
  ChildProcess child("registry_set_one", {"2"});
  ASSERT_EQ(child.Wait(), 0);
  // The handle was opened before the child wrote and no call asks for a refresh in between, so the
  // store has to notice the foreign write by itself, for a single value as well as for a list.
  EXPECT_EQ(read_dword(key, "value", 0), 2u);
  EXPECT_TRUE(subkey_names(key).empty());
}

// Gives the bare status and closes whatever was opened, so that a key that is not found and a
// parent that was deleted can be told apart.
LSTATUS open_status(HKEY root, const char* path) {
  HKEY handle = nullptr;
  LSTATUS status = RegOpenKeyExA(root, path, 0, KEY_READ, &handle);
  if (handle) RegCloseKey(handle);
  return status;
}

// Asks for the size alone. Unlike read_dword it does not hide the reason behind a fallback.
LSTATUS query_status(HKEY key, const char* name) {
  DWORD size = 0;
  return RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &size);
}

// Each write of this process below follows reads made twice, so that every
// answer a stale entry could give comes from the cache.
TEST_F(RegistryTest, ThisProcessesOwnWritesAreSeenAtOnceThroughAWarmCache) {
  Key key = Key::Create(HKEY_LOCAL_MACHINE, "Software\\Own");
  Key doomed = Key::Create(key, "Doomed");
  ASSERT_EQ(set(key, "Kept", REG_DWORD, bytes("\1\0\0\0", 4)), ERROR_SUCCESS);
  ASSERT_EQ(set(doomed, "inside", REG_SZ, bytes("x", 2)), ERROR_SUCCESS);
  // Reads present and absent things alike, because a remembered "not found" goes stale just as a
  // remembered value does. The results are thrown away; once doomed is deleted, the reads through
  // it fail, and that failure is part of what gets remembered.
  auto warm = [&] {
    for (int i = 0; i < 2; ++i) {
      read_dword(key, "Kept", 0);
      read_dword(key, "Absent", 0);
      subkey_names(key);
      value_names(key);
      read_string(doomed, "inside");
      read_string(doomed, "none");
      open_status(key, "New");
      open_status(key, "Doomed");
      open_status(doomed, "Below");
      subkey_names(doomed);
    }
  };
  struct Step {
    const char* behaviour;
    std::function<LSTATUS()> write;
    LSTATUS written;
    std::function<void()> check;
  };
  // The steps run in order on the same keys, and each expects the state left by those before it. A
  // step put in between has to leave the lists as the next one expects them.
  const Step steps[] = {
      {"a value rewritten in other letter case",
       [&] { return set(key, "KEPT", REG_DWORD, bytes("\2\0\0\0", 4)); }, ERROR_SUCCESS,
       [&] {
         // The write used other letters than the read, so what is remembered under one spelling
         // has to be dropped for a write under another.
         EXPECT_EQ(read_dword(key, "Kept", 0), 2u);
         EXPECT_EQ(value_names(key), std::vector<std::string>{"Kept"});
       }},
      {"a value read as absent is written", [&] { return set(key, "Absent", REG_DWORD, bytes("\3\0\0\0", 4)); },
       ERROR_SUCCESS,
       [&] {
         EXPECT_EQ(read_dword(key, "Absent", 0), 3u);
         EXPECT_EQ(value_names(key), (std::vector<std::string>{"Absent", "Kept"}));
       }},
      {"a value deleted", [&] { return RegDeleteValueA(key, "kept"); }, ERROR_SUCCESS,
       [&] {
         EXPECT_EQ(query_status(key, "Kept"), ERROR_FILE_NOT_FOUND);
         EXPECT_EQ(value_names(key), std::vector<std::string>{"Absent"});
       }},
      {"a refused delete changes nothing", [&] { return RegDeleteValueA(key, "Never"); }, ERROR_FILE_NOT_FOUND,
       [&] {
         // A refusal must neither lose remembered values nor bring back the one deleted in the
         // step before.
         EXPECT_EQ(read_dword(key, "Absent", 0), 3u);
         EXPECT_EQ(query_status(key, "Kept"), ERROR_FILE_NOT_FOUND);
       }},
      {"keys read as absent are made",
       [&] {
         HKEY made = nullptr;
         LSTATUS status = RegCreateKeyExA(key, "New\\Deeper", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made, nullptr);
         if (made) RegCloseKey(made);
         return status;
       },
       ERROR_SUCCESS,
       [&] {
         // One call made two keys. The one on the way had been read as absent as well, so both
         // must now be found, and so must the changed list of the parent.
         EXPECT_EQ(open_status(key, "New"), ERROR_SUCCESS);
         EXPECT_EQ(open_status(key, "new\\DEEPER"), ERROR_SUCCESS);
         EXPECT_EQ(subkey_names(key), (std::vector<std::string>{"Doomed", "New"}));
       }},
      {"a key with values read through it is deleted", [&] { return RegDeleteKeyA(key, "Doomed"); }, ERROR_SUCCESS,
       [&] {
         // The value had been read through this handle more than once, so an answer from memory
         // would still find it. The name that was never there must also change its answer, from
         // not found to key deleted.
         EXPECT_EQ(query_status(doomed, "inside"), ERROR_KEY_DELETED);
         EXPECT_EQ(query_status(doomed, "none"), ERROR_KEY_DELETED);
         EXPECT_EQ(open_status(doomed, "Below"), ERROR_KEY_DELETED);
         EXPECT_EQ(open_status(key, "Doomed"), ERROR_FILE_NOT_FOUND);
         EXPECT_EQ(subkey_names(key), std::vector<std::string>{"New"});
       }},
      {"a key made again under the deleted one's name is a new key", [&] { return set(key, "Absent", REG_DWORD, bytes("\4\0\0\0", 4)); },
       ERROR_SUCCESS,
       [&] {
         // A handle stands for one particular key and not for its path: the new key starts without
         // the old value, and the old handle stays dead although its path exists again.
         Key again = Key::Create(key, "Doomed");
         EXPECT_EQ(query_status(again, "inside"), ERROR_FILE_NOT_FOUND);
         EXPECT_EQ(query_status(doomed, "inside"), ERROR_KEY_DELETED);
         EXPECT_EQ(read_dword(key, "Absent", 0), 4u);
       }},
  };
  for (const Step& step : steps) {
    // Everything is read again before each write, so the step meets a full cache and not one
    // emptied by the step before.
    warm();
    EXPECT_EQ(step.write(), step.written) << step.behaviour;
    SCOPED_TRACE(step.behaviour);
    step.check();
  }
}

// The last write time a key's parent lists for it, and the one the key gives itself.
std::uint64_t listed_write_time(HKEY parent, const std::string& name) {
  char found[256];
  FILETIME time{};
  // Walks the parent's list until the name turns up, spelled exactly as it was created. A name
  // that is not listed gives 0, which cannot pass for a real write time in the comparisons below.
  for (DWORD i = 0;; ++i) {
    DWORD size = sizeof found;
    if (RegEnumKeyExA(parent, i, found, &size, nullptr, nullptr, nullptr, &time) != ERROR_SUCCESS) return 0;
    // The two halves are joined into one number so that times compare as integers; comparing the
    // low half alone would go wrong whenever it wraps.
    if (name == found) return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
  }
}

std::uint64_t own_write_time(HKEY key) {
  FILETIME time{};
  if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       &time) != ERROR_SUCCESS)
    return 0;
  return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

// A write that touches a key changes the time its parent lists for it, even
// when this process had that list already.
TEST_F(RegistryTest, AParentListsTheWriteTimeOfThisProcessesLatestWriteToASubkey) {
  ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::kNt4));
  struct Write {
    const char* behaviour;
    std::function<LSTATUS(HKEY child)> write;
  };
  const Write writes[] = {
      {"a value written", [](HKEY child) { return set(child, "new", REG_DWORD, bytes("\1\0\0\0", 4)); }},
      {"a value deleted", [](HKEY child) { return RegDeleteValueA(child, "value"); }},
      {"a key made below",
       [](HKEY child) {
         HKEY made = nullptr;
         LSTATUS status = RegCreateKeyExA(child, "Made", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made, nullptr);
         if (made) RegCloseKey(made);
         return status;
       }},
      {"a key deleted below", [](HKEY child) { return RegDeleteKeyA(child, "Doomed"); }},
  };
  Key parent = Key::Create(HKEY_LOCAL_MACHINE, "Software\\Times");
  // Each kind of write gets a child named after it, so the times of earlier rounds play no part.
  for (const Write& w : writes) {
    SCOPED_TRACE(w.behaviour);
    Key child = Key::Create(parent, w.behaviour);
    // Made before the first time is taken, so that the deleting rows have something to delete and
    // these preparations do not count as the write under test.
    Key::Create(child, "Doomed");
    ASSERT_EQ(set(child, "value", REG_DWORD, bytes("\1\0\0\0", 4)), ERROR_SUCCESS);
    const std::uint64_t before = own_write_time(child);
    // Besides checking that both ways agree, this makes the process read the parent's list before
    // the write, so that a kept list would carry the old time.
    ASSERT_EQ(listed_write_time(parent, w.behaviour), before);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a later time for certain
    ASSERT_EQ(w.write(child), ERROR_SUCCESS);
    const std::uint64_t after = own_write_time(child);
    EXPECT_GT(after, before);
    // Both ways of asking must give the same new time. The child's own answer being later would
    // not show that the parent's list was brought up to date.
    EXPECT_EQ(listed_write_time(parent, w.behaviour), after);
  }
}

// Everything the registry tells about a key and its sub-keys, write times included.
std::string dump_key(HKEY key, const std::string& indent = "") {
  std::string out;
  char class_name[256] = {};
  DWORD class_size = sizeof class_name, subkeys = 0, values = 0, max_name = 0, max_value_name = 0, max_data = 0;
  FILETIME written{};
  // A key that cannot be queried leaves a mark in the text and does not end the dump, so two dumps
  // still differ if only one of them lost a key.
  if (RegQueryInfoKeyA(key, class_name, &class_size, nullptr, &subkeys, &max_name, nullptr, &values, &max_value_name,
                       &max_data, nullptr, &written) != ERROR_SUCCESS)
    return indent + "<gone>\n";
  out += indent + "class=" + class_name + " subkeys=" + std::to_string(subkeys) + " values=" + std::to_string(values) +
         " max=" + std::to_string(max_name) + "/" + std::to_string(max_value_name) + "/" + std::to_string(max_data) +
         " written=" + std::to_string(written.dwHighDateTime) + ":" + std::to_string(written.dwLowDateTime) + "\n";
  for (DWORD i = 0;; ++i) {
    char name[256];
    // Values of more than 1024 bytes would be refused and end the loop early, so the tests that
    // use this keep their data small.
    BYTE data[1024];
    DWORD name_size = sizeof name, data_size = sizeof data, type = 0;
    if (RegEnumValueA(key, i, name, &name_size, nullptr, &type, data, &data_size) != ERROR_SUCCESS) break;
    out += indent + " value " + name + " type=" + std::to_string(type) + " data=" +
           std::string(reinterpret_cast<char*>(data), data_size);
    data_size = sizeof data;  // and the value read by its name in other letter case
    // The cast to unsigned char is needed because toupper must not be given a negative number.
    // Reading by the altered name takes another path than listing, so the two answers are set side
    // by side in the text.
    for (char* c = name; *c; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    if (RegQueryValueExA(key, name, nullptr, &type, data, &data_size) == ERROR_SUCCESS)
      out += " read type=" + std::to_string(type) + " data=" + std::string(reinterpret_cast<char*>(data), data_size);
    out += "\n";
  }
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD name_size = sizeof name;
    FILETIME time{};
    if (RegEnumKeyExA(key, i, name, &name_size, nullptr, nullptr, nullptr, &time) != ERROR_SUCCESS) break;
    out += indent + " key " + name + " written=" + std::to_string(time.dwHighDateTime) + ":" +
           std::to_string(time.dwLowDateTime) + "\n";
    HKEY child = nullptr;
    // The write time listed by the parent stands before the child's own dump, which repeats it
    // from the child's side. A difference between the two can therefore be seen within one dump as
    // well.
    if (RegOpenKeyExA(key, name, 0, KEY_READ, &child) == ERROR_SUCCESS) {
      out += dump_key(child, indent + "  ");
      RegCloseKey(child);
    }
  }
  return out;
}

// What this process's cache gives after each of its writes is what the
// database gives afresh.
TEST_F(RegistryTest, ListsKeptThroughThisProcessesWritesEqualListsReadAfresh) {
  ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::kNt4));
  Key top = Key::Create(HKEY_LOCAL_MACHINE, "Software\\Lists");
  for (const char* path : {"Alpha\\Inner", "beta", "Gamma\\Deep\\Deeper", "delta"}) Key::Create(top, path);
  Key alpha = Key::Open(top, "Alpha", KEY_ALL_ACCESS);
  // Appending a NUL character to the string stores the name with its final NUL as the data. The
  // spellings vary so that the sorted order differs from the order of writing.
  for (const char* name : {"one", "Two", "three", "FOUR"})
    ASSERT_EQ(set(top, name, REG_SZ, std::string(name) + '\0'), ERROR_SUCCESS);
  ASSERT_EQ(set(alpha, "inside", REG_DWORD, bytes("\7\0\0\0", 4)), ERROR_SUCCESS);
  struct Write {
    const char* behaviour;
    std::function<LSTATUS()> write;
  };
  auto make = [](HKEY parent, const char* path) {
    HKEY made = nullptr;
    LSTATUS status = RegCreateKeyExA(parent, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made, nullptr);
    if (made) RegCloseKey(made);
    return status;
  };
  // The rows change one tree step by step and rely on their order: "more" is written before it is
  // deleted as the last value, and "Deeper" is still there when its turn comes. All of them must
  // succeed, as the loop asserts.
  const Write writes[] = {
      {"a value added between others", [&] { return set(top, "middle", REG_BINARY, bytes("\1\2", 2)); }},
      {"a value rewritten in other letter case", [&] { return set(top, "TWO", REG_DWORD, bytes("\2\0\0\0", 4)); }},
      {"the default value written", [&] { return set(top, nullptr, REG_SZ, bytes("default", 8)); }},
      {"a value written first", [&] { return set(top, "aaa", REG_SZ, bytes("", 0)); }},
      {"a value written last", [&] { return set(top, "zzz", REG_MULTI_SZ, bytes("a\0b\0", 5)); }},
      {"a value deleted", [&] { return RegDeleteValueA(top, "three"); }},
      {"a value deleted in other letter case", [&] { return RegDeleteValueA(top, "four"); }},
      {"a sub-key's value written", [&] { return set(alpha, "more", REG_SZ, bytes("m", 2)); }},
      {"a sub-key's value deleted", [&] { return RegDeleteValueA(alpha, "INSIDE"); }},
      {"a key deleted", [&] { return RegDeleteKeyA(top, "beta"); }},
      {"a key deleted below a sub-key", [&] { return RegDeleteKeyA(alpha, "inner"); }},
      {"a key made", [&] { return make(top, "Epsilon"); }},
      {"keys made below a sub-key", [&] { return make(alpha, "New\\Newer"); }},
      {"a deep key deleted", [&] { return RegDeleteKeyA(top, "Gamma\\Deep\\Deeper"); }},
      {"the last value deleted", [&] { return RegDeleteValueA(alpha, "more"); }},
  };
  for (const Write& w : writes) {
    SCOPED_TRACE(w.behaviour);
    dump_key(HKEY_LOCAL_MACHINE);  // every list cached
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a later write time for certain
    ASSERT_EQ(w.write(), ERROR_SUCCESS);
    // The first dump is answered with what this process kept through its own write. Closing the
    // database drops that, and the second dump has to come from the file. The open handles go on
    // working over the new connection. Any difference, even in a write time, is a list that was
    // not kept up properly.
    const std::string cached = dump_key(HKEY_LOCAL_MACHINE);
    platform::CloseRegistryDatabase();  // the cache goes with the connection
    EXPECT_EQ(cached, dump_key(HKEY_LOCAL_MACHINE));
  }
}

// The arguments are key path, value name and number. The key must exist already; 2 means it could
// not be opened and 3 that the value could not be set.
INKHOST_CHILD_MAIN(registry_set_dword) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, args.at(0).c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return 2;
  DWORD value = std::stoul(args.at(2));
  LSTATUS status = RegSetValueExA(key, args.at(1).c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4);
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? 0 : 3;
}

// A write of this process keeps the rest of its cache only when no other
// process wrote since the cache was filled.
TEST_F(RegistryTest, AnotherProcessesWriteIsSeenBeforeAndAfterThisProcessWrites) {
  Key key = Key::Create(HKEY_LOCAL_MACHINE, "Software\\Both");
  ASSERT_EQ(set(key, "theirs", REG_DWORD, bytes("\1\0\0\0", 4)), ERROR_SUCCESS);
  auto warm = [&] {
    // Reads a value and a list twice, so both kinds of answer are remembered before the next
    // write.
    for (int i = 0; i < 2; ++i) read_dword(key, "theirs", 0), value_names(key);
  };
  // Builds a four-byte number with the low byte first: mine(5) stores 05 00 00 00 and reads back
  // as 5.
  auto mine = [&](char value) { return set(key, "mine", REG_DWORD, std::string(1, value) + bytes("\0\0\0", 3)); };

  warm();
  ASSERT_EQ(mine(5), ERROR_SUCCESS);
  warm();
  {
    ChildProcess child("registry_set_dword", {"Software\\Both", "theirs", "2"});
    ASSERT_EQ(child.Wait(), 0);
  }
  // The simple order: the child writes last, and this process's next read must see it while its
  // own value stays.
  EXPECT_EQ(read_dword(key, "theirs", 0), 2u) << "their write after mine";
  EXPECT_EQ(read_dword(key, "mine", 0), 5u);

  warm();
  {
    ChildProcess child("registry_set_dword", {"Software\\Both", "theirs", "3"});
    ASSERT_EQ(child.Wait(), 0);
  }
  // The harder order. The child's write has not been noticed yet when this process writes. Taking
  // its own write as proof that the cache is current would bless the old 2 for "theirs", so the 3
  // must still come through.
  ASSERT_EQ(mine(6), ERROR_SUCCESS);
  EXPECT_EQ(read_dword(key, "theirs", 0), 3u) << "their write before mine";
  EXPECT_EQ(read_dword(key, "mine", 0), 6u);

  warm();
  {
    ChildProcess child("registry_set_dword", {"Software\\Both", "added", "7"});
    ASSERT_EQ(child.Wait(), 0);
  }
  // A refused deletion changes nothing, but it too must not hide the child's earlier write: the
  // value "added" has to appear in the list.
  ASSERT_EQ(RegDeleteValueA(key, "nothing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(value_names(key), (std::vector<std::string>{"added", "mine", "theirs"})) << "their write before my refused one";
}

// A folder in the way of the shared counter's file leaves the stores with
// SQLite's own check for other writers.
TEST_F(RegistryTest, WithoutTheSharedCounterAnotherProcessesWriteIsStillSeen) {
  // The folder is made before the first registry call, so the store finds the name taken from the
  // start. Creating it also creates the folder that the database itself will be put in.
  std::filesystem::path counter = platform::RegistryDatabasePath();
  counter += "-changes";
  std::filesystem::create_directories(counter);
  Key key = Key::Create(HKEY_LOCAL_MACHINE, "Software\\Both");
  ASSERT_EQ(set(key, "theirs", REG_DWORD, bytes("\1\0\0\0", 4)), ERROR_SUCCESS);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(read_dword(key, "theirs", 0), 1u);
  {
    ChildProcess child("registry_set_dword", {"Software\\Both", "theirs", "2"});
    ASSERT_EQ(child.Wait(), 0);
  }
  EXPECT_EQ(read_dword(key, "theirs", 0), 2u);
  ASSERT_EQ(set(key, "mine", REG_DWORD, bytes("\3\0\0\0", 4)), ERROR_SUCCESS);
  EXPECT_EQ(value_names(key), (std::vector<std::string>{"mine", "theirs"}));
  // The store has to do without the counter and leave the folder alone, not clear it out of the
  // way.
  EXPECT_TRUE(std::filesystem::is_directory(counter));
}

// Writes forever: a counter and a big value whose bytes all equal the counter's low byte.
INKHOST_CHILD_MAIN(registry_endless_writer) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Killed", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return 2;
  std::string big;
  // The order inside a round matters to the test that kills this process: first the big value,
  // then the counter, then the keys. The counter thus never runs ahead of the big value.
  for (DWORD i = 1;; ++i) {
    big.assign(256 * 1024, static_cast<char>(i & 0xFF));
    if (set(key, "big", REG_BINARY, big) != ERROR_SUCCESS) return 3;
    if (RegSetValueExA(key, "counter", 0, REG_DWORD, reinterpret_cast<BYTE*>(&i), 4) != ERROR_SUCCESS) return 4;
    HKEY sub = nullptr;
    // Fifty names in turn, each with two levels below it. After the first fifty rounds the paths
    // exist and the call only opens them.
    std::string path = "Keys\\K" + std::to_string(i % 50) + "\\Deep\\Deeper";
    if (RegCreateKeyExA(key, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr) != ERROR_SUCCESS)
      return 5;
    RegCloseKey(sub);
  }
}

TEST_F(RegistryTest, AWriterKilledMidWayLeavesTheStoreConsistent) {
  Key::Create(HKEY_LOCAL_MACHINE, "Software\\Killed");
  Key key = Key::Open(HKEY_LOCAL_MACHINE, "Software\\Killed", KEY_ALL_ACCESS);
  {
    ChildProcess writer("registry_endless_writer");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits until the writer is well under way, since a kill before the first rounds would test
    // little. The deadline keeps a writer that cannot start from holding the test for good.
    while (read_dword(key, "counter", 0) < 10 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_GE(read_dword(key, "counter", 0), 10u);
    std::this_thread::sleep_for(std::chrono::milliseconds(7));
    writer.Kill();
    EXPECT_EQ(writer.Wait(), 128 + 9);
  }
  EXPECT_EQ(platform::CheckRegistryIntegrity(), ERROR_SUCCESS);
  // Suppose the counter reads 300, whose low byte is 44. The big value then holds 44 throughout,
  // or 45 if the kill fell after the big write of round 301 and before its counter. Any other byte
  // would mean that a finished write was lost.
  DWORD counter = read_dword(key, "counter", 0);
  std::vector<BYTE> big(256 * 1024);
  DWORD size = static_cast<DWORD>(big.size());
  ASSERT_EQ(RegQueryValueExA(key, "big", nullptr, nullptr, big.data(), &size), ERROR_SUCCESS);
  ASSERT_EQ(size, big.size());
  for (BYTE b : big) ASSERT_EQ(b, big[0]) << "the big value is whole";
  // The big value is written before the counter, so it is the counter's or the next one's.
  EXPECT_TRUE(big[0] == (counter & 0xFF) || big[0] == ((counter + 1) & 0xFF));
  // Every made key path is complete, and the store takes writes again.
  Key keys = Key::Open(key, "Keys");
  for (const std::string& name : subkey_names(keys)) {
    // Opening is the check here: Open fails the test if any of these paths stops short of its last
    // key.
    Key deeper = Key::Open(keys, (name + "\\Deep\\Deeper").c_str());
  }
  ASSERT_EQ(set(key, "after", REG_SZ, bytes("ok", 3)), ERROR_SUCCESS);
  EXPECT_EQ(read_string(key, "after"), bytes("ok", 3));
}

// ---- Busy: other processes using the store, or dying while they do ----

// What the processes of the busy tests report: their calls that failed, with
// the last failure's call and error.
struct BusyReport {
  // Lives in memory shared by all the processes, with no constructor run; the new mapping starts
  // as zero bytes, which serve as the counters' starting values. The step and the error are stored
  // one after the other, so with two failures at once they may come from different calls. The
  // count of failures stays exact.
  std::atomic<std::uint32_t> stop;
  std::atomic<std::uint32_t> calls;
  std::atomic<std::uint32_t> failed;
  std::atomic<std::uint32_t> failed_step;  // 1 create, 2 set, 3 query, 4 delete
  std::atomic<std::uint32_t> failed_error;
};

BusyReport* map_busy_report(bool create, HANDLE& mapping) {
  // The parent creates the mapping before it starts any child, and the children open it by name.
  // The mapping handle goes back through the parameter, because whoever maps the view also has to
  // unmap it and close the handle. Null means that either step failed.
  mapping = create ? CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(BusyReport),
                                               "registry-busy-report")
                          : OpenFileMappingA(FILE_MAP_WRITE, FALSE, "registry-busy-report");
  return mapping ? static_cast<BusyReport*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0)) : nullptr;
}

// One round of the calls programs make: open the key all of them share, write,
// read and delete a value of their own. False when a call failed.
bool write_shared_key(BusyReport& report, const std::string& tag, DWORD i) {
  // Returns false so that callers can record the failure and pass on the result in one expression.
  auto failed = [&](std::uint32_t step, LSTATUS status) {
    report.failed_step = step;
    report.failed_error = static_cast<std::uint32_t>(status);
    ++report.failed;
    return false;
  };
  ++report.calls;
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Busy\\Shared", 0, nullptr, 0, KEY_ALL_ACCESS,
                                   nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return failed(1, status);
  // Sixteen names per tag are used again and again, so the shared key stays small however long the
  // writers run.
  const std::string name = tag + std::to_string(i % 16);
  DWORD read = 0, size = sizeof read;
  bool good = true;
  // The chain stops at the first call that fails. A query that succeeds but gives another number
  // than the one just written counts as failed too, reported as step 3 with error 0. Only odd
  // rounds delete, so both replacing and creating values takes place.
  if ((status = RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&i), 4)) != ERROR_SUCCESS)
    good = failed(2, status);
  else if ((status = RegQueryValueExA(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&read), &size)) !=
               ERROR_SUCCESS ||
           read != i)
    good = failed(3, status);
  else if (i % 2 && (status = RegDeleteValueA(key, name.c_str())) != ERROR_SUCCESS)
    good = failed(4, status);
  RegCloseKey(key);
  return good;
}

// args: a tag of its own; "loop" to go on until told to stop (or killed),
// "once" to make one round after the start event, as a program that starts,
// writes and ends does.
INKHOST_CHILD_MAIN(registry_busy_writer) {
  // The handles are not given back in here; they go when the process ends, which for a killed
  // writer is the only way there is.
  HANDLE mapping = nullptr;
  BusyReport* report = map_busy_report(false, mapping);
  if (!report) return 2;
  if (args.at(1) == "once") {
    HANDLE start = OpenEventA(SYNCHRONIZE, FALSE, "registry-busy-start");
    if (!start || WaitForSingleObject(start, 20000) != WAIT_OBJECT_0) return 3;
    // Round 1 is odd, so this single pass includes the deletion and goes through all four calls.
    return write_shared_key(*report, args.at(0), 1) ? 0 : 4;
  }
  // The results are not looked at, because failures are counted in the shared report and the
  // writer should go on putting load on the store.
  for (DWORD i = 0; !report->stop.load(); ++i) write_shared_key(*report, args.at(0), i);
  return 0;
}

// Six writers share one key while two more are killed at random moments and
// started again: no call of any of them fails.
TEST_F(RegistryTest, WritersKilledAtRandomMakeNoOtherWritersCallFail) {
  HANDLE mapping = nullptr;
  BusyReport* report = map_busy_report(true, mapping);
  ASSERT_NE(report, nullptr);
  std::vector<std::unique_ptr<ChildProcess>> survivors;
  for (int i = 0; i < 6; ++i)
    survivors.push_back(std::make_unique<ChildProcess>("registry_busy_writer", std::vector<std::string>{"s" + std::to_string(i), "loop"}));
  // The seed differs from run to run and is shown with a failure, so that the delays of that run
  // can be set up again, though the processes' own timing cannot.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  int kills = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < end) {
    ChildProcess first("registry_busy_writer", {"k0", "loop"});
    ChildProcess second("registry_busy_writer", {"k1", "loop"});
    // The first victim lives up to 60 ms and the second up to 5 ms longer, so kills fall anywhere
    // from process start to the middle of a write. Both are waited for before the next pair takes
    // over their tags.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 60000));
    first.Kill();
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 5000));
    second.Kill();
    first.Wait();
    second.Wait();
    kills += 2;
  }
  // The survivors end only when they see this, so it has to be set before waiting for them. Only
  // then are the counts final.
  report->stop = 1;
  for (auto& survivor : survivors) EXPECT_EQ(survivor->Wait(), 0);
  EXPECT_EQ(report->failed.load(), 0u) << "of " << report->calls.load() << " rounds in " << kills
                                       << " kills; the last failed call (1 create, 2 set, 3 query, 4 delete) "
                                       << report->failed_step.load() << " with " << report->failed_error.load();
  EXPECT_EQ(platform::CheckRegistryIntegrity(), ERROR_SUCCESS);
  UnmapViewOfFile(report);
  CloseHandle(mapping);
}

// Eight programs start at once on a machine root whose registry does not exist
// yet, and one of them is killed in its first moments: none of the others'
// calls fails, whichever of them makes the store.
TEST(RegistryBusy, ProgramsStartingTogetherOnANewRegistryMakeNoCallFail) {
  constexpr int kRoots = 6;
  constexpr int kPrograms = 8;
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937 random(seed);
  // Every round uses a root of its own, so the store is made anew each time. This is the moment
  // under test, and it happens only once per root, hence the several rounds. The loop ends early
  // after a failure.
  for (int round = 0; round < kRoots && !::testing::Test::HasFailure(); ++round) {
    ScopedMachineRoot root;
    HANDLE mapping = nullptr;
    BusyReport* report = map_busy_report(true, mapping);
    // The second argument makes the event stay set once signalled, so a single SetEvent lets all
    // the waiting programs through. One that reset itself would release only one of them.
    HANDLE start = CreateEventA(nullptr, TRUE, FALSE, "registry-busy-start");
    ASSERT_TRUE(report && start);
    std::vector<std::unique_ptr<ChildProcess>> programs;
    for (int i = 0; i < kPrograms; ++i)
      programs.push_back(std::make_unique<ChildProcess>("registry_busy_writer", std::vector<std::string>{"p" + std::to_string(i), "once"}));
    Sleep(50);  // all of them waiting for the start
    SetEvent(start);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    // The program killed may be the very one that was creating the store, so the others have to
    // cope with whatever it left unfinished. Its own exit code is not checked, as it may have
    // ended before the kill.
    programs[0]->Kill();
    programs[0]->Wait();
    for (int i = 1; i < kPrograms; ++i) EXPECT_EQ(programs[i]->Wait(), 0) << "round " << round << ", program " << i;
    EXPECT_EQ(report->failed.load(), 0u) << "round " << round << ": the last failed call (1 create, 2 set, 3 query, 4 delete) "
                                         << report->failed_step.load() << " with " << report->failed_error.load();
    EXPECT_EQ(platform::CheckRegistryIntegrity(), ERROR_SUCCESS);
    // Mapping and event are given back in each round because the next one creates them under the
    // same names. It must begin with counters at zero and an event that is not yet set.
    UnmapViewOfFile(report);
    CloseHandle(mapping);
    CloseHandle(start);
  }
}

// ---- The first write into a new log ----

// The log after the last connection closed: folded back into the database and
// kept, with nothing in it.
bool log_kept_empty(const std::filesystem::path& log) {
  // A log that does not exist gives an error and so counts as false: the file has to be there and
  // be empty, not be removed.
  std::error_code error;
  const auto size = std::filesystem::file_size(log, error);
  return !error && size == 0;
}

// A process's first write after the log was folded back into the database
// starts a new log, and runs apart; whether it is done or refused, the writes
// after it commit, checkpoint and fold back on close as before.
struct FirstWriteCase {
  // A label for the failure message, the write to try through a handle to "Software", and the
  // status it must give. Refused writes are included because they too are the first to touch the
  // new log.
  const char* behaviour;
  std::function<LSTATUS(HKEY software)> first;
  LSTATUS status;
};

TEST_F(RegistryTest, TheFirstWriteIntoANewLogLeavesLaterWritesAndCheckpointsAsBefore) {
  ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::kNt4));
  const std::filesystem::path log = platform::RegistryDatabasePath().string() + "-wal";
  const FirstWriteCase cases[] = {
      {"a value written", [](HKEY software) { return set(software, "first", REG_SZ, bytes("one", 4)); },
       ERROR_SUCCESS},
      {"an absent value's deletion refused", [](HKEY software) { return RegDeleteValueA(software, "absent"); },
       ERROR_FILE_NOT_FOUND},
      {"a key made",
       [](HKEY software) {
         HKEY made = nullptr;
         LSTATUS status = RegCreateKeyExA(software, "Made\\Below", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made,
                                          nullptr);
         if (made) RegCloseKey(made);
         return status;
       },
       ERROR_SUCCESS},
      {"the deletion of a key with sub-keys refused", [](HKEY software) { return RegDeleteKeyA(software, "Parent"); },
       ERROR_ACCESS_DENIED},
  };
  Key parent = Key::Create(HKEY_LOCAL_MACHINE, "Software\\Parent\\Child");
  // Stays open through all the cases, so the handle has to outlive each closing of the database
  // below it.
  Key software = Key::Open(HKEY_LOCAL_MACHINE, "Software", KEY_ALL_ACCESS);
  constexpr int kBigWrites = 12;
  const std::size_t big_size = 600 * 1024;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    // Closing sends the log's contents into the database, so the call under test right after it is
    // the first write into an empty log.
    platform::CloseRegistryDatabase();
    ASSERT_TRUE(log_kept_empty(log)) << "the log was folded back on close";
    EXPECT_EQ(c.first(software), c.status);
    // Far more than a log holds before the automatic checkpoint restarts it.
    for (int i = 0; i < kBigWrites; ++i)
      ASSERT_EQ(set(software, "big", REG_BINARY, std::string(big_size, static_cast<char>('a' + i))), ERROR_SUCCESS);
    // Twelve values of 614,400 bytes make about 7.4 MB, and a log that was never restarted would
    // hold at least that. Staying below three quarters, about 5.5 MB, shows that its space was
    // used again along the way.
    EXPECT_LT(std::filesystem::file_size(log), kBigWrites * big_size * 3 / 4) << "checkpoints ran";
    platform::CloseRegistryDatabase();
    EXPECT_TRUE(log_kept_empty(log)) << "the log was folded back on close";
    std::vector<BYTE> big(big_size);
    DWORD size = static_cast<DWORD>(big.size());
    ASSERT_EQ(RegQueryValueExA(software, "big", nullptr, nullptr, big.data(), &size), ERROR_SUCCESS);
    // The last of the twelve writes used the letter "l", eleven after "a". Reading it after the
    // database was closed and opened again shows that the final write got into the file.
    EXPECT_EQ(std::string(big.begin(), big.end()), std::string(big_size, static_cast<char>('a' + kBigWrites - 1)));
    EXPECT_EQ(platform::CheckRegistryIntegrity(), ERROR_SUCCESS);
  }
  // What the successful first writes stored is checked only after all the rounds, so it has also
  // come through the many checkpoints since. Opening the two paths checks the keys in the same
  // way.
  EXPECT_EQ(read_string(software, "first"), bytes("one", 4));
  Key made = Key::Open(software, "Made\\Below");
  Key child = Key::Open(software, "Parent\\Child");
}

// The log and shared-memory files outlive the connections: the last one to
// close folds the log back and leaves both files, the log empty, for the next
// process to open, and every write of either process is seen by the other.
TEST_F(RegistryTest, TheLogAndSharedMemoryFilesStayEmptyFromOneConnectionToTheNext) {
  const std::string database = platform::RegistryDatabasePath().string();
  const std::filesystem::path log = database + "-wal", shared = database + "-shm";
  // The inode number tells whether a file is still the same one and not a new one under the old
  // name. A failing stat gives 0, but both files were found to exist before their numbers are
  // taken.
  auto identity = [](const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
  };
  {
    Key key = Key::Create(HKEY_LOCAL_MACHINE, "Software\\Both");
    ASSERT_EQ(set(key, "mine", REG_DWORD, bytes("\1\0\0\0", 4)), ERROR_SUCCESS);
  }
  platform::CloseRegistryDatabase();
  ASSERT_TRUE(log_kept_empty(log));
  ASSERT_TRUE(std::filesystem::exists(shared));
  const auto log_file = identity(log), shared_file = identity(shared);
  {
    // This process has closed its connection, so the child is the only user of the store and the
    // last to close it. The folding back is therefore the child's doing.
    ChildProcess child("registry_set_dword", {"Software\\Both", "theirs", "2"});
    ASSERT_EQ(child.Wait(), 0);
  }
  EXPECT_TRUE(log_kept_empty(log)) << "the child's close folded its write back";
  EXPECT_EQ(identity(log), log_file) << "the same log file";
  EXPECT_EQ(identity(shared), shared_file) << "the same shared-memory file";
  Key key = Key::Open(HKEY_LOCAL_MACHINE, "Software\\Both", KEY_ALL_ACCESS);
  EXPECT_EQ(read_dword(key, "theirs", 0), 2u);
  EXPECT_EQ(read_dword(key, "mine", 0), 1u);
  // A child writing while this process holds the store open with frames in the log.
  ASSERT_EQ(set(key, "mine", REG_DWORD, bytes("\3\0\0\0", 4)), ERROR_SUCCESS);
  {
    ChildProcess child("registry_set_dword", {"Software\\Both", "theirs", "4"});
    ASSERT_EQ(child.Wait(), 0);
  }
  // Here the child was not the last user, so its write may still be in the log. This process has
  // to see it there, next to its own earlier write.
  EXPECT_EQ(read_dword(key, "theirs", 0), 4u);
  EXPECT_EQ(read_dword(key, "mine", 0), 3u);
  platform::CloseRegistryDatabase();
  EXPECT_TRUE(log_kept_empty(log));
  EXPECT_EQ(read_dword(key, "theirs", 0), 4u) << "read again after the store was opened anew";
  EXPECT_EQ(platform::CheckRegistryIntegrity(), ERROR_SUCCESS);
}

// ---- Damaged files ----

void write_file(const std::filesystem::path& path, const std::string& content) {
  // Overwrites the same file and cuts it to the new length, so nothing of a longer old database
  // remains behind the damage.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

TEST_F(RegistryTest, ADamagedDatabaseGivesAnErrorAndARepairedOneWorksAgain) {
  const auto path = platform::RegistryDatabasePath();
  {
    Key key = Key::Create(HKEY_LOCAL_MACHINE, "Software\\Precious");
    // Some 400,000 bytes of data, each value filled with its own number. A file of that size still
    // has something to lose when it is cut to a third, and a value read after the repair can be
    // recognised.
    for (int i = 0; i < 200; ++i)
      ASSERT_EQ(set(key, ("v" + std::to_string(i)).c_str(), REG_BINARY, std::string(2000, static_cast<char>(i))),
                ERROR_SUCCESS);
  }
  // The database has to be closed before it is copied: until then the latest writes may be only in
  // the log, and the copy would lack them. The size check below would notice.
  platform::CloseRegistryDatabase();
  std::string good;
  {
    std::ifstream in(path, std::ios::binary);
    good.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(good.size(), 200u * 2000u);

  struct Damage {
    const char* behaviour;
    std::string content;
  };
  const Damage damages[] = {
      {"a text file written by hand", "[HKEY_LOCAL_MACHINE\\Software]\n\"x\"=\"y\"\n"},
      {"a file cut short", good.substr(0, good.size() / 3)},
      {"a header overwritten", std::string(100, '\xff') + good.substr(100)},
  };
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.behaviour);
    // The connection goes before the file is changed underneath it, so the next call has to open
    // the damaged file and cannot answer from what was read earlier.
    platform::CloseRegistryDatabase();
    write_file(path, damage.content);
    // Walk everything; no call may crash, and the damage must show as a registry error.
    bool damage_reported = false;
    // Only four answers are allowed. Success and not found may occur, as parts of a damaged file
    // can still be readable, but they do not count as a report of the damage; the two registry
    // errors do.
    auto check = [&](LSTATUS status) {
      if (status == ERROR_BADDB || status == ERROR_REGISTRY_CORRUPT) damage_reported = true;
      else EXPECT_TRUE(status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) << status;
    };
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Precious", 0, KEY_ALL_ACCESS, &key);
    check(status);
    // Opening may still succeed when the damage lies elsewhere in the file. In that case all the
    // values are read and one is written, so that the damaged pages are really visited.
    if (status == ERROR_SUCCESS) {
      std::vector<BYTE> data(4096);
      for (int i = 0; i < 200; ++i) {
        DWORD size = static_cast<DWORD>(data.size());
        check(RegQueryValueExA(key, ("v" + std::to_string(i)).c_str(), nullptr, nullptr, data.data(), &size));
      }
      check(set(key, "new", REG_SZ, bytes("x", 2)));
      RegCloseKey(key);
    }
    // The last chance for the damage to show, for a case in which none of the ordinary calls
    // touched a bad page.
    check(static_cast<LSTATUS>(platform::CheckRegistryIntegrity()));
    EXPECT_TRUE(damage_reported);

    // Repair by putting the good file back: the next call opens it again.
    platform::CloseRegistryDatabase();
    write_file(path, good);
    Key repaired = Key::Open(HKEY_LOCAL_MACHINE, "Software\\Precious");
    // The value "v7" holds 2000 bytes of 7, so this reads real data back from the restored file
    // and does not merely open it.
    EXPECT_EQ(read_string(repaired, "v7"), std::string(2000, '\x07'));
  }
  // Repair by removing the file: a new, empty registry.
  platform::CloseRegistryDatabase();
  write_file(path, "garbage that is not a database at all, long enough to have a header........");
  HKEY key = nullptr;
  // Creating a key must not replace a file that is not a database: it is refused until someone
  // removes the file. Only then does the same call start an empty registry, in which the old key
  // is unknown.
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_BADDB);
  std::filesystem::remove(path);
  Key fresh = Key::Create(HKEY_LOCAL_MACHINE, "Software\\New");
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Precious", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

// ---- Security descriptors kept with keys ----

std::string hex(const std::string& bytes) {
  // An ACL contains NUL bytes, which would cut short an argument passed to a child process, so it
  // travels as two digits per byte.
  std::string out;
  char digits[3];
  for (unsigned char c : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", c);
    out += digits;
  }
  return out;
}

// The DACL of a key's descriptor as bytes, or "null" for a NULL DACL.
std::string key_dacl(HKEY key) {
  // The first call only asks for the size and is expected to fail with ERROR_INSUFFICIENT_BUFFER;
  // the second fills a buffer of that size. The words in angle brackets stand for failures and
  // tell at a glance where it stopped.
  DWORD size = 0;
  if (RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &size) != ERROR_INSUFFICIENT_BUFFER) return "<no size>";
  std::vector<BYTE> buffer(size);
  if (RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, buffer.data(), &size) != ERROR_SUCCESS) return "<failed>";
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(buffer.data(), &present, &dacl, &defaulted) || !present) return "<absent>";
  if (!dacl) return "null";
  // Copies only the bytes in use, and does so before the buffer that the ACL points into is gone.
  // Spare room at the end of an ACL therefore does not affect comparisons.
  ACL_SIZE_INFORMATION info{};
  GetAclInformation(dacl, &info, sizeof info, AclSizeInformation);
  return std::string(reinterpret_cast<const char*>(dacl), info.AclBytesInUse);
}

// The installer's attributes for machine keys: Everyone, full access.
struct EveryoneFullAccess {
  // Sized as the installer sizes it: GetLengthSid + 16 bytes.
  std::vector<BYTE> acl_bytes = std::vector<BYTE>(28);
  // The attributes point to this member, and the descriptor in turn to the heap bytes above. The
  // object must therefore stay where it was made: a copy's attributes would still point into the
  // first one.
  SECURITY_DESCRIPTOR descriptor{};
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
  EveryoneFullAccess() {
    // One entry fills the 28 bytes exactly: 8 for the ACL header, 8 for the entry's header and
    // mask, and 12 for the SID of Everyone. A longer SID would not fit, and the results of these
    // calls are not checked.
    auto* acl = reinterpret_cast<PACL>(acl_bytes.data());
    InitializeAcl(acl, static_cast<DWORD>(acl_bytes.size()), ACL_REVISION);
    AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, const_cast<BYTE*>(platform::security::WorldSid().data()));
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE);
  }
  std::string dacl() const {
    ACL_SIZE_INFORMATION info{};
    GetAclInformation(const_cast<PACL>(reinterpret_cast<const ACL*>(acl_bytes.data())), &info, sizeof info,
                      AclSizeInformation);
    return std::string(reinterpret_cast<const char*>(acl_bytes.data()), info.AclBytesInUse);
  }
};

TEST_F(RegistryTest, KeysKeepTheDescriptorTheyWereCreatedWith) {
  ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::kNt4));
  EveryoneFullAccess everyone;
  // Made beforehand and without attributes, to show that the later call leaves keys it only passes
  // through alone.
  Key::Create(HKEY_LOCAL_MACHINE, "Software");
  HKEY made = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\QUARN\\DAReridiv\\KLRequestRouter", 0, nullptr, 0,
                            KEY_ALL_ACCESS, &everyone.attributes, &made, &disposition),
            ERROR_SUCCESS);
  // Kept under a second name because a later call in this test stores another handle in made.
  HKEY router = made;
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  EXPECT_EQ(key_dacl(router), everyone.dacl());
  // The keys the same call made on the way keep it too; keys made before it do not.
  EXPECT_EQ(key_dacl(Key::Open(HKEY_LOCAL_MACHINE, "Software\\QUARN")), everyone.dacl());
  EXPECT_EQ(key_dacl(Key::Open(HKEY_LOCAL_MACHINE, "Software")), "null");

  // Another process sees it, and the size RegQueryInfoKeyA reports is what RegGetKeySecurity needs.
  DWORD info_size = 0, asked = 0;
  // A program may size its buffer from this number, so it must equal what the security call itself
  // asks for, with owner and DACL requested together.
  ASSERT_EQ(RegQueryInfoKeyA(router, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             &info_size, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegGetKeySecurity(router, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, &asked),
            ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(info_size, asked);
  ChildProcess reader("key_dacl_reader", {"Software\\QUARN\\DAReridiv\\KLRequestRouter", hex(everyone.dacl())});
  EXPECT_EQ(reader.Wait(), 0);

  // Opening an existing key with other attributes changes nothing; a key made without any has a NULL DACL.
  SECURITY_DESCRIPTOR open_to_all;
  InitializeSecurityDescriptor(&open_to_all, SECURITY_DESCRIPTOR_REVISION);
  // The descriptor has a DACL present but null, which is not the same as having none. It differs
  // from the stored one, so the check after the second create would show if it had been taken
  // over.
  SetSecurityDescriptorDacl(&open_to_all, TRUE, nullptr, FALSE);
  SECURITY_ATTRIBUTES null_dacl{sizeof null_dacl, &open_to_all, FALSE};
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\QUARN\\DAReridiv\\KLRequestRouter", 0, nullptr, 0,
                            KEY_ALL_ACCESS, &null_dacl, &made, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  EXPECT_EQ(key_dacl(made), everyone.dacl());
  RegCloseKey(made);
  EXPECT_EQ(key_dacl(Key::Create(HKEY_LOCAL_MACHINE, "Software\\Plain")), "null");

  // A deleted key's descriptor does not come back with a new key of its name.
  RegCloseKey(router);
  ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\QUARN\\DAReridiv\\KLRequestRouter"), ERROR_SUCCESS);
  EXPECT_EQ(key_dacl(Key::Create(HKEY_LOCAL_MACHINE, "Software\\QUARN\\DAReridiv\\KLRequestRouter")), "null");
}

// Exits with 0 when the key's DACL is the bytes given.
INKHOST_CHILD_MAIN(key_dacl_reader) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, args.at(0).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 2;
  // Compared as hex digits, the form the parent sent. Exit code 1 is a different DACL and 2 a key
  // that could not be opened.
  bool same = hex(key_dacl(key)) == args.at(1);
  RegCloseKey(key);
  return same ? 0 : 1;
}

TEST_F(RegistryTest, ADamagedDescriptorIsRefusedAndMakesNoKey) {
  ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::kNt4));
  // Each damage changes one byte. Byte 0 of the descriptor is its revision. In the ACL, byte 4 is
  // the low byte of the entry count, 9 where there is one entry, and byte 2 that of the size, 12
  // where the header and the entry need 28.
  struct Case {
    const char* behaviour;
    void (*damage)(EveryoneFullAccess&);
    LSTATUS expected;
  } cases[] = {
      {"a descriptor of revision 2", [](EveryoneFullAccess& a) { reinterpret_cast<BYTE*>(&a.descriptor)[0] = 2; },
       ERROR_INVALID_SECURITY_DESCR},
      {"an ACL claiming more entries than it holds", [](EveryoneFullAccess& a) { a.acl_bytes[4] = 9; },
       ERROR_INVALID_ACL},
      {"an ACL larger than it says", [](EveryoneFullAccess& a) { a.acl_bytes[2] = 12; }, ERROR_INVALID_ACL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    // A new set for each case, so that the damage done in one does not carry over to the next.
    EveryoneFullAccess attributes;
    c.damage(attributes);
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Damaged", 0, nullptr, 0, KEY_ALL_ACCESS,
                              &attributes.attributes, &key, nullptr),
              c.expected);
    EXPECT_EQ(key, nullptr);
    // The refusal must come before anything is stored, or be undone completely: a key left without
    // its descriptor would be open to everyone.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Damaged", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  }
}

TEST_F(RegistryTest, NinetyEightIgnoresKeyDescriptorsAndCannotReadThem) {
  ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::k98));
  EveryoneFullAccess attributes;
  reinterpret_cast<BYTE*>(&attributes.descriptor)[0] = 2;  // not even looked at
  HKEY made = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Ninety", 0, nullptr, 0, KEY_ALL_ACCESS,
                            &attributes.attributes, &made, nullptr),
            ERROR_SUCCESS);
  // Hands the raw handle over to be closed at the end of the test.
  Key key(made);
  DWORD size = 0;
  // The call itself does not exist on this version, so not even the size is given, though the
  // handle is valid and was opened with full access.
  EXPECT_EQ(RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &size), ERROR_CALL_NOT_IMPLEMENTED);
}

// A registry of a machine root made before keys kept descriptors opens with its keys.
TEST_F(RegistryTest, AnOlderDatabaseIsUpgradedInPlace) {
  const auto path = platform::RegistryDatabasePath();
  // Clears away any database that the fixture may have caused to be made, connection first, so
  // that the one built by hand below is the one the next registry call opens.
  platform::CloseRegistryDatabase();
  std::filesystem::remove(path);
  std::filesystem::create_directories(path.parent_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // Tables without a place for descriptors, marked as version 1. The four keys are given fixed
  // ids, so "Software" is 4 with parent 1, and its value refers to it by that number.
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE registry_keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
                         " name TEXT NOT NULL COLLATE NOCASE, class TEXT NOT NULL DEFAULT '',"
                         " written INTEGER NOT NULL DEFAULT 0, UNIQUE(parent, name));"
                         "CREATE TABLE registry_values(key INTEGER NOT NULL, name TEXT NOT NULL COLLATE NOCASE,"
                         " type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, name)) WITHOUT ROWID;"
                         "INSERT INTO registry_keys(id, parent, name) VALUES"
                         " (1, 0, 'HKEY_LOCAL_MACHINE'), (2, 0, 'HKEY_USERS'), (3, 0, 'HKEY_DYN_DATA'),"
                         " (4, 1, 'Software');"
                         "INSERT INTO registry_values VALUES(4, 'Kept', 1, CAST('old' AS BLOB));"
                         "PRAGMA application_id = 1229673031; PRAGMA user_version = 1;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // The hand-made connection is closed before the registry opens the file, so that the upgrade has
  // the database to itself.
  sqlite3_close(db);
  ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::kNt4));
  Key software = Key::Open(HKEY_LOCAL_MACHINE, "Software", KEY_ALL_ACCESS);
  // The row was inserted without a final NUL, and it comes back just so: the upgrade must not
  // touch stored data. A key from before the change reads as having a null DACL.
  EXPECT_EQ(read_string(software, "Kept"), "old");
  EXPECT_EQ(key_dacl(software), "null");
  EveryoneFullAccess everyone;
  HKEY made = nullptr;
  // Storing a descriptor in the upgraded file shows that the new place for it really works, beyond
  // the old keys being readable.
  ASSERT_EQ(RegCreateKeyExA(software, "New", 0, nullptr, 0, KEY_ALL_ACCESS, &everyone.attributes, &made, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(key_dacl(made), everyone.dacl());
  RegCloseKey(made);
  EXPECT_EQ(platform::CheckRegistryIntegrity(), ERROR_SUCCESS);
}

}  // namespace
