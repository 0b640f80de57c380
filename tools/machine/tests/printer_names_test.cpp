// Printer names typed in a UTF-8 shell: the machine tool keeps them in the
// machine's code page, finds printers stored under either form, and shows
// them in UTF-8 with their columns counted in characters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/spooler/spooler.h"
#include "platform/testing/child_process.h"
#include "tools/machine/tests/machine_tool_run.h"

namespace {

using machine_tool::testing::RunMachineTool;
using machine_tool::testing::RunToolSteps;

// Reads the names straight from the spooler as raw bytes in whatever form they were stored, past
// the tool's conversion to UTF-8, so tests can check the stored bytes themselves. A failed
// enumeration gives an empty list, not a test failure of its own.
std::vector<std::string> StoredPrinterNames() {
  DWORD needed = 0, count = 0;
  // This call passes no buffer: it is made only to learn how many bytes the list takes, so its
  // result is ignored. The second call fills a buffer of that size.
  EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 1, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed);
  std::vector<std::string> names;
  if (!EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 1, buffer.data(), needed, &needed, &count)) return names;
  for (DWORD i = 0; i < count; ++i) {
    PRINTER_INFO_1A info;
    // The structs lie one after another at the front of a plain byte buffer, so each is copied out
    // before its fields are read. The name it points to is then copied into a std::string, which
    // outlives the buffer.
    std::memcpy(&info, buffer.data() + i * sizeof info, sizeof info);
    names.emplace_back(info.pName);
  }
  return names;
}

// The character (not byte) at which `word` starts in a UTF-8 line.
std::size_t CharacterColumn(const std::string& line, const std::string& word) {
  const std::size_t at = line.find(word);
  if (at == std::string::npos) return std::string::npos;
  std::size_t characters = 0;
  // UTF-8 continuation bytes have the top bits 10, so only bytes that begin a character are
  // counted. For C3 A3, C3 & C0 is C0 and counts, while A3 & C0 is 80 and does not: two bytes, one
  // character.
  for (std::size_t i = 0; i < at; ++i) characters += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
  return characters;
}

