// A machine root with the built modules, the printer-information stand-in's
// answers in state/printerinf.ini, and optrefresh run as a real program.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine_root.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"

namespace optrefresh::testing {

// Spelled out here instead of calling KeyPath, so that a changed path in the program makes the
// tests fail.
inline std::string DriverDataKey(const std::string& printer) {
  return "System\\CurrentControlSet\\Control\\Print\\Printers\\" + printer + "\\PrinterDriverData";
}
inline std::string MarkerKey(const std::string& printer) { return "Software\\QUARN\\CQNCNF2\\RUN\\" + printer; }

// Supplies the tests with their machine root, the library's answers, ways to run the program and
// direct registry reads that bypass CRegOpr. GoogleTest builds a new fixture object for each test,
// so root_ is not shared between tests.
class OptRefreshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::platform::testing::InstallBuiltModules();
    platform::EnsureMachineRootLayout();
  }
  // Each call replaces the whole file, so answers for several printers must be joined into one
  // text. The temporary stream closes at the end of the statement, before a program started next
  // can read the file.
  static void Answers(const std::string& text) { std::ofstream(platform::StateFolder() / "printerinf.ini") << text; }
  static std::optional<std::string> Noted(const std::string& printer, const char* key) {
    return platform::ReadProfileValue(platform::StateFolder() / "printerinf-calls.ini", printer, key);
  }
  // Gives a complete, valid line as long as d is "0" or "1"; only the printer, D and the library
  // vary between tests.
  static std::vector<std::string> Arguments(const std::string& printer, const std::string& d,
                                            const std::string& library = "printerinf.DLL") {
    return {"/P", printer, "/M", "model", "/O", "options", "/L", library, "/F", "7", "/D", d};
  }
  static int Run(const std::vector<std::string>& args) { return RunThrough({}, args).exit_code; }
  // Runs optrefresh as the last words of the starter's command line (none: on its own).
  static ::platform::testing::ProgramRun RunThrough(const std::vector<std::string>& starter,
                                                    const std::vector<std::string>& args) {
    const std::string program = (platform::SystemFolder() / "optrefresh").string();
    // A starter's first word is the program to run, so only its remaining words go in here. The
    // starter {"x", "y"} runs x with y, the path of optrefresh and then args; an empty starter
    // runs optrefresh with args alone.
    std::vector<std::string> words(starter.empty() ? starter.begin() : starter.begin() + 1, starter.end());
    if (!starter.empty()) words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    auto run = ::platform::testing::RunProgram(starter.empty() ? program : starter.front(), words);
    // A run that stored the record is silent; one that did not says why in one line.
    if (run.exit_code == 0) {
      EXPECT_EQ(run.output, "");
    } else {
      // rfind with position 0 can match only at the start, so this checks the prefix of the
      // message.
      EXPECT_EQ(run.output.rfind("optrefresh: ", 0), 0u) << run.output;
      EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    }
    return run;
  }
  // No value comes back when the key does not open or the name is absent; a value stored with no
  // bytes gives an empty vector instead, so tests can tell the two apart.
  static std::optional<std::vector<BYTE>> Value(HKEY root, const std::string& key, const char* name) {
    HKEY opened = nullptr;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return std::nullopt;
    DWORD size = 0;
    std::optional<std::vector<BYTE>> value;
    if (RegQueryValueExA(opened, name, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
      value.emplace(size);
      RegQueryValueExA(opened, name, nullptr, nullptr, value->data(), &size);
    }
    RegCloseKey(opened);
    return value;
  }
  static std::optional<std::vector<BYTE>> Record(const std::string& printer) {
    return Value(HKEY_LOCAL_MACHINE, DriverDataKey(printer), "QNCNF2Data");
  }
  static std::optional<std::vector<BYTE>> Flag(const std::string& printer) {
    return Value(HKEY_LOCAL_MACHINE, DriverDataKey(printer), "QNCNF2Flag");
  }
  // Creates the key when it is missing. The ASSERT macros return from this function only, so a
  // test goes on after a failure here unless it checks for one.
  static void Store(HKEY root, const std::string& key, const char* name, DWORD type, const std::vector<BYTE>& data) {
    HKEY created = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(created, name, 0, type, data.data(), static_cast<DWORD>(data.size())), ERROR_SUCCESS);
    RegCloseKey(created);
  }
  // Opens with query access and closes at once, so checking leaves no handle on the key.
  static bool KeyExists(HKEY root, const std::string& key) {
    HKEY opened = nullptr;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return false;
    RegCloseKey(opened);
    return true;
  }

  ::platform::testing::ScopedMachineRoot root_;
};

// The record the stand-in returns for "IDEnable=1 IDCount=2 ID=3,5 Option=1 OptionEnable=1".
inline std::vector<BYTE> ExpectedRecord() {
  // Numbers take 4 bytes with the low byte first: the count 2 at offset 4, the IDs 3 and 5 at 8
  // and 12. Bytes 16 to 39 stay 0 because only two IDs are given.
  std::vector<BYTE> bytes(48, 0);
  bytes[0] = 1;
  bytes[4] = 2;
  bytes[8] = 3;
  bytes[12] = 5;
  bytes[40] = 1;
  bytes[44] = 1;
  return bytes;
}
// extra lands in the same printer's section, since it follows directly. It should end with a
// newline, as "Hold=150\n" does, so that another printer's section can be appended.
inline std::string AnswersFor(const std::string& printer, int result, const std::string& extra = "") {
  return "[" + printer + "]\nResult=" + std::to_string(result) +
         "\nIDEnable=1\nIDCount=2\nID=3,5\nOptionEnable=1\nOption=1\n" + extra;
}

}  // namespace optrefresh::testing
