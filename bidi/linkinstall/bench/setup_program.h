#pragma once
// Starting linkinstall.exe from a folder of the machine, for the setup benchmarks.

#include <string>

#include "platform/handle_table.h"
#include "platform/processes.h"
#include "platform/sync.h"

namespace linkinstall::bench {

// The program's exit code, or 0xDEAD when it did not start or end within a minute.
inline DWORD RunSetupProgram(const std::string& folder, const std::string& switches) {
  std::string line = "\"" + folder + "\\linkinstall.exe\" " + switches;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup, &process))
    return 0xDEAD;
  DWORD code = 0xDEAD;
  if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return code;
}

}  // namespace linkinstall::bench
