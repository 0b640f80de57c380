/*
 * Fills in the component table step by step and then applies it. MarkComponentsKept copies the
 * requested states in first, because the agent's administrator check in ReadInstalledState
 * compares them with what the registry shows. ReadInstalledState sets toProcess and present from
 * the registry, and ReadComponentSelection then adds the components the package's ini file
 * selects. ApplyComponents acts on toProcess alone. Problems are reported through a FALSE result
 * together with flags in state.errors.
 */
#include "components/component_phases.h"

#include <cstring>

#include "common/registry/registry.h"
#include "common/stacklayout/stacklayout.h"
#include "components/router_routes.h"
#include "fileops/network_provider.h"
#include "logs/setup_log.h"
#include "platform/directories.h"
#include "platform/file_system.h"
#include "platform/profile.h"
#include "platform/registry.h"

namespace linkinstall {
namespace {

// The driver's provider order (BASE, ROOT, LPT, IP, IPX, SHARE) is the table's.
static_assert(int(kBase) == int(kSlotBase) && int(kShare) == int(kSlotShare));

// A missing value reads as 0, so it counts as not selected, as does any number other than 1.
BOOL IsSelected(const Registry& setup, const char* name) { return setup.GetDword(name, 0) == 1; }

// Administrator check: a user who is not one may change no service.
BOOL CheckAgentRights(const SetupComponent& agent, SetupState& state) {
  // Refuses only a real change: asking for an agent that is already present to be on, or for an
  // absent one to be off, passes even without administrator rights.
  if (!state.ntNonAdmin) return TRUE;
  const char* refusal = nullptr;
  if (state.action == SetupAction::kUninstall) {
    if (agent.present) refusal = "Can't stop and uninstall service unless NT admin user account.";
  } else if (agent.present && agent.state == ComponentState::kOff) {
    refusal = "Can't stop service unless NT admin user account.";
  } else if (!agent.present && agent.state == ComponentState::kOn) {
    refusal = "Can't start service unless NT admin user account.";
  }
  if (!refusal) return TRUE;
  state.log->Write(refusal);
  state.errors.adminRights = TRUE;
  return FALSE;
}

BOOL ReadInkvigilPresence(const Registry& setup, SetupState& state) {
  char system[MAX_PATH] = {};
  // GetSystemDirectoryA returns 0 on failure and the needed size when the buffer is too small, so
  // both ends are checked before the path is used.
  const UINT length = GetSystemDirectoryA(system, sizeof system);
  if (length == 0 || length >= sizeof system) {
    state.log->Write("Could not get windows sytem directory.");
    state.errors.internal = TRUE;
    return FALSE;
  }
  const std::string bidi16 = std::string(system) + "\\bidi16.dll";
  // Either sign is enough: the setup key's "IVG" value being 1, or bidi16.dll existing in the
  // system directory.
  state.inkvigilPresent =
      IsSelected(setup, "IVG") || GetFileAttributesA(bidi16.c_str()) != INVALID_FILE_ATTRIBUTES;
  return TRUE;
}

}  // namespace

BOOL MarkComponentsKept(ComponentTable& table, const SetupState& state) {
  // Slots 0 to 8 are kept; slot 9, the LPT companion, is not.
  for (int slot = 0; slot < kComponentCount; ++slot) table.at(slot).keep = slot <= 8;
  // The slot number also indexes requested.providers, which holds only while both enumerations
  // keep the same order; the static_assert above checks the two ends.
  for (int slot = kSlotBase; slot <= kSlotShare; ++slot) table.at(slot).state = state.requested.providers[slot];
  table.at(kSlotAgent).state = state.requested.agent;
  table.at(kSlotPtp).state = state.requested.networkProvider;
  table.ipx().hops = state.requested.ipxHop ? *state.requested.ipxHop : -1;
  return TRUE;
}

BOOL ReadInstalledState(ComponentTable& table, SetupState& state) {
  const Registry router(HKEY_LOCAL_MACHINE, stacklayout::kRouterKey);
  const Registry setup(HKEY_LOCAL_MACHINE, stacklayout::kSetupKey);

  SetupComponent& base = table.at(kSlotBase);
  // BASE counts as installed when the router key holds a non-empty executable path; ROOT needs no
  // evidence and is always processed.
  base.toProcess = base.present = !router.GetString(stacklayout::kExePathValue, "").empty();
  table.at(kSlotRoot).toProcess = table.at(kSlotRoot).present = TRUE;

  static constexpr struct {
    int slot;
    const char* value;
  } kProviders[] = {{kSlotLpt, "LPT"}, {kSlotIp, "IP"}, {kSlotIpx, "IPX"}, {kSlotShare, "SHARE"}};
  for (const auto& provider : kProviders) {
    // The cast relies on ComponentTable::Build placing a ProviderComponent in each of these four
    // slots.
    auto& component = static_cast<ProviderComponent&>(table.at(provider.slot));
    component.toProcess = IsSelected(setup, provider.value);
    // Presence follows the router's route list, not the setup key, so a provider can be selected
    // there and still be absent. The lookup uses the route, which for IP is "iplink" rather than
    // "IP".
    component.present = FindRouterRoute(component.route).has_value();
  }

  SetupComponent& agent = table.at(kSlotAgent);
  agent.toProcess = IsSelected(setup, "AGENT");
  agent.present = agent.toProcess && Registry(HKEY_LOCAL_MACHINE, stacklayout::kAgentKey).IsOpen();
  // Must come after present is set above and after MarkComponentsKept has set the agent's state. A
  // refusal ends the phase before PTP and the remaining slots are read.
  if (!CheckAgentRights(agent, state)) return FALSE;

  PtpComponent& ptp = table.ptp();
  ptp.toProcess = IsSelected(setup, "PtP");
  // Both flags are cleared first, so they stay FALSE unless PTP is selected and the network
  // provider is routed to IP. ID02 is the value PtpComponent writes itself; ID01 is remembered
  // separately because it keeps the network provider registered even when PTP goes off.
  ptp.present = ptp.ipProviderHasId01 = FALSE;
  if (ptp.toProcess && IsNetworkProviderRoutedToIp()) {
    ptp.ipProviderHasId01 = HasIpProviderValue("ID01");
    ptp.present = HasIpProviderValue("ID02");
  }
  for (int slot : {int(kSlotKlapi16), int(kSlotLptCompanion)}) {
    table.at(slot).toProcess = table.at(slot).present = FALSE;
  }
  return ReadInkvigilPresence(setup, state);
}

BOOL ReadComponentSelection(ComponentTable& table, SetupState& state) {
  const std::string ini = state.sourceDir + "\\Etc\\KLAPI.ini";
  char keys[128] = {};
  // With a null key name the call returns all key names of the section, each ended by a null and
  // the list by one more. A list that does not fit returns the size less two, here 126, and is
  // treated as an error instead of working with a cut-off list.
  const DWORD keys_length = GetPrivateProfileStringA("Components", nullptr, "", keys, sizeof keys, ini.c_str());
  if (keys_length == sizeof keys - 2) {
    state.errors.internal = TRUE;
    return FALSE;
  }
  for (const char* key = keys; *key && key < keys + keys_length; key += std::strlen(key) + 1) {
    char value[128] = {};
    const DWORD length = GetPrivateProfileStringA("Components", key, "", value, sizeof value, ini.c_str());
    // For a single value, truncation shows as the size less one, here 127, not less two as for the
    // list above.
    if (length == sizeof value - 1) {
      state.errors.internal = TRUE;
      return FALSE;
    }
    for (int slot = 0; slot < kComponentCount; ++slot) {
      SetupComponent& component = table.at(slot);
      if (component.name != key) continue;
      // Any value other than "1" or "0" leaves the component's inIniList as it was; a key that
      // matches no component name is ignored.
      if (std::strcmp(value, "1") == 0) component.inIniList = TRUE;
      if (std::strcmp(value, "0") == 0) component.inIniList = FALSE;
    }
  }
  const bool windows_nt = state.osCode >= 2;
  if (windows_nt) table.at(kSlotPtp).inIniList = table.at(kSlotKlapi16).inIniList = FALSE;
  // The companion starts as selected whatever the ini says, and is dropped below together with
  // LPT, so this line must stay ahead of that test.
  table.at(kSlotLptCompanion).inIniList = TRUE;
  // The LPT files are left out when this run replaces no matching monitor. For example, code 4
  // without replacePortMonitor drops LPT and its companion, code 1 depends on
  // replaceLanguageMonitor instead, and code 2 drops them in every case.
  const bool no_parallel_port_files = (!windows_nt && !state.replaceLanguageMonitor) ||
                                      ((state.osCode == 3 || state.osCode == 4) && !state.replacePortMonitor) ||
                                      state.osCode == 2;
  if (no_parallel_port_files) table.at(kSlotLpt).inIniList = table.at(kSlotLptCompanion).inIniList = FALSE;
  // ORed in, so a component found installed stays in process even when the package does not list
  // it.
  for (int slot = 0; slot < kComponentCount; ++slot) table.at(slot).toProcess |= table.at(slot).inIniList;
  // On code 3 an LPT that is asked for is processed even if the test above took it off the list.
  if (state.osCode == 3 && table.at(kSlotLpt).state == ComponentState::kOn) table.at(kSlotLpt).toProcess = TRUE;
  return TRUE;
}

BOOL ApplyComponents(ComponentTable& table, SetupState& state) {
  BOOL result = TRUE;
  for (int slot = 0; slot < kComponentCount; ++slot) {
    SetupComponent& component = table.at(slot);
    // A failure is remembered but does not stop the loop, so later components are still applied,
    // in slot order.
    if (component.toProcess && !component.Apply(state)) result = FALSE;
  }
  return result;
}

}  // namespace linkinstall
