// The replay engine's progress callback, which the program exports as
// ordinal 100: a report made with the context the engine was initialised
// with goes to the controller; any other context is refused with 0, which
// the engine takes as a failed print.
#pragma once

#include "controller/job_controller.h"

namespace jobkeep {

struct ReplayProgressHost {
  void* context = nullptr;  // the host context of the engine's ReplayInitBlock
  CJobController* controller = nullptr;
};

int ForwardReplayProgress(const ReplayProgressHost& host, void* context, const ProgressPair* copies,
                          const ProgressPair* bands, DWORD bytes);

}  // namespace jobkeep
