// The file phase of an installation: check every selected component's files,
// the disk space and the files in use, then copy and record them.
#pragma once

#include <span>

#include "files/component_files.h"

namespace linkinstall {

// Slots of the component table that the file phase treats apart.
constexpr int kRootSlot = 1;
constexpr int kLptSlot = 2;
constexpr int kPortFilesSlot = 9;

// A component whose files the package selects, with its table slot.
struct SelectedComponent {
  int slot = 0;
  ComponentFiles* files = nullptr;
};

// Phase 12; `selected` in table order, only the components whose inIniList is set.
BOOL InstallPackageFiles(SetupState& state, std::span<const SelectedComponent> selected);

// The free bytes of the installation's drive and the system drive against the
// package's "Size" section.
BOOL CheckDiskSpace(SetupState& state);

// Inkvigil's own setup program is kept as "vigilsetup.ex0" while ours is
// installed, and put back by the full removal.
BOOL PreserveInkvigilSetup(SetupState& state);
BOOL RestoreInkvigilSetup(SetupState& state);

}  // namespace linkinstall
