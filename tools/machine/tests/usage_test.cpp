// The machine tool's usage: asked for, as `machine --help` or `machine help`,
// it goes to standard output with status 0; after a mistake, to standard error.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "platform/testing/child_process.h"

namespace {

using platform::testing::ProgramRun;

// Runs the machine tool with the words through the shell, keeping only the stream named (1 or 2).
ProgramRun Stream(const std::string& words, int stream) {
  const auto tool = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "machine";
  return platform::testing::RunProgram(
      "/bin/sh", {"-c", "'" + tool.string() + "' " + words + (stream == 1 ? " 2>/dev/null" : " 2>&1 >/dev/null")});
}

TEST(MachineUsage, HelpAsACommandShowsTheUsageOnStandardOutputAsTheOptionDoes) {
  const ProgramRun option = Stream("--help", 1);
  ASSERT_EQ(option.exit_code, 0) << option.output;
  ASSERT_EQ(option.output.rfind("usage: machine COMMAND", 0), 0u) << option.output;
  for (const char* asked : {"help", "help print"}) {
    SCOPED_TRACE(asked);
    const ProgramRun out = Stream(asked, 1);
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(out.output, option.output);
    const ProgramRun err = Stream(asked, 2);
    EXPECT_EQ(err.output, "");
  }
  // Every command's help starts in one column, one blank after the longest name.
  std::istringstream lines(option.output);
  std::string line;
  std::getline(lines, line);
  std::size_t column = 0;
  while (std::getline(lines, line)) {
    SCOPED_TRACE(line);
    const std::size_t name_end = line.find(' ', 2);
    const std::size_t help = line.find_first_not_of(' ', name_end);
    ASSERT_NE(help, std::string::npos);
    if (column == 0) column = help;
    EXPECT_EQ(help, column);
    EXPECT_LE(name_end + 1, column);
  }
  EXPECT_NE(option.output.find("\n  set-computer-name set the computer name"), std::string::npos) << option.output;
  const ProgramRun unknown = Stream("helpme", 2);
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_NE(unknown.output.find("machine: unknown command 'helpme'\nusage: machine COMMAND"), std::string::npos)
      << unknown.output;
}

}  // namespace
