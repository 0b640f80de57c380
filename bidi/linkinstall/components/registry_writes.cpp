/*
 * Opens or creates a key under HKEY_LOCAL_MACHINE and gathers the outcome of a run of writes, so
 * callers can write several values and test ok() once at the end.
 */
#include "components/registry_writes.h"

#include "internal/registry_access.h"
#include "logs/setup_log.h"
#include "platform/registry.h"

namespace linkinstall {

KeyForWriting::KeyForWriting(const std::string& path, SetupState& state, BOOL security_from_state)
    : key_(HKEY_LOCAL_MACHINE, path.c_str(), TRUE, kOpenOrCreateAccess,
           security_from_state ? state.everyoneAttributes : nullptr),
      ok_(key_.IsOpen()) {
  if (!key_.IsOpen()) {
    if (state.log) state.log->Write("Error in opening registry: " + path);
    state.errors.internal = TRUE;
  }
}

void KeyForWriting::Dword(const char* name, DWORD value) {
  if (!key_.SetDword(name, value)) ok_ = FALSE;
}

void KeyForWriting::Text(const char* name, const std::string& value) {
  if (!key_.SetString(name, value.c_str())) ok_ = FALSE;
}

}  // namespace linkinstall
