// Full removal of the stack: the registry tree and the logged files (phase
// 15), then the batch file that deletes the setup program, this library and
// the installation folder once the setup program has exited (phase 18),
// started held and let run once the installation record is gone.
#pragma once

#include <string>

#include "internal/owned_handle.h"
#include "platform/win_types.h"

namespace linkinstall {

struct SetupState;

BOOL RemoveByLog(SetupState& state);

// Writes the batch file and starts it held: it deletes nothing until
// released, and ends without a step if this process ends first. The batch's
// thread, or no handle when it did not start. It sets no result bit; a
// batch that cannot be written whole is deleted and the setup log names the
// files and the folder that stay.
OwnedHandle StartSelfDeleteBatch(SetupState& state);

// Lets the held batch run; it waits for this process to end.
void ReleaseSelfDeleteBatch(OwnedHandle batch);

// The batch file's text for the installation folder, the batch file's own
// path and the shortcut file beside it; otherFiles comments out the rmdir.
std::string SelfDeleteBatchText(const std::string& targetDir, const std::string& batchPath,
                                const std::string& pifPath, bool otherFiles);

}  // namespace linkinstall
