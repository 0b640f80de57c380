// The command-line information class gets each argument with its flag mark
// and the last one marked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/framework/command_line.h"

namespace {

struct Noted : CCommandLineInfo {
  std::vector<std::string> calls;
  void ParseParam(const char* param, BOOL flag, BOOL last) override {
    calls.push_back(std::string(flag ? "flag " : "value ") + param + (last ? " (last)" : ""));
  }
};

TEST(CommandLineInfo, FlagsLoseTheirMarkAndTheLastArgumentIsMarked) {
  Noted noted;
  AfxParseArguments({"/P", "-m", "a b", "x/y", "", "/"}, noted);
  EXPECT_EQ(noted.calls, (std::vector<std::string>{"flag P", "flag m", "value a b", "value x/y", "value ",
                                                   "flag  (last)"}));
  Noted none;
  AfxParseArguments({}, none);
  EXPECT_TRUE(none.calls.empty());
}

}  // namespace
