// Runs the built machine tool (beside the test program) on the test's machine
// root and gives back its exit code and combined output.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/child_process.h"

namespace machine_tool::testing {

using ToolRun = platform::testing::ProgramRun;

inline ToolRun RunMachineTool(const std::vector<std::string>& args) {
  auto tool = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "machine";
  return platform::testing::RunProgram(tool, args);
}

// One command of a table: its words, the exit code it must give, and words its
// output must hold.
struct ToolStep {
  std::vector<std::string> words;
  int exit_code;
  const char* output_holds;
};

// Runs each step in turn and checks its exit code and output.
inline void RunToolSteps(const std::vector<ToolStep>& steps) {
  for (const ToolStep& step : steps) {
    std::string command;
    for (const std::string& word : step.words) command += (command.empty() ? "" : " ") + word;
    SCOPED_TRACE(command);
    const ToolRun run = RunMachineTool(step.words);
    EXPECT_EQ(run.exit_code, step.exit_code) << run.output;
    EXPECT_NE(run.output.find(step.output_holds), std::string::npos) << run.output;
  }
}

}  // namespace machine_tool::testing
