// One installable part of the stack: its names, the flags a run moves
// through the phases, and the registry and system changes it makes when it is
// applied.
#pragma once

#include <string>

#include "platform/win_types.h"
#include "setup/setup_state.h"

namespace linkinstall {

class SetupComponent {
 public:
  SetupComponent(std::string name, std::string folder) : name(std::move(name)), folder(std::move(folder)) {}
  virtual ~SetupComponent() = default;
  SetupComponent(const SetupComponent&) = delete;
  SetupComponent& operator=(const SetupComponent&) = delete;

  // The component's registry and system changes; FALSE fails the run.
  virtual BOOL Apply(SetupState& state) = 0;

  // Whether the component is to be installed once this run is done.
  BOOL WillBePresent() const {
    if (!keep) return FALSE;
    switch (state) {
      case ComponentState::kNotChanged: return present;
      case ComponentState::kOn: return TRUE;
      case ComponentState::kOff: return FALSE;
    }
    return FALSE;
  }

  // Its key in "Components" and the stem of its file-list sections.
  std::string name;
  // The stem of its package folders; empty: the package folder itself.
  std::string folder;
  BOOL inIniList = FALSE;
  BOOL toProcess = FALSE;
  BOOL keep = FALSE;
  BOOL present = FALSE;
  BOOL fileInUse = FALSE;
  BOOL replaceAtRestart = FALSE;
  ComponentState state = ComponentState::kNotChanged;
};

// Components whose application changes nothing (ROOT, KLAPI16 and the
// parallel-port companion of slot 9).
class PlainComponent : public SetupComponent {
 public:
  using SetupComponent::SetupComponent;
  BOOL Apply(SetupState&) override { return TRUE; }
};

}  // namespace linkinstall
