// The host's progress callback: ordinal 100 of the host module, called with
// the host context, the copy pair, the band pair and the page's bytes so far.
#pragma once

#include "platform/win_types.h"

namespace replaycore {

struct ProgressPair {
  DWORD index;
  DWORD count;
};

class SpmProgress {
 public:
  // InvalidPtr when the host module does not export ordinal 100.
  SpmProgress(HMODULE host_module, void* host_context);
  // SpmError when the host answers 0.
  void Report(const ProgressPair* copy, const ProgressPair* band, DWORD bytes);

 private:
  using ProgressFunction = int (*)(void* host_context, const ProgressPair* copy, const ProgressPair* band, DWORD bytes);
  void* host_context_;
  ProgressFunction procedure_;
};

}  // namespace replaycore
