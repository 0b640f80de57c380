// Commands that create and list the machine root itself.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/toolsupport/counted_nouns.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "tools/machine/command.h"

MACHINE_COMMAND("create", machine_tool::kMakesMachine, "make the machine root and its fixed folders") {
  namespace fs = std::filesystem;
  // The folders above the root that are not there yet: a root that cannot be
  // made leaves none of them behind.
  std::vector<fs::path> missing;
  std::error_code looked;
  for (fs::path folder = platform::MachineRoot(); !folder.empty() && !fs::exists(folder, looked) && !looked;
       folder = folder.parent_path()) {
    missing.push_back(folder);
    if (folder == folder.parent_path()) break;
  }
  std::error_code error;
  if (!platform::EnsureMachineRootLayout(error)) {
    for (const fs::path& folder : missing) fs::remove(folder, looked);  // deepest first; only empty folders go
    const DWORD code = error.category() == std::generic_category() || error.category() == std::system_category()
                           ? platform::ErrorFromErrno(error.value())
                           : 0;
    const std::string number = code != 0 ? " (error " + std::to_string(code) + ")" : "";
    return machine_tool::Fail("cannot create the machine root '%s': %s%s", platform::MachineRoot().c_str(),
                              error.message().c_str(), number.c_str());
  }
  std::printf("machine root ready: %s\n", platform::MachineRoot().c_str());
  return 0;
}

MACHINE_COMMAND("root", machine_tool::kNeedsNone, "print the machine root's host path") {
  std::printf("%s\n", platform::MachineRoot().c_str());
  return 0;
}

MACHINE_COMMAND("show", machine_tool::kNeedsMachine, "list every file under the machine root") {
  namespace fs = std::filesystem;
  auto root = platform::MachineRoot();
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return machine_tool::Fail("no machine root at %s (run 'machine create')", root.c_str());
  std::vector<std::string> lines;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    auto relative = fs::relative(it->path(), root, ec).string();
    if (it->is_directory(ec)) lines.push_back(relative + "/");
    else lines.push_back(relative + "  (" + toolsupport::Counted(it->file_size(ec), "byte") + ")");
  }
  std::sort(lines.begin(), lines.end());
  std::printf("machine root %s\n", root.c_str());
  for (const auto& line : lines) std::printf("  %s\n", line.c_str());
  return 0;
}
