// The per-thread record of the replay engine: the last status every export
// leaves behind and the scratch buffer records are read into. Records live in
// one process-wide thread-local-storage index, created at thread attach or on
// first use by a thread that existed before the library was loaded.
#pragma once

#include "platform/win_types.h"
#include "status/heap_buffer.h"

namespace replaycore {

struct ThreadStatus {
  int status = 0;
  HeapBuffer scratch{1024};
};

void SetLastStatus(int status);
int GetLastStatus();
// The calling thread's scratch buffer; BadAlloc when no record can be made.
HeapBuffer& ThreadScratch();

// The library entry point: process and thread attach and detach.
BOOL ReplayDllMain(HINSTANCE module, DWORD reason, LPVOID reserved);

}  // namespace replaycore
