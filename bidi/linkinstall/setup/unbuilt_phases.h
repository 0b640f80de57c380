// The component, directory and file phases as far as they are built: phases
// 3 and 6 change nothing, and a run that gets to phase 7 stops there with the
// internal error, so that no run changes the stack half-way.
#pragma once

#include "setup/setup_phases.h"

namespace linkinstall {

class UnbuiltPhases : public SetupPhases {
 public:
  bool BuildComponentTable(SetupState&) override { return true; }
  bool CheckDirectories(SetupState&) override { return true; }
  bool MarkKeptComponents(SetupState& state) override {
    state.errors.internal = TRUE;
    return false;
  }
  bool ReadInstalledState(SetupState&) override { return false; }
  bool StopAgentForChanges(SetupState&) override { return false; }
  bool DecideFullUninstall(SetupState&) override { return false; }
  bool ReadComponentSelection(SetupState&) override { return false; }
  bool InstallFiles(SetupState&) override { return false; }
  bool WriteInstallationKeys(SetupState&) override { return false; }
  bool ApplyComponents(SetupState&) override { return false; }
  bool RemoveByLog(SetupState&) override { return false; }
  InstalledComponents Installed(const SetupState&) override { return {}; }
  void DeleteComponentTable() override {}
  void StartSelfDeletion(SetupState&) override {}
};

}  // namespace linkinstall
