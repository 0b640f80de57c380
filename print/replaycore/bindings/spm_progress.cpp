/*
 * Looks up the host's callback once, at construction, and turns its answer of 0 into an exception.
 * The pointer does not keep the host module loaded, so the module must outlive this object.
 */
#include "bindings/spm_progress.h"

#include "platform/modules.h"
#include "status/replay_exception.h"

namespace replaycore {

using namespace ReplayException;

SpmProgress::SpmProgress(HMODULE host_module, void* host_context)
    : host_context_(host_context) {
  procedure_ = platform::EntryAs<ProgressFunction>(GetProcAddress(host_module, MAKEINTRESOURCEA(100)));
  if (!procedure_) throw InvalidPtr();
}

void SpmProgress::Report(const ProgressPair* copy, const ProgressPair* band, DWORD bytes) {
  if (procedure_(host_context_, copy, band, bytes) == 0) throw SpmError();
}

}  // namespace replaycore