TEST(PrinterNames, Utf8NamesAreKeptInCodePage1252AndShownInUtf8) {
  // Declared before anything touches the registry or spooler, so the tool's runs and this test's
  // own calls work on the same machine state until the test ends.
  platform::testing::ScopedMachineRoot root;
  // Registry key paths and value names are converted as printer names are;
  // value data is shown as its bytes.
  const std::string key = "HKLM\\System\\CurrentControlSet\\Control\\Print\\Printers\\Impress\xC3\xA3o \xC3\xA7";
  // Joins the key's header line to the start of its first value, so a match also shows that
  // "Attributes" comes directly under the header.
  const std::string key_line = "[" + key + "]\n\"Attributes\"";
  // The steps build on each other and their order matters. Deleting the first printer's registry
  // key makes the spooler forget that printer, as the following "jobs" step shows, and the names
  // that cannot be converted add nothing. Two printers are left for the checks below: Office and
  // the one on LPT2:. In "Broken \xC7" a lead byte stands without its continuation byte, which
  // makes it invalid UTF-8 rather than a letter the code page lacks.
  RunToolSteps({
      {{"add-printer", "Impress\xC3\xA3o \xC3\xA7", "LPT3:"}, 0, "added"},
      {{"reg-get", key, "Name"}, 0, "sz \"Impress\\xe3o \\xe7\"\n"},
      {{"reg-set", key, "Cor \xC3\xA9", "sz", "azul"}, 0, ""},
      {{"reg-get", key, "Cor \xC3\xA9"}, 0, "sz \"azul\"\n"},
      {{"reg-dump", key}, 0, key_line.c_str()},
      {{"reg-dump", key}, 0, "\"Cor \xC3\xA9\" = sz \"azul\"\n"},
      {{"reg-set", key, "\xE6\x9D\xB1", "sz", "x"}, 1,
       "cannot set \"\xE6\x9D\xB1\": its name has letters that the machine's code page 1252 cannot hold"},
      {{"reg-get", key, "\xE6\x9D\xB1"}, 1, "cannot read \"\xE6\x9D\xB1\": not found (error 2)"},
      {{"reg-delete", key, "Cor \xC3\xA9"}, 0, ""},
      {{"reg-get", key, "Cor \xC3\xA9"}, 1, "not found (error 2)"},
      {{"reg-delete", key}, 0, ""},
      {{"jobs", "Impress\xC3\xA3o \xC3\xA7"}, 1, "there is no printer of that name"},
      {{"add-printer", "Office", "LPT1:"}, 0, "printer Office added on LPT1:"},
      {{"add-printer", "Impressora \xC3\x87\xC3\xA3o 3", "LPT2:"}, 0, "printer Impressora \xC3\x87\xC3\xA3o 3 added"},
      {{"add-printer", "Printer \xE6\x9D\xB1\xE4\xBA\xAC", "LPT3:"}, 1,
       "cannot add printer 'Printer \xE6\x9D\xB1\xE4\xBA\xAC': the printer name 'Printer \xE6\x9D\xB1\xE4\xBA\xAC' has "
       "letters that the machine's code page 1252 cannot hold"},
      {{"add-printer", "Broken \xC7", "LPT3:"}, 1, "the printer name is not UTF-8 text"},
      {{"jobs", "Impressora \xC3\x87\xC3\xA3o 3"}, 0, "Impressora \xC3\x87\xC3\xA3o 3:\n  no jobs"},
      {{"pause-printer", "Impressora \xC3\x87\xC3\xA3o 3"}, 0, "paused"},
      {{"jobs", "Impressora \xC3\x87\xC3\xA3o 9"}, 1, "cannot open printer 'Impressora \xC3\x87\xC3\xA3o 9'"},
      {{"jobs"}, 0, "Impressora \xC3\x87\xC3\xA3o 3:\n"},
  });
  std::vector<std::string> names = StoredPrinterNames();
  // C7 and E3 are the single code page 1252 bytes of the two letters that were typed as C3 87 and
  // C3 A3.
  EXPECT_NE(std::find(names.begin(), names.end(), "Impressora \xC7\xE3o 3"), names.end()) << "stored in code page 1252";
  // The tool's path and the text to find are passed as $1 and $2, so the shell does not interpret
  // their spaces and backslashes, and grep -F takes the backslashes and the bracket literally. The
  // exit code is grep's: 0 means that the key line came through iconv, which stops with an error
  // at bytes that are not UTF-8.
  const auto dumped = platform::testing::RunProgram(
      "/bin/sh", {"-c", "\"$1\" reg-dump | iconv -f UTF-8 -t UTF-8 | grep -F \"$2\"", "sh",
                  (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "machine").string(),
                  "\\Printers\\Impressora \xC3\x87\xC3\xA3o 3]"});
  EXPECT_EQ(dumped.exit_code, 0) << "the whole dump is UTF-8, its key lines too: " << dumped.output;

  // Every line's columns start at the same character, whatever the bytes of the names.
  auto listed = RunMachineTool({"printers"});
  ASSERT_EQ(listed.exit_code, 0) << listed.output;
  std::istringstream lines(listed.output);
  std::string line;
  std::vector<std::size_t> port_columns, driver_columns;
  while (std::getline(lines, line)) {
    // Counted in bytes, the text after the accented name would seem to start two places further
    // on, because two of its letters take two bytes each.
    port_columns.push_back(CharacterColumn(line, " port "));
    driver_columns.push_back(CharacterColumn(line, " driver "));
  }
  // One line for each printer left by the steps, with no heading. This has to stop the test on
  // failure, since the next checks index both entries.
  ASSERT_EQ(port_columns.size(), 2u) << listed.output;
  EXPECT_EQ(port_columns[0], port_columns[1]) << listed.output;
  EXPECT_EQ(driver_columns[0], driver_columns[1]) << listed.output;
  EXPECT_NE(listed.output.find("Impressora \xC3\x87\xC3\xA3o 3 "), std::string::npos) << listed.output;
}

// A printer stored under UTF-8 bytes (as tools stored names before) is found
// by the same bytes: no printer has their code-page form.
TEST(PrinterNames, APrinterStoredUnderTheBytesAsGivenStaysReachable) {
  platform::testing::ScopedMachineRoot root;
  // Zeroed first, so every field that is not set below is null or 0.
  PRINTER_INFO_2A info{};
  info.pPrinterName = const_cast<LPSTR>("Caf\xC3\xA9 Antigo");
  info.pPortName = const_cast<LPSTR>("LPT1:");
  info.pDriverName = const_cast<LPSTR>("Raw Printer");
  // Added by a direct spooler call, because add-printer would convert the name and store the
  // accented letter as the single byte E9.
  HANDLE printer = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  ASSERT_NE(printer, nullptr);
  ClosePrinter(printer);
  // The name converts to code page 1252 without trouble, so these commands must fall back to the
  // bytes as typed once the converted form finds nothing. The reg-get step shows both stored
  // bytes, \xc3\xa9, which proves that the name was not rewritten on the way. Removal comes last
  // because the other steps need the printer.
  RunToolSteps({
      {{"jobs", "Caf\xC3\xA9 Antigo"}, 0, "no jobs"},
      {{"pause-printer", "Caf\xC3\xA9 Antigo"}, 0, "paused"},
      {{"reg-get", "HKLM\\System\\CurrentControlSet\\Control\\Print\\Printers\\Caf\xC3\xA9 Antigo", "Name"}, 0,
       "sz \"Caf\\xc3\\xa9 Antigo\"\n"},
      {{"remove-printer", "Caf\xC3\xA9 Antigo"}, 0, "removed"},
  });
}

