/*
 * Checks how registry values travel between command words, typed bytes and displayed text, first
 * through the conversion functions alone and then through the machine tool's reg-* commands. The
 * conversion tests parse words into a type and bytes and render them back, and show that stored
 * data which does not fit its type is displayed as hex. The command tests each work on a machine
 * root of their own: one builds a small tree, dumps it and reads a value back through the registry
 * calls, the other checks that failing commands leave nothing behind.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/machine_root.h"
#include "platform/registry.h"
#include "platform/testing/child_process.h"
#include "tools/machine/registry_text.h"
#include "tools/machine/tests/machine_tool_run.h"

namespace {

using machine_tool::FormatValueWords;
using machine_tool::ParseValueWords;
using machine_tool::RenderValue;

// One set of command words and what must become of it. Where valid is false, type, bytes and
// rendered are placeholders that the loop does not look at.
struct WordsCase {
  const char* behaviour;
  const char* type_word;
  std::vector<std::string> data;
  bool valid;
  DWORD type;
  // A std::string rather than a C string, since the expected data contains NUL bytes.
  std::string bytes;
  const char* rendered;  // how reg-get shows it
};

TEST(RegistryText, ValueWordsParseToTypedBytesAndRenderBack) {
  using namespace std::string_literals;
  // The s suffix keeps the NULs inside and at the end of a literal, which a plain C string would
  // cut off. In a multi_sz each item ends in a NUL and one more closes the list, so "a|bc|d"
  // becomes a, NUL, bc, NUL, d, NUL, NUL. The dword 258 is 0x102, stored lowest byte first as 02
  // 01 00 00.
  const WordsCase cases[] = {
      {"a string is stored with its NUL", "sz", {"Demo"}, true, REG_SZ, "Demo\0"s, "sz \"Demo\""},
      {"an empty string is one NUL", "sz", {""}, true, REG_SZ, "\0"s, "sz \"\""},
      {"quotes, backslashes and high bytes are escaped", "expand_sz", {"%A%\\\"\xe9"}, true, REG_EXPAND_SZ,
       "%A%\\\"\xe9\0"s, "expand_sz \"%A%\\\\\\\"\\xe9\""},
      {"a string needs exactly one word", "sz", {"a", "b"}, false, 0, "", nullptr},
      {"items split on bars", "multi_sz", {"a|bc|d"}, true, REG_MULTI_SZ, "a\0bc\0d\0\0"s,
       "multi_sz \"a\" \"bc\" \"d\""},
      {"items as words keep their bars", "multi_sz", {"a|b", "c"}, true, REG_MULTI_SZ, "a|b\0c\0\0"s,
       "multi_sz \"a|b\" \"c\""},
      {"no items is the empty list", "multi_sz", {}, true, REG_MULTI_SZ, "\0"s, "multi_sz"},
      {"an empty item is refused", "multi_sz", {"a||b"}, false, 0, "", nullptr},
      {"a decimal dword is little-endian", "dword", {"258"}, true, REG_DWORD, "\x02\x01\0\0"s, "dword 0x00000102"},
      {"a hex dword", "dword", {"0xFFFFFFFF"}, true, REG_DWORD, "\xff\xff\xff\xff"s, "dword 0xffffffff"},
      {"a dword past 32 bits is refused", "dword", {"4294967296"}, false, 0, "", nullptr},
      {"a dword with a sign is refused", "dword", {"-1"}, false, 0, "", nullptr},
      {"binary pairs with separators", "binary", {"01 0A,ff:00", "7f"}, true, REG_BINARY, "\x01\x0a\xff\0\x7f"s,
       "binary 01 0a ff 00 7f"},
      {"an empty binary value", "binary", {}, true, REG_BINARY, "", "binary"},
      {"an odd number of hex digits is refused", "binary", {"012"}, false, 0, "", nullptr},
      {"bytes of any type number", "hex(5)", {"00 00 00 01"}, true, REG_DWORD_BIG_ENDIAN, "\0\0\0\x01"s,
       "hex(5) 00 00 00 01"},
      {"an unknown type word is refused", "qword", {"1"}, false, 0, "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    DWORD type = 0;
    std::string bytes, error;
    ASSERT_EQ(ParseValueWords(c.type_word, c.data, type, bytes, error), c.valid) << error;
    if (!c.valid) {
      EXPECT_FALSE(error.empty());
      // A refused case has no value to compare; it only has to explain itself in error.
      continue;
    }
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(RenderValue(type, bytes), c.rendered);
  }
}

// A stored string is shown as text only if its NULs are where its type wants them; otherwise
// hex(n), with n the type's number, shows every byte, so nothing about the damage is hidden.
TEST(RegistryText, MalformedStoredStringsAreShownAsBytesOfTheirType) {
  using namespace std::string_literals;
  EXPECT_EQ(RenderValue(REG_SZ, "abc"), "hex(1) 61 62 63") << "no terminating NUL";
  EXPECT_EQ(RenderValue(REG_SZ, "a\0b\0"s), "hex(1) 61 00 62 00") << "an inner NUL";
  EXPECT_EQ(RenderValue(REG_MULTI_SZ, "a\0\0b\0\0"s), "hex(7) 61 00 00 62 00 00");
  // Shown as text this would be multi_sz "a|b", and a single word is split at its bars when
  // parsed, so typing it back would give two items instead of one.
  EXPECT_EQ(RenderValue(REG_MULTI_SZ, "a|b\0\0"s), "hex(7) 61 7c 62 00 00") << "a lone item with a bar";
  // A dword needs four bytes; with two there is no number to show.
  EXPECT_EQ(RenderValue(REG_DWORD, "\1\0"s), "hex(4) 01 00");
}

using machine_tool::testing::ToolRun;
ToolRun machine(const std::vector<std::string>& args) { return machine_tool::testing::RunMachineTool(args); }

TEST(RegistryCommands, SetGetDeleteAndDumpATree) {
  platform::testing::ScopedMachineRoot root;
  const std::string printer = "HKLM\\System\\CurrentControlSet\\Control\\Print\\Printers\\Demo";
  // The sets come before the deletes, which name "Old" and "Stale" in another case to show that
  // lookups ignore case. The key and value with an escape character check that the dump prints it
  // as \x1b instead of sending it to the terminal.
  const std::vector<std::vector<std::string>> steps = {
      {"reg-set", printer, "Name", "sz", "Demo"},
      {"reg-set", printer + "\\PrinterDriverData", "Replay Control", "dword", "2"},
      {"reg-set", printer + "\\PrinterDriverData", "QNCNF2Data", "binary", "01000000 02000000"},
      {"reg-set", printer, "", "multi_sz", "one|two"},
      {"reg-set", printer + "\\Old", "gone", "sz", "x"},
      {"reg-set", printer + "\\Esc\x1b[2J", "\x1b[2J", "sz", "\x1b[2J"},
      {"reg-set", printer, "Stale", "sz", "x"},
      {"reg-delete", printer + "\\OLD"},
      {"reg-delete", printer, "stale"},
  };
  for (const auto& step : steps) {
    ToolRun run = machine(step);
    // Stops at the first failed step, because the dump below depends on all of them.
    ASSERT_EQ(run.exit_code, 0) << step[0] << " " << step[1] << ": " << run.output;
  }
  EXPECT_EQ(machine({"reg-get", printer + "\\printerdriverdata", "replay control"}).output, "dword 0x00000002\n");
  // Compared whole, so a leftover of the deleted key or value would show. The root is written HKLM
  // though it was asked for as hklm, the unnamed value appears as @, and keys and values come in
  // name order, not in the order they were set: QNCNF2Data precedes Replay Control, which was
  // written first.
  EXPECT_EQ(machine({"reg-dump", "hklm\\System\\CurrentControlSet\\Control\\Print\\Printers"}).output,
            "[HKLM\\System\\CurrentControlSet\\Control\\Print\\Printers]\n"
            "\n"
            "[HKLM\\System\\CurrentControlSet\\Control\\Print\\Printers\\Demo]\n"
            "@ = multi_sz \"one\" \"two\"\n"
            "\"Name\" = sz \"Demo\"\n"
            "\n"
            "[HKLM\\System\\CurrentControlSet\\Control\\Print\\Printers\\Demo\\Esc\\x1b[2J]\n"
            "\"\\x1b[2J\" = sz \"\\x1b[2J\"\n"
            "\n"
            "[HKLM\\System\\CurrentControlSet\\Control\\Print\\Printers\\Demo\\PrinterDriverData]\n"
            "\"QNCNF2Data\" = binary 01 00 00 00 02 00 00 00\n"
            "\"Replay Control\" = dword 0x00000002\n"
            "\n");
  // What the tool wrote is what the registry calls read.
  HKEY key = nullptr;
  // substr(5) drops "HKLM\", four letters and a backslash, because the root is passed as a handle
  // of its own.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, (printer.substr(5) + "\\PrinterDriverData").c_str(), 0, KEY_READ, &key),
            ERROR_SUCCESS);
  DWORD value = 0, size = sizeof value;
  EXPECT_EQ(RegQueryValueExA(key, "Replay Control", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(value, 2u);
  RegCloseKey(key);
}

TEST(RegistryCommands, BadWordsFailWithAMessageAndChangeNothing) {
  platform::testing::ScopedMachineRoot root;
  // Each entry fails for its own reason, among them an unknown root, bad data for the type, an
  // unknown type word, letters the code page cannot hold, a byte that is not UTF-8, a missing key,
  // and an attempt to delete a root.
  const std::vector<std::vector<std::string>> failures = {
      {"reg-set", "HKXX\\Software", "v", "sz", "x"},
      {"reg-set", "HKLM\\Software\\T", "v", "dword", "12abc"},
      {"reg-set", "HKLM\\Software\\T", "v", "binary", "zz"},
      {"reg-set", "HKLM\\Software\\T", "v", "string", "x"},
      {"reg-set", "HKLM\\Software\\\xE6\x9D\xB1", "v", "sz", "x"},
      {"reg-set", "HKLM\\Software\\T", "\xE6\x9D\xB1", "sz", "x"},
      {"reg-set", "HKLM\\Software\\\xE9", "v", "sz", "x"},
      {"reg-get", "HKLM\\Software\\Missing", "v"},
      {"reg-delete", "HKLM"},
      {"reg-delete", "HKLM\\Software\\Missing"},
  };
  for (const auto& words : failures) {
    ToolRun run = machine(words);
    EXPECT_EQ(run.exit_code, 1) << words[0] << " " << words[1];
    // rfind with position 0 matches only at the very start, so the message has to begin with the
    // tool's name.
    EXPECT_EQ(run.output.rfind("machine: ", 0), 0u) << run.output;
  }
  // The dump shows the bare root, so a refused reg-set must not have created even the key it
  // named: a leftover Software key would add a line here.
  EXPECT_EQ(machine({"reg-dump", "HKLM"}).output, "[HKLM]\n\n");
}

}  // namespace
