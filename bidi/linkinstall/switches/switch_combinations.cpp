/*
 * Refuses switch sets that do not fit the action and overwrites the settings an action must not
 * use. It has to run after the switches are parsed, and the driver runs it even when parsing
 * failed.
 */
#include "switches/switch_combinations.h"

#include "logs/setup_log.h"

namespace linkinstall {

bool CheckSwitchCombinations(SetupState& state, SetupLog& log) {
  if (state.action == SetupAction::kNotGiven) {
    log.Write("Invalid startup parameters #4.");
    state.errors.switches = TRUE;
    return false;
  }
  if (state.action == SetupAction::kInstall && !state.providerSwitchGiven) {
    log.Write("Invalid startup parameters.");
    log.Write("/KLP is not specified.");
    state.errors.switches = TRUE;
    return false;
  }
  // kBase and kRoot are not in the list, so they keep the states that were asked for.
  if (state.action == SetupAction::kUninstall) {
    for (int component : {kLpt, kIp, kIpx, kShare}) {
      state.requested.providers[component] = ComponentState::kNotChanged;
    }
    state.requested.ipxHop.reset();
    state.replacePortMonitor = FALSE;
    state.replaceLanguageMonitor = FALSE;
  }
  if (state.action == SetupAction::kChange || state.action == SetupAction::kUninstall) {
    state.dirSwitch.clear();
  }
  // A change needs no application name; an install or uninstall without one is refused.
  if ((state.action == SetupAction::kInstall || state.action == SetupAction::kUninstall) &&
      state.appName.empty()) {
    log.Write("Invalid startup parameters #3.");
    state.errors.switches = TRUE;
    return false;
  }
  return true;
}

}  // namespace linkinstall
