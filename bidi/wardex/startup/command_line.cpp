/*
 * Maps the first argument to a command; arguments after it are not looked at.
 */
#include "startup/command_line.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace wardex {
namespace {

// Only the given side is lowered, so word must be lower-case: "InStall" matches "install", while
// "installs" fails on size.
bool SameWord(std::string_view given, std::string_view word) {
  return given.size() == word.size() && std::equal(given.begin(), given.end(), word.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

}  // namespace

AgentCommand ParseAgentCommand(int argc, const char* const* argv) {
  if (argc < 2 || argv[1] == nullptr || (argv[1][0] != '-' && argv[1][0] != '/')) return AgentCommand::kRunService;
  // Skips one leading sign only; "--install" leaves "-install" and gives kNothing.
  const std::string_view word = argv[1] + 1;
  if (SameWord(word, "install")) return AgentCommand::kInstall;
  if (SameWord(word, "remove")) return AgentCommand::kRemove;
  return AgentCommand::kNothing;
}

}  // namespace wardex
