/*
 * Joins program path and options; front() runs only once a blank was found, so never on an empty
 * path.
 */
#include "program_command.h"

namespace status {

std::string ProgramCommand(const std::string& program_path, const std::string& options) {
  const bool quote = program_path.find(' ') != std::string::npos && program_path.front() != '"';
  std::string command = quote ? "\"" + program_path + "\"" : program_path;
  return command + " " + options;
}

}  // namespace status
