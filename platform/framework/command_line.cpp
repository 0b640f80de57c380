/*
 * Splits the process's command line, drops the program's name and feeds the remaining arguments in
 * order to the virtual ParseParam of a caller's CCommandLineInfo.
 */
#include "platform/framework/command_line.h"

#include "platform/framework/app.h"
#include "platform/processes.h"

void CCommandLineInfo::ParseParam(const char*, BOOL, BOOL) {}

void AfxParseArguments(const std::vector<std::string>& arguments, CCommandLineInfo& info) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const BOOL last = i + 1 == arguments.size();
    // Only one leading character goes: "--x" arrives as the flag "-x", and a lone "/" as an empty
    // flag.
    if (!argument.empty() && (argument[0] == '/' || argument[0] == '-'))
      info.ParseParam(argument.c_str() + 1, TRUE, last);
    else
      info.ParseParam(argument.c_str(), FALSE, last);
  }
}

void CWinApp::ParseCommandLine(CCommandLineInfo& info) {
  std::vector<std::string> arguments = platform::SplitCommandLine(GetCommandLineA());
  if (!arguments.empty()) arguments.erase(arguments.begin());  // the program's name
  AfxParseArguments(arguments, info);
}
