// The phases of a real run: the component table, the installation record,
// the package's files and the full removal, behind the driver's interface.
#pragma once

#include <memory>
#include <string>

#include "components/component_table.h"
#include "internal/owned_handle.h"
#include "record/everyone_attributes.h"
#include "setup/setup_phases.h"

namespace linkinstall {

class PackagePhases : public SetupPhases {
 public:
  // monswap_path: the monitor library the LPT component loads, by full path.
  explicit PackagePhases(std::string monswap_path);
  ~PackagePhases() override;

  bool BuildComponentTable(SetupState& state) override;
  bool CheckDirectories(SetupState& state) override;
  bool MarkKeptComponents(SetupState& state) override;
  bool ReadInstalledState(SetupState& state) override;
  bool StopAgentForChanges(SetupState& state) override;
  bool DecideFullUninstall(SetupState& state) override;
  bool ReadComponentSelection(SetupState& state) override;
  bool InstallFiles(SetupState& state) override;
  bool WriteInstallationKeys(SetupState& state) override;
  bool ApplyComponents(SetupState& state) override;
  bool RemoveByLog(SetupState& state) override;
  InstalledComponents Installed(const SetupState& state) override;
  void DeleteComponentTable() override;
  void StartSelfDeletion(SetupState& state) override;
  void RemoveInstallationRecord(SetupState& state) override;
  void ReleaseSelfDeletion() override;

  // The table of the current run; none before phase 3 or after phase 17.
  ComponentTable* table() { return table_.get(); }

 private:
  std::string monswap_path_;
  std::unique_ptr<ComponentTable> table_;
  EveryoneAttributes everyone_;
  OwnedHandle selfDeletion_;  // the held batch, until released
};

// monswap beside the library itself, where the package puts it.
std::string MonswapBesideModule(const char* module_name);

}  // namespace linkinstall
