// The command line: flags and values in any order, dropped values, Validate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commandline/opt_refresh_command_line.h"

namespace optrefresh::testing {
namespace {

// One command line and the contents expected in all six slots; an empty string means that the slot
// stays empty.
struct LineCase {
  const char* what;
  std::vector<std::string> arguments;
  std::vector<std::string> values;  // P, M, O, L, F, D
};

// In the line /D /F /P 1 2 3 the order of the slots decides, not that of the flags: 1 goes to P, 2
// to F and 3 to D.
TEST(CommandLine, ValuesGoToTheFirstMarkedEmptySlot) {
  const LineCase cases[] = {
      {"/P /M a b fills P with a and M with b", {"/P", "/M", "a", "b"}, {"a", "b", "", "", "", ""}},
      {"a value before any flag is dropped", {"x", "/P", "a"}, {"a", "", "", "", "", ""}},
      {"a value with every marked slot full is dropped", {"/P", "a", "b", "/D", "1"}, {"a", "", "", "", "", "1"}},
      {"'-' and lower case flags count", {"-p", "a", "-l", "lib"}, {"a", "", "", "lib", "", ""}},
      {"other flags are ignored", {"/X", "/PM", "a", "/", "b"}, {"", "", "", "", "", ""}},
      {"a flag stays marked, the order is P M O L F D", {"/D", "/F", "/P", "1", "2", "3"}, {"1", "", "", "", "2", "3"}},
      {"the whole line", {"/P", "Demo Printer", "/M", "m", "/O", "o", "/L", "C:\\x.dll", "/F", "3", "/D", "0"},
       {"Demo Printer", "m", "o", "C:\\x.dll", "3", "0"}},
  };
  for (const auto& c : cases) {
    COptRefreshCommandLine line;
    AfxParseArguments(c.arguments, line);
    std::vector<std::string> values;
    // Copies every slot in array order, so a value that lands in the wrong slot fails the
    // comparison as surely as a missing one.
    for (const auto& value : line.m_strValue) values.emplace_back(static_cast<LPCSTR>(value));
    EXPECT_EQ(values, c.values) << c.what;
  }
}

// In the last case the empty argument leaves F unfilled. By the first-marked-empty rule the later
// "0" then goes to F and D gets nothing, so one value is still missing.
TEST(CommandLine, ValidateNeedsEveryValueAndDZeroOrOne) {
  struct {
    const char* what;
    const char* f;
    const char* d;
    bool valid;
    int f_value, d_value;
  } cases[] = {
      {"D 1", "3", "1", true, 3, 1},
      {"D as a word without digits counts as 0", "3", "x", true, 3, 0},
      {"D 2 ends the run", "3", "2", false, 3, 2},
      {"F by the string-to-integer rule", "12abc", "0", true, 12, 0},
      {"a missing value", "", "0", false, 0, 0},
  };
  for (const auto& c : cases) {
    COptRefreshCommandLine line;
    AfxParseArguments({"/P", "p", "/M", "m", "/O", "o", "/L", "l", "/F", c.f, "/D", c.d}, line);
    EXPECT_EQ(static_cast<bool>(line.Validate()), c.valid) << c.what;
    // The numbers are compared only for valid lines; f_value and d_value of the other rows are not
    // checked.
    if (c.valid) {
      EXPECT_EQ(line.m_nF, c.f_value) << c.what;
      EXPECT_EQ(line.m_nD, c.d_value) << c.what;
    }
  }
}

}  // namespace
}  // namespace optrefresh::testing
