// Runs the built machine tool (beside the test program) on the test's machine
// root and gives back its exit code and combined output.
#pragma once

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

}  // namespace machine_tool::testing
