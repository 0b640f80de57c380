// Until the full removal is built, phase 15 fails with the internal error
// and no batch is written.
#include "removal/full_removal.h"
#include "setup/setup_state.h"

namespace linkinstall {

BOOL RemoveByLog(SetupState& state) {
  state.errors.internal = TRUE;
  return FALSE;
}

BOOL WriteSelfDeleteBatch(SetupState&) { return TRUE; }

}  // namespace linkinstall
