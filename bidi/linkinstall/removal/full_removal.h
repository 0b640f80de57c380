// The full removal: the stack's registry tree and the logged files (phase
// 15), then the batch that deletes the setup program and this library once
// the program has ended (step 18).
#pragma once

#include "setup/setup_state.h"

namespace linkinstall {

BOOL RemoveByLog(SetupState& state);

void WriteSelfDeleteBatch(SetupState& state);

}  // namespace linkinstall
