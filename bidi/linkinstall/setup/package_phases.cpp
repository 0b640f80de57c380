/*
 * Carries out a run's phases by passing the component table and the setup state on to the
 * component, record, file and removal functions. BuildComponentTable must succeed first, because
 * phases such as ReadInstalledState and InstallFiles use the table unchecked; the driver keeps
 * that order. The table lives until DeleteComponentTable, and the handle of the held batch passes
 * from StartSelfDeletion to ReleaseSelfDeletion.
 */
#include "setup/package_phases.h"

#include <vector>

#include "components/component_phases.h"
#include "files/package_files.h"
#include "platform/modules.h"
#include "record/directory_check.h"
#include "record/record_phases.h"
#include "removal/full_removal.h"

namespace linkinstall {

PackagePhases::PackagePhases(std::string monswap_path) : monswap_path_(std::move(monswap_path)) {}

PackagePhases::~PackagePhases() = default;

bool PackagePhases::BuildComponentTable(SetupState& state) {
  table_ = ComponentTable::Build(state, monswap_path_);
  // No error flag is set here. The driver still runs the phases up to 6, then stops and reports
  // the internal error if no flag is set.
  return table_ != nullptr;
}

bool PackagePhases::CheckDirectories(SetupState& state) { return linkinstall::CheckDirectories(state, everyone_); }

bool PackagePhases::MarkKeptComponents(SetupState& state) {
  if (!table_) {
    state.errors.internal = TRUE;
    return false;
  }
  return MarkComponentsKept(*table_, state);
}

bool PackagePhases::ReadInstalledState(SetupState& state) { return linkinstall::ReadInstalledState(*table_, state); }

bool PackagePhases::StopAgentForChanges(SetupState& state) { return StopAgentForSetup(*table_, state); }

bool PackagePhases::DecideFullUninstall(SetupState& state) {
  return linkinstall::DecideFullUninstall(*table_, state);
}

bool PackagePhases::ReadComponentSelection(SetupState& state) {
  return linkinstall::ReadComponentSelection(*table_, state);
}

bool PackagePhases::InstallFiles(SetupState& state) {
  // The file phase works on the file side of the selected components; what it
  // finds about files in use goes back to the components.
  std::vector<std::unique_ptr<ComponentFiles>> files;
  // The raw pointers in here stay valid while files grows, because each ComponentFiles is a
  // separate heap object that files owns.
  std::vector<SelectedComponent> selected;
  for (int slot = 0; slot < kComponentCount; ++slot) {
    const SetupComponent& component = table_->at(slot);
    if (!component.inIniList) continue;
    auto side = std::make_unique<ComponentFiles>();
    side->name = component.name;
    side->folder = component.folder;
    // The slot is stored because skipped components shift the positions: with only slots 2 and 4
    // listed, entry 1 belongs to slot 4.
    selected.push_back({slot, side.get()});
    files.push_back(std::move(side));
  }
  const BOOL result = InstallPackageFiles(state, selected);
  // Copied back before the result is returned, so the components learn of files in use even when
  // the file phase failed.
  for (const auto& chosen : selected) {
    table_->at(chosen.slot).fileInUse = chosen.files->fileInUse;
    table_->at(chosen.slot).replaceAtRestart = chosen.files->replaceAtRestart;
  }
  return result != FALSE;
}

bool PackagePhases::WriteInstallationKeys(SetupState& state) { return WriteInstallationRecord(*table_, state); }

bool PackagePhases::ApplyComponents(SetupState& state) { return linkinstall::ApplyComponents(*table_, state); }

bool PackagePhases::RemoveByLog(SetupState& state) { return linkinstall::RemoveByLog(state); }

InstalledComponents PackagePhases::Installed(const SetupState&) {
  InstalledComponents installed;
  // Without a table each flag stays FALSE, so this must be asked before DeleteComponentTable, as
  // the driver does.
  if (!table_) return installed;
  installed.lpt = table_->at(kSlotLpt).present;
  installed.ip = table_->at(kSlotIp).present;
  installed.ipx = table_->at(kSlotIpx).present;
  installed.share = table_->at(kSlotShare).present;
  installed.agent = table_->at(kSlotAgent).present;
  installed.networkProvider = table_->at(kSlotPtp).present;
  return installed;
}

void PackagePhases::DeleteComponentTable() { table_.reset(); }

void PackagePhases::StartSelfDeletion(SetupState& state) { selfDeletion_ = StartSelfDeleteBatch(state); }

void PackagePhases::RemoveInstallationRecord(SetupState& state) { linkinstall::RemoveInstallationRecord(state); }

void PackagePhases::ReleaseSelfDeletion() { ReleaseSelfDeleteBatch(std::move(selfDeletion_)); }

std::string MonswapBesideModule(const char* module_name) {
  char path[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameA(GetModuleHandleA(module_name), path, sizeof path);
  // The call returns 0 on failure and the buffer size, 261, when it had to cut the path; both fall
  // back to the bare name.
  if (length == 0 || length >= sizeof path) return "monswap.dll";
  std::string folder(path, length);
  const size_t slash = folder.find_last_of('\\');
  if (slash == std::string::npos) return "monswap.dll";
  // The backslash is kept, so C:\Pkg\link.dll gives C:\Pkg\monswap.dll.
  return folder.substr(0, slash + 1) + "monswap.dll";
}

}  // namespace linkinstall
