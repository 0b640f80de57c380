// Runs the built machine tool (beside the test program) on the test's machine
// root and gives back its exit code and combined output.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/machine_root.h"

namespace machine_tool::testing {

struct ToolRun {
  int exit_code;
  std::string output;
};

inline ToolRun RunMachineTool(const std::vector<std::string>& args) {
  std::filesystem::path tool = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "machine";
  auto output = platform::MachineRoot() / "tool-output.txt";
  // Every word is single-quoted, so the test's arguments reach the tool unchanged.
  std::string command = "'" + tool.string() + "'";
  for (const std::string& arg : args) {
    std::string quoted = "'";
    for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += " " + quoted + "'";
  }
  command += " >'" + output.string() + "' 2>&1";
  int status = std::system(command.c_str());
  std::ifstream in(output);
  return {WEXITSTATUS(status), std::string((std::istreambuf_iterator<char>(in)), {})};
}

}  // namespace machine_tool::testing
