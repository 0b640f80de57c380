// One installer run: the nineteen phases, the result word and the
// single-instance mutex.
#pragma once

#include <string_view>

#include "logs/setup_log.h"
#include "platform/win_types.h"
#include "setup/setup_phases.h"
#include "setup/setup_state.h"

namespace linkinstall {

constexpr const char* kSetupMutexName = "QUARN_linkinstall_DLL_MUTEX";

class SetupDriver {
 public:
  SetupDriver() = default;
  SetupDriver(const SetupDriver&) = delete;
  SetupDriver& operator=(const SetupDriver&) = delete;

  // The body of KLAPISetup: 0 when the word has SETUP_OK, else -1. The word
  // is stored and posted whatever the run did. Each call starts from a fresh
  // setup state; the setup log stays open across calls.
  int RunSetup(const char* switches, DWORD* reserved, DWORD* resultWord, SetupPhases& phases);

  const SetupState& state() const { return state_; }
  SetupLog& log() { return log_; }

 private:
  bool CreateSingleInstanceMutex(OwnedHandle& mutex);
  bool ParseSwitchPhase(std::string_view switches);

  SetupLog log_;
  SetupState state_;
};

}  // namespace linkinstall
