// A machine with the stack's package in C:\KLSETUP and the built modules in
// its system folder, on which linkinstall.exe runs as a child process, and
// the text snapshot of what an installation leaves in the registry.
#pragma once

#include <string>

#include "platform/system_info.h"
#include "platform/testing/child_process.h"

namespace linkinstall::testing {

constexpr const char* kPackageFolder = "C:\\KLSETUP";

struct StackSetupRun {
  int exit_code = -1;
  DWORD word = 0;  // as the setup log's last "lParam is" line gives it
  std::string log;
};

class StackMachine {
 public:
  StackMachine(platform::WindowsVersion version, bool administrator);
  ~StackMachine();

  // Runs "program switches" in the folder given, with "/Log=" added, and waits.
  StackSetupRun Run(const std::string& program, const std::string& switches, const std::string& folder);
  // The setup program of the package, run from the package folder.
  StackSetupRun RunFromPackage(const std::string& switches);
  // The installed setup program, run from the installation folder.
  StackSetupRun RunInstalled(const std::string& switches);

  // Waits at most 20 s for the agent's service to reach the state.
  bool WaitForService(DWORD state);
  // The registry keys and the services of the snapshot; thread ids masked.
  std::string Snapshot();
  // Stops what the agent started, so that nothing outlives the root.
  void StopAgent();

 private:
  platform::testing::ScopedMachineRoot root_;
  int runs_ = 0;
};

// The text of tests/data/NAME; on a mismatch the caller shows both.
std::string Golden(const std::string& name);

}  // namespace linkinstall::testing
