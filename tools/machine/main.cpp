// machine: sets up and inspects a machine root (INKHOST_ROOT, or the per-user default).
#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>

#include "tools/machine/command.h"

namespace machine_tool {
namespace {

struct Command {
  const char* help;
  CommandFunction run;
};

std::map<std::string, Command>& commands() {
  static std::map<std::string, Command> table;
  return table;
}

int usage() {
  std::fprintf(stderr, "usage: machine COMMAND [ARGS]\n");
  for (const auto& [name, command] : commands()) std::fprintf(stderr, "  %-16s %s\n", name.c_str(), command.help);
  return 2;
}

}  // namespace

CommandRegistrar::CommandRegistrar(const char* name, const char* help, CommandFunction run) {
  commands()[name] = Command{help, run};
}

int Fail(const char* format, ...) {
  std::fputs("machine: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  return 1;
}

}  // namespace machine_tool

int main(int argc, char** argv) {
  using namespace machine_tool;
  if (argc < 2) return usage();
  auto it = commands().find(argv[1]);
  if (it == commands().end()) {
    std::fprintf(stderr, "machine: unknown command '%s'\n", argv[1]);
    return usage();
  }
  return it->second.run(CommandArgs(argv + 2, argv + argc));
}
