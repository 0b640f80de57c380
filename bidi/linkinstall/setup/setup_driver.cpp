#include "setup/setup_driver.h"

#include <cstdio>
#include <string>

#include "common/opensecurity/opensecurity.h"
#include "platform/errors.h"
#include "platform/last_error.h"
#include "platform/sync.h"
#include "platform/ui/messages.h"
#include "platform/ui/ui_types.h"
#include "setup/os_code.h"
#include "switches/switch_combinations.h"
#include "switches/switch_parser.h"
#include "switches/switch_tokeniser.h"

namespace linkinstall {
namespace {

bool AnyErrorFlag(const ErrorFlags& errors) {
  return (BuildResultWord(errors, {}) & kErrorBits) != 0;
}

}  // namespace

bool SetupDriver::CreateSingleInstanceMutex(OwnedHandle& mutex) {
  // Open security lets setups of different users and services share it.
  OpenSecurityAttributes everyone;
  mutex.reset(CreateMutexA(everyone.Get(), TRUE, kSetupMutexName));
  if (!mutex.valid()) {
    mutex.reset();
    state_.errors.internal = TRUE;
    return false;
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    state_.errors.setupRunning = TRUE;
    return false;
  }
  return true;
}

bool SetupDriver::ParseSwitchPhase(std::string_view switches) {
  const auto tokens = ParseSwitchString(switches);
  if (!tokens) {
    log_.Write("Invalid startup parameters #1.");
    state_.errors.switches = TRUE;
    return false;
  }
  return ParseSwitches(*tokens, switches, state_, log_);
}

int SetupDriver::RunSetup(const char* switches, DWORD* reserved, DWORD* resultWord, SetupPhases& phases) {
  state_ = SetupState{};
  state_.log = &log_;
  const std::string text = switches ? switches : "";
  OwnedHandle mutex;

  // Phases 1 to 6 always run, so a refused run still reports every fault of
  // its switches.
  bool result = CreateSingleInstanceMutex(mutex);
  result = DetermineOsCode(state_, log_) && result;
  result = phases.BuildComponentTable(state_) && result;
  result = ParseSwitchPhase(text) && result;
  result = CheckSwitchCombinations(state_, log_) && result;
  result = phases.CheckDirectories(state_) && result;

  bool installedStateRead = false;
  if (result) result = phases.MarkKeptComponents(state_);
  if (result) {
    installedStateRead = true;
    result = phases.ReadInstalledState(state_);
  }
  if (result) result = phases.StopAgentForChanges(state_);
  if (result) result = phases.DecideFullUninstall(state_);
  if (result && !state_.inExistingInstallation) result = phases.ReadComponentSelection(state_);
  if (result && !state_.inExistingInstallation) result = phases.InstallFiles(state_);
  if (result) result = phases.WriteInstallationKeys(state_);
  if (result) result = phases.ApplyComponents(state_);
  if (result && state_.fullUninstall) result = phases.RemoveByLog(state_);
  if (result && state_.fullUninstall) {
    // The batch waits for this process to end, so it may start before the
    // result is posted. The record goes after everything else of the stack,
    // so that a removal killed at any earlier point still finds it and is
    // finished by running it again; a removal that failed keeps it too. The
    // batch is held until the record is gone: a removal killed before keeps
    // its setup program to be run again with.
    phases.StartSelfDeletion(state_);
    phases.RemoveInstallationRecord(state_);
    phases.ReleaseSelfDeletion();
  }
  // A stopped run never reports success.
  if (!result && !AnyErrorFlag(state_.errors)) state_.errors.internal = TRUE;

  const InstalledComponents installed = installedStateRead ? phases.Installed(state_) : InstalledComponents{};
  const DWORD word = BuildResultWord(state_.errors, installed);
  if (reserved) *reserved = 0;
  if (resultWord) *resultWord = word;
  PostMessageA(platform::ui::WindowHandle(state_.resultWindow), state_.resultMessage, 0,
               static_cast<LPARAM>(word));
  char line[96];
  std::snprintf(line, sizeof line, "Return code is:\r\n\twParam is\t%08x\r\n\tlParam is\t%08x\r\n", 0u,
                static_cast<unsigned>(word));
  log_.Write(line);

  phases.DeleteComponentTable();
  if (mutex.valid()) ReleaseMutex(mutex.get());
  return (word & SETUP_OK) != 0 ? 0 : -1;
}

}  // namespace linkinstall
