// Commands that create and list the machine root itself.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/machine_root.h"
#include "tools/machine/command.h"

MACHINE_COMMAND("create", "make the machine root and its fixed folders") {
  if (!platform::EnsureMachineRootLayout()) return machine_tool::Fail("cannot create %s", platform::MachineRoot().c_str());
  std::printf("machine root ready: %s\n", platform::MachineRoot().c_str());
  return 0;
}

MACHINE_COMMAND("root", "print the machine root's host path") {
  std::printf("%s\n", platform::MachineRoot().c_str());
  return 0;
}

MACHINE_COMMAND("show", "list every file under the machine root") {
  namespace fs = std::filesystem;
  auto root = platform::MachineRoot();
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return machine_tool::Fail("no machine root at %s (run 'machine create')", root.c_str());
  std::vector<std::string> lines;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    auto relative = fs::relative(it->path(), root, ec).string();
    if (it->is_directory(ec)) lines.push_back(relative + "/");
    else lines.push_back(relative + "  (" + std::to_string(it->file_size(ec)) + " bytes)");
  }
  std::sort(lines.begin(), lines.end());
  std::printf("machine root %s\n", root.c_str());
  for (const auto& line : lines) std::printf("  %s\n", line.c_str());
  return 0;
}
