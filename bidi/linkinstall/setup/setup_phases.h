// The phases of a run that work on the components, the installation folder
// and its files. The driver calls them in order; each answers whether the run
// may go on and sets the error flag of its failure in the setup state.
#pragma once

#include "setup/setup_state.h"
#include "switches/result_word.h"

namespace linkinstall {

class SetupPhases {
 public:
  virtual ~SetupPhases() = default;

  virtual bool BuildComponentTable(SetupState& state) = 0;      // phase 3
  virtual bool CheckDirectories(SetupState& state) = 0;         // phase 6
  virtual bool MarkKeptComponents(SetupState& state) = 0;       // phase 7
  virtual bool ReadInstalledState(SetupState& state) = 0;       // phase 8, with the administrator check
  virtual bool StopAgentForChanges(SetupState& state) = 0;      // phase 9
  virtual bool DecideFullUninstall(SetupState& state) = 0;      // phase 10
  virtual bool ReadComponentSelection(SetupState& state) = 0;   // phase 11
  virtual bool InstallFiles(SetupState& state) = 0;             // phase 12
  virtual bool WriteInstallationKeys(SetupState& state) = 0;    // phase 13
  virtual bool ApplyComponents(SetupState& state) = 0;          // phase 14
  virtual bool RemoveByLog(SetupState& state) = 0;              // phase 15
  // What the components found or left; asked only once phase 8 has run.
  virtual InstalledComponents Installed(const SetupState& state) = 0;
  virtual void DeleteComponentTable() = 0;                      // phase 17
  // Phase 18: the self-deleting batch starts held, deleting nothing until
  // released.
  virtual void StartSelfDeletion(SetupState& state) = 0;
  // A full removal's application name and installation record, taken away
  // last so that a killed removal can be run again to its end.
  virtual void RemoveInstallationRecord(SetupState& state) = 0;
  // Lets the held batch run, once the record is gone.
  virtual void ReleaseSelfDeletion() = 0;
};

}  // namespace linkinstall
