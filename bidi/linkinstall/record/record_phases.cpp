#include "record/record_phases.h"

#include "agent/agent_control.h"
#include "common/registry/registry.h"
#include "common/stacklayout/stacklayout.h"
#include "components/registry_writes.h"
#include "fileops/versions.h"
#include "internal/registry_access.h"
#include "internal/stop_point.h"
#include "logs/setup_log.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "record/app_names.h"

namespace linkinstall {
namespace {

constexpr const char* kRecordQuarnKey = "Software\\QUARN";
constexpr const char* kRecordStackKey = "Software\\QUARN\\DAReridiv";
constexpr const char* kDisabled = "DISABLED";

BOOL WriteVersions(KeyForWriting& record, SetupState& state) {
  if (!state.setupVersion.empty()) record.Text("Version", state.setupVersion);
  if (state.inExistingInstallation) return TRUE;
  if (!IsVersionString(state.setupVersion)) {
    state.log->Write("Error in KLAPI.ini. KLAPIVersion is not correct.");
    state.errors.internal = TRUE;
    return FALSE;
  }
  const std::string installed = record.get().GetString("KLAPIVersion", "");
  if (IsVersionString(installed)) {
    // 0: the package is newer.
    if (CompareVersions(state.setupVersion, installed) != 0) return TRUE;
    state.log->Write("Newer version. Going to write key KLAPIVersion.");
  } else {
    state.log->Write("KLAPIVersion does not exist or incorrect. Going to write key KLAPIVersion.");
  }
  record.Text("KLAPIVersion", state.setupVersion);
  return TRUE;
}

}  // namespace

BOOL StopAgentForSetup(const ComponentTable& table, SetupState& state) {
  if (!Registry(HKEY_LOCAL_MACHINE, stacklayout::kAgentKey).IsOpen()) return TRUE;
  const bool agent_stays = state.inExistingInstallation && state.action == SetupAction::kChange &&
                           table.at(kSlotAgent).state != ComponentState::kOff;
  if (agent_stays) return TRUE;
  if (state.osCode <= 1) {
    ControlAgent95(0);
    Sleep(1000);
  } else if (state.ntAdmin) {
    ControlAgentService(0, state.targetDir, *state.log);
  }
  return TRUE;
}

BOOL DecideFullUninstall(ComponentTable& table, SetupState& state) {
  if (state.action != SetupAction::kUninstall) return TRUE;
  const Registry names(HKEY_LOCAL_MACHINE, stacklayout::kAppNamesKey);
  if (!names.IsOpen()) return TRUE;
  const std::string first = names.EnumValue(0);
  // An empty list is what a removal killed after taking off the last name
  // leaves: no application uses the stack any more.
  state.fullUninstall = first.empty() || (IsAppValueName(first) && names.GetString(first.c_str(), "") == state.appName &&
                                          names.EnumValue(1).empty());
  if (state.fullUninstall && !state.inkvigilPresent) {
    for (int slot = 0; slot < kComponentCount; ++slot) table.at(slot).keep = FALSE;
  }
  return TRUE;
}

BOOL WriteInstallationRecord(const ComponentTable& table, SetupState& state) {
  for (const char* path : {kRecordQuarnKey, kRecordStackKey, stacklayout::kProviderKey, stacklayout::kRouterKey,
                           stacklayout::kSetupKey}) {
    KeyForWriting key(path, state);
    if (!key.IsOpen()) return FALSE;
  }
  BOOL result = TRUE;
  {
    KeyForWriting setup(stacklayout::kSetupKey, state);
    static constexpr struct {
      const char* value;
      int slot;
    } kInstalled[] = {{"LPT", kSlotLpt}, {"IP", kSlotIp},       {"IPX", kSlotIpx},
                      {"SHARE", kSlotShare}, {"AGENT", kSlotAgent}, {"PtP", kSlotPtp}};
    for (const auto& installed : kInstalled) setup.Dword(installed.value, table.at(installed.slot).toProcess ? 1 : 0);
    result = setup.ok();
  }
  {
    KeyForWriting setup(stacklayout::kSetupKey, state);
    if (!setup.IsOpen()) {
      result = FALSE;
    } else if (setup.get().GetString("Install", "") != kDisabled) {
      setup.Text("Install", state.targetDir);
      result = result && setup.ok();
    }
  }
  {
    KeyForWriting names(stacklayout::kAppNamesKey, state);
    if (!names.IsOpen()) {
      result = FALSE;
    } else if (state.action == SetupAction::kInstall) {
      result = AddAppName(state.appName, state) && result;
    } else if (state.action == SetupAction::kUninstall && !state.fullUninstall) {
      result = RemoveAppName(state.appName, state) && result;
    }
  }
  // A full removal keeps the record (and its application name) until the
  // stack is gone: the record is what lets a re-run finish a killed removal.
  if (state.fullUninstall) return result;
  Registry record(HKEY_LOCAL_MACHINE, stacklayout::kInstallRecordKey, TRUE, kOpenOrCreateAccess,
                  state.everyoneAttributes);
  if (!record.IsOpen()) return result;
  KeyForWriting writer(stacklayout::kInstallRecordKey, state);
  writer.Text("InstallDir", state.targetDir);
  result = WriteVersions(writer, state) && result;
  return result && writer.ok();
}

// "InstallDir" is what says the stack is installed, and a re-run removes the
// stack whole only while the application list opens: the list is emptied
// first but goes only after "InstallDir", so that as long as a run killed part
// way leaves a record that says the stack is installed, its re-run finishes
// the removal.
void RemoveInstallationRecord(SetupState& state) {
  RemoveAppName(state.appName, state);
  StopPoint("RemoveInstallationRecord: step done");
  {
    Registry record(HKEY_LOCAL_MACHINE, stacklayout::kInstallRecordKey, TRUE, kOpenOrCreateAccess,
                    state.everyoneAttributes);
    for (const char* value : {"Version", "KLAPIVersion", "InstallDir"}) {
      record.DeleteValue(value);
      StopPoint("RemoveInstallationRecord: step done");
    }
    record.DeleteKey("AppNames");
    StopPoint("RemoveInstallationRecord: step done");
  }
  Registry quarn(HKEY_LOCAL_MACHINE, kRecordQuarnKey, TRUE, kOpenOrCreateAccess, state.everyoneAttributes);
  quarn.DeleteKey("KLAPIInfo");
}

}  // namespace linkinstall
