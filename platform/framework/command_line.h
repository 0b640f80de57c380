// The command-line information class: CWinApp::ParseCommandLine hands it the
// program's arguments one at a time, as the C run time splits them (without
// the program's name). An argument starting with '/' or '-' is a flag and
// comes without that character.
#pragma once

#include <string>
#include <vector>

#include "platform/win_types.h"

class CCommandLineInfo {
 public:
  virtual ~CCommandLineInfo() = default;
  // One argument; last is TRUE for the final one. The base class keeps nothing.
  virtual void ParseParam(const char* param, BOOL flag, BOOL last);
};

// What ParseCommandLine does with the arguments after the program's name.
void AfxParseArguments(const std::vector<std::string>& arguments, CCommandLineInfo& info);
