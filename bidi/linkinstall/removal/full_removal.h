// Full removal of the stack: the registry tree and the logged files (phase
// 15), then the batch file that deletes the setup program, this library and
// the installation folder once the setup program has exited (phase 18).
#pragma once

#include <string>

#include "platform/win_types.h"

namespace linkinstall {

struct SetupState;

BOOL RemoveByLog(SetupState& state);

// Writes and starts the batch file; always TRUE, reports nothing.
BOOL WriteSelfDeleteBatch(SetupState& state);

// The batch file's text for the installation folder, the batch file's own
// path and the shortcut file beside it; otherFiles comments out the rmdir.
std::string SelfDeleteBatchText(const std::string& targetDir, const std::string& batchPath,
                                const std::string& pifPath, bool otherFiles);

}  // namespace linkinstall
