#pragma once
// Starting linkinstall.exe from a folder of the machine, for the setup benchmarks.

#include <string>

#include "platform/handle_table.h"
#include "platform/processes.h"
#include "platform/sync.h"

namespace linkinstall::bench {

// Runs the command line in the folder and waits for its end: the exit code,
// or 0xDEAD when it did not start or end within the wait.
inline DWORD RunCommandLine(std::string line, const char* folder, DWORD wait_ms) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder, &startup, &process))
    return 0xDEAD;
  DWORD code = 0xDEAD;
  if (WaitForSingleObject(process.hProcess, wait_ms) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return code;
}

// linkinstall.exe of the folder, run there: its exit code, or 0xDEAD when it
// did not start or end within a minute.
inline DWORD RunSetupProgram(const std::string& folder, const std::string& switches) {
  return RunCommandLine("\"" + folder + "\\linkinstall.exe\" " + switches, folder.c_str(), 60000);
}

}  // namespace linkinstall::bench
