// Commands of the machine tool. A file adds commands with
//   MACHINE_COMMAND(create, "make the machine root") { ...; return 0; }
// where `args` holds the words after the command name.
#pragma once

#include <string>
#include <vector>

namespace machine_tool {

using CommandArgs = std::vector<std::string>;
using CommandFunction = int (*)(const CommandArgs& args);

struct CommandRegistrar {
  CommandRegistrar(const char* name, const char* help, CommandFunction run);
};

// Prints a message to standard error prefixed with the tool's name (control
// bytes escaped); returns 1.
int Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace machine_tool

#define MACHINE_COMMAND_NAME2(a, b) a##b
#define MACHINE_COMMAND_NAME(a, b) MACHINE_COMMAND_NAME2(a, b)
// Each command gets names of its own from a counter that is unique within the
// compiled unit, so that several command files can be compiled as one.
#define MACHINE_COMMAND(name, help) MACHINE_COMMAND_WITH_ID(name, help, __COUNTER__)
#define MACHINE_COMMAND_WITH_ID(name, help, id)                                           \
  static int MACHINE_COMMAND_NAME(command_, id)(const ::machine_tool::CommandArgs& args); \
  static ::machine_tool::CommandRegistrar MACHINE_COMMAND_NAME(registrar_, id)(           \
      name, help, MACHINE_COMMAND_NAME(command_, id));                                    \
  static int MACHINE_COMMAND_NAME(command_, id)([[maybe_unused]] const ::machine_tool::CommandArgs& args)
