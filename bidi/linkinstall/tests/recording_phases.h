// A stand-in for the component, directory and file phases: it records the
// phases called, and fails the one it is told to with the flag it is given.
#pragma once

#include <string>
#include <vector>

#include "setup/setup_phases.h"

namespace linkinstall::testing {

class RecordingPhases : public SetupPhases {
 public:
  std::vector<int> called;
  int failing_phase = 0;
  BOOL ErrorFlags::*failing_flag = nullptr;  // none: the phase sets no flag
  BOOL in_existing_installation = FALSE;
  BOOL full_uninstall = FALSE;
  InstalledComponents installed;

  bool BuildComponentTable(SetupState& s) override { return Phase(3, s); }
  bool CheckDirectories(SetupState& s) override {
    s.inExistingInstallation = in_existing_installation;
    return Phase(6, s);
  }
  bool MarkKeptComponents(SetupState& s) override { return Phase(7, s); }
  bool ReadInstalledState(SetupState& s) override { return Phase(8, s); }
  bool StopAgentForChanges(SetupState& s) override { return Phase(9, s); }
  bool DecideFullUninstall(SetupState& s) override {
    s.fullUninstall = full_uninstall;
    return Phase(10, s);
  }
  bool ReadComponentSelection(SetupState& s) override { return Phase(11, s); }
  bool InstallFiles(SetupState& s) override { return Phase(12, s); }
  bool WriteInstallationKeys(SetupState& s) override { return Phase(13, s); }
  bool ApplyComponents(SetupState& s) override { return Phase(14, s); }
  bool RemoveByLog(SetupState& s) override { return Phase(15, s); }
  InstalledComponents Installed(const SetupState&) override { return installed; }
  void DeleteComponentTable() override { called.push_back(17); }
  void StartSelfDeletion(SetupState&) override { called.push_back(18); }
  // The record's removal is the rest of phase 13.
  void RemoveInstallationRecord(SetupState&) override { called.push_back(kRecordRemoval); }
  static constexpr int kRecordRemoval = 113;
  void ReleaseSelfDeletion() override { called.push_back(kBatchRelease); }
  static constexpr int kBatchRelease = 118;

 private:
  bool Phase(int phase, SetupState& s) {
    called.push_back(phase);
    if (phase != failing_phase) return true;
    if (failing_flag) s.errors.*failing_flag = TRUE;
    return false;
  }
};

}  // namespace linkinstall::testing
