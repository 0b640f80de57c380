// machine: sets up and inspects a machine root (INKHOST_ROOT, or the per-user default).
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>

#include "tools/machine/command.h"
#include "common/toolsupport/machine_root_check.h"
#include "common/toolsupport/messages.h"

namespace machine_tool {
namespace {

struct Command {
  const char* help;
  CommandFunction run;
  CommandKind kind;
  CommandKindOfWords kind_of_words;  // decides the kind where set

  CommandKind KindFor(const CommandArgs& args) const { return kind_of_words ? kind_of_words(args) : kind; }
};

std::map<std::string, Command>& commands() {
  static std::map<std::string, Command> table;
  return table;
}

// `create` looks at the root itself, to give the system's reason when it
// cannot make it.
constexpr std::string_view kCreateCommand = "create";

// What the root must be for a command of the kind: a command that needs a
// machine makes nothing where there is none and says so; every other refuses
// only a root that is no folder.
toolsupport::MachineRootUse RootUse(CommandKind kind) {
  return kind == CommandKind::kNeedsMachine ? toolsupport::MachineRootUse::kReads
                                            : toolsupport::MachineRootUse::kWrites;
}

// The usage on standard error (status 2) or, when asked for, on standard output (status 0).
int usage(std::FILE* out = stderr) {
  std::fprintf(out, "usage: machine COMMAND [ARGS]\n");
  // The help column starts one blank after the longest command's name.
  int width = 0;
  for (const auto& entry : commands()) width = std::max(width, static_cast<int>(entry.first.size()));
  for (const auto& [name, command] : commands()) std::fprintf(out, "  %-*s %s\n", width, name.c_str(), command.help);
  if (out == stderr) return 2;
  return std::fflush(out) == 0 ? 0 : 1;
}

}  // namespace

CommandRegistrar::CommandRegistrar(const char* name, CommandKind kind, const char* help, CommandFunction run) {
  commands()[name] = Command{help, run, kind, nullptr};
}

CommandRegistrar::CommandRegistrar(const char* name, CommandKindOfWords kind, const char* help, CommandFunction run) {
  commands()[name] = Command{help, run, CommandKind::kNeedsMachine, kind};
}

int Fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string message(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  std::vsnprintf(message.data(), message.size() + 1, format, again);
  va_end(again);
  return toolsupport::Fail("machine", message);
}

}  // namespace machine_tool

static int Main(int argc, char** argv) {
  using namespace machine_tool;
  if (argc < 2) return usage();
  // `machine help` is asked as `machine --help` is.
  if (toolsupport::AsksForHelp(argc, argv) || std::string_view(argv[1]) == "help") return usage(stdout);
  auto it = commands().find(argv[1]);
  if (it == commands().end()) {
    toolsupport::Fail("machine", std::string("unknown command '") + argv[1] + "'");
    return usage();
  }
  const CommandArgs args(argv + 2, argv + argc);
  if (it->first != kCreateCommand) {
    const std::string problem = toolsupport::MachineRootProblem(RootUse(it->second.KindFor(args)));
    if (!problem.empty()) return toolsupport::Fail("machine", problem);
  }
  const int status = it->second.run(args);
  // A command that failed on a root the system will not let be written (a
  // read-only mount, a folder without write permission) gets that reason
  // here, once for every command; `create` gives it itself.
  if (status != 0 && it->first != kCreateCommand) {
    if (const std::string problem = toolsupport::MachineRootWriteProblem(); !problem.empty())
      toolsupport::Fail("machine", problem);
  }
  return status;
}

int main(int argc, char** argv) {
  return toolsupport::RunTool("machine", [&] { return Main(argc, argv); });
}
