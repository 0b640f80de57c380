// machine: sets up and inspects a machine root (INKHOST_ROOT, or the per-user default).
//
//   machine create        make the root and its fixed folders
//   machine root          print the root's host path
//   machine show          list every file under the root
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/machine_root.h"

namespace {

int create_root(const std::vector<std::string>&) {
  if (!platform::EnsureMachineRootLayout()) {
    std::fprintf(stderr, "machine: cannot create %s\n", platform::MachineRoot().c_str());
    return 1;
  }
  std::printf("machine root ready: %s\n", platform::MachineRoot().c_str());
  return 0;
}

int print_root(const std::vector<std::string>&) {
  std::printf("%s\n", platform::MachineRoot().c_str());
  return 0;
}

int show_root(const std::vector<std::string>&) {
  namespace fs = std::filesystem;
  auto root = platform::MachineRoot();
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    std::fprintf(stderr, "machine: no machine root at %s (run 'machine create')\n", root.c_str());
    return 1;
  }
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

struct Command {
  const char* name;
  int (*run)(const std::vector<std::string>& args);
  const char* help;
};

const Command kCommands[] = {
    {"create", create_root, "make the machine root and its fixed folders"},
    {"root", print_root, "print the machine root's host path"},
    {"show", show_root, "list every file under the machine root"},
};

int usage() {
  std::fprintf(stderr, "usage: machine COMMAND [ARGS]\n");
  for (const auto& c : kCommands) std::fprintf(stderr, "  %-10s %s\n", c.name, c.help);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::vector<std::string> args(argv + 2, argv + argc);
  for (const auto& c : kCommands)
    if (std::strcmp(argv[1], c.name) == 0) return c.run(args);
  std::fprintf(stderr, "machine: unknown command '%s'\n", argv[1]);
  return usage();
}