// A name the spooler would refuse is refused before it is asked, with the
// rule it breaks; its length is counted in bytes of the machine's code page.
TEST(PrinterNames, ANameThatBreaksARuleIsRefusedWithThatRule) {
  platform::testing::ScopedMachineRoot root;
  const std::string a_tilde = "\xC3\xA3";  // one byte in code page 1252, two in UTF-8
  std::string longest_letters;
  // Gives 220 letters in 440 bytes of UTF-8, so a limit applied to the typed bytes would wrongly
  // refuse the name.
  for (int i = 0; i < 220; ++i) longest_letters += a_tilde;
  // One name given to add-printer, whether it must be accepted, and a text that the output must
  // contain.
  struct NameCase {
    const char* rule;
    std::string name;
    bool added;
    std::string said;
  };
  // All cases share one machine root, so the accepted names must differ from each other. The
  // lengths come in pairs on either side of the limit, 220 and 221, once with plain letters and
  // once with accented ones.
  const NameCase cases[] = {
      {"a name is not empty", "", false, "a printer name cannot be empty (error 1801)"},
      {"a name holds no backslash", "Office\\Upstairs", false, "a printer name cannot hold '\\' or ',' (error 1801)"},
      {"a name holds no comma", "Office,Upstairs", false, "a printer name cannot hold '\\' or ',' (error 1801)"},
      {"220 bytes are a name", std::string(220, 'n'), true, "added on LPT1:"},
      {"221 bytes are too many", std::string(221, 'o'), false,
       "the printer name is 221 bytes in the machine's code page 1252: at most 220 are allowed (error 1801)"},
      {"220 letters of one code-page byte each are a name", longest_letters, true, "added on LPT1:"},
      {"221 of them are too many", longest_letters + a_tilde, false,
       "the printer name is 221 bytes in the machine's code page 1252: at most 220 are allowed (error 1801)"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.rule);
    const auto run = RunMachineTool({"add-printer", c.name, "LPT1:"});
    EXPECT_EQ(run.exit_code, c.added ? 0 : 1) << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    // A refusal must speak of the broken rule and not come out as a failed lookup.
    EXPECT_EQ(run.output.find("no printer of that name"), std::string::npos) << run.output;
  }
  // Counts what the spooler really holds: the 220 plain letters and the 220 accented ones.
  EXPECT_EQ(StoredPrinterNames().size(), 2u) << "only the names that keep the rules were added";
}

// On a machine of code page 932 the same command keeps a Japanese name, in Shift JIS.
TEST(PrinterNames, CodePage932HoldsJapaneseNames) {
  platform::testing::ScopedMachineRoot root;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // Has to be set before the tool runs, so that it finds 932 as the machine's code page. The value
  // is text, and its size of 4 counts the three digits and the terminating NUL.
  ASSERT_EQ(RegSetValueExA(key, "ACP", 0, REG_SZ, reinterpret_cast<const BYTE*>("932"), 4), ERROR_SUCCESS);
  RegCloseKey(key);
  RunToolSteps({
      {{"add-printer", "Printer \xE6\x9D\xB1\xE4\xBA\xAC", "LPT1:"}, 0, "added"},
      {{"printers"}, 0, "Printer \xE6\x9D\xB1\xE4\xBA\xAC "},
  });
  std::vector<std::string> names = StoredPrinterNames();
  // 93 8C and 8B 9E are the two-byte Shift JIS codes of the two characters typed as E6 9D B1 and
  // E4 BA AC.
  EXPECT_NE(std::find(names.begin(), names.end(), "Printer \x93\x8C\x8B\x9E"), names.end()) << "stored in Shift JIS";
}

}  // namespace
