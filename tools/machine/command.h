// Commands of the machine tool. A file adds commands with
//   MACHINE_COMMAND("create", machine_tool::kMakesMachine, "make the machine root") { ...; return 0; }
// where `args` holds the words after the command name. The second argument
// says what the command asks of the machine root (CommandKind), or names a
// function that says it from the command's words.
#pragma once

#include <string>
#include <vector>

namespace machine_tool {

using CommandArgs = std::vector<std::string>;
using CommandFunction = int (*)(const CommandArgs& args);

// What a command asks of the machine root, looked at before it runs.
enum class CommandKind {
  kMakesMachine,  // lays out a machine where there is none
  kNeedsMachine,  // reads or changes what must exist already: refuses where there is no machine, writing nothing
  kNeedsNone,     // makes nothing and runs wherever the root is a folder or missing
};
inline constexpr CommandKind kMakesMachine = CommandKind::kMakesMachine;
inline constexpr CommandKind kNeedsMachine = CommandKind::kNeedsMachine;
inline constexpr CommandKind kNeedsNone = CommandKind::kNeedsNone;

// The kind of a command whose words decide it.
using CommandKindOfWords = CommandKind (*)(const CommandArgs& args);

struct CommandRegistrar {
  CommandRegistrar(const char* name, CommandKind kind, const char* help, CommandFunction run);
  CommandRegistrar(const char* name, CommandKindOfWords kind, const char* help, CommandFunction run);
};

// Prints a message to standard error prefixed with the tool's name (control
// bytes escaped); returns 1.
int Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace machine_tool

#define MACHINE_COMMAND_NAME2(a, b) a##b
#define MACHINE_COMMAND_NAME(a, b) MACHINE_COMMAND_NAME2(a, b)
// Each command gets names of its own from a counter that is unique within the
// compiled unit, so that several command files can be compiled as one.
#define MACHINE_COMMAND(name, kind, help) MACHINE_COMMAND_WITH_ID(name, kind, help, __COUNTER__)
#define MACHINE_COMMAND_WITH_ID(name, kind, help, id)                                     \
  static int MACHINE_COMMAND_NAME(command_, id)(const ::machine_tool::CommandArgs& args); \
  static ::machine_tool::CommandRegistrar MACHINE_COMMAND_NAME(registrar_, id)(           \
      name, kind, help, MACHINE_COMMAND_NAME(command_, id));                              \
  static int MACHINE_COMMAND_NAME(command_, id)([[maybe_unused]] const ::machine_tool::CommandArgs& args)
