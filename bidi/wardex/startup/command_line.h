// wardexnt's command line: its first argument decides what the program does.
#pragma once

namespace wardex {

enum class AgentCommand {
  kRunService,  // no argument, or one not beginning with "-" or "/"
  kInstall,     // "-install" or "/install", the word in any case
  kRemove,      // "-remove" or "/remove", likewise
  kNothing,     // "-" or "/" with any other word
};

AgentCommand ParseAgentCommand(int argc, const char* const* argv);

}  // namespace wardex
