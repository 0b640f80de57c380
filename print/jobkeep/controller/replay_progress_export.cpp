#include "controller/replay_progress_export.h"

namespace jobkeep {

int ForwardReplayProgress(const ReplayProgressHost& host, void* context, const ProgressPair* copies,
                          const ProgressPair* bands, DWORD bytes) {
  if (context == nullptr || context != host.context || host.controller == nullptr) return 0;
  // The controller's answer is not the engine's business: a report taken is 1.
  host.controller->SetReplayProgress(copies != nullptr ? *copies : ProgressPair{},
                                     bands != nullptr ? *bands : ProgressPair{}, bytes);
  return 1;
}

}  // namespace jobkeep
