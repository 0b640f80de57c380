#include "status/thread_status.h"

#include <new>

#include "platform/exports.h"
#include "platform/thread_storage.h"
#include "status/replay_exception.h"

namespace replaycore {

namespace {

// The one thread-local-storage index of the engine; TLS_OUT_OF_INDEXES (-1)
// while unallocated.
DWORD g_status_index = TLS_OUT_OF_INDEXES;

// Frees the record of a thread that ends without a detach call (a thread the
// platform did not start), so no record outlives its thread. Kept in the
// static thread-local block: the module may be unloaded while threads live
// on, and a dynamic block of an unloaded module is what leak checkers trip on.
struct RecordReaper {
  ThreadStatus* record = nullptr;
  ~RecordReaper() { delete record; }
};
__attribute__((tls_model("initial-exec"))) thread_local RecordReaper t_reaper;

ThreadStatus* CurrentRecord() {
  if (g_status_index == TLS_OUT_OF_INDEXES) return nullptr;
  return static_cast<ThreadStatus*>(TlsGetValue(g_status_index));
}

ThreadStatus* CreateRecord() {
  if (g_status_index == TLS_OUT_OF_INDEXES) return nullptr;
  ThreadStatus* record = nullptr;
  try {
    record = new ThreadStatus();
  } catch (...) {
    return nullptr;
  }
  if (!TlsSetValue(g_status_index, record)) {
    delete record;
    return nullptr;
  }
  delete t_reaper.record;  // a record of an index freed since
  t_reaper.record = record;
  return record;
}

ThreadStatus* RecordOnDemand() {
  ThreadStatus* record = CurrentRecord();
  return record ? record : CreateRecord();
}

void FreeCurrentRecord() {
  ThreadStatus* record = CurrentRecord();
  if (g_status_index != TLS_OUT_OF_INDEXES) TlsSetValue(g_status_index, nullptr);
  if (record && t_reaper.record == record) t_reaper.record = nullptr;
  delete record;
}

}  // namespace

void SetLastStatus(int status) {
  if (ThreadStatus* record = RecordOnDemand()) record->status = status;
}

int GetLastStatus() {
  ThreadStatus* record = RecordOnDemand();
  return record ? record->status : 0;
}

HeapBuffer& ThreadScratch() {
  ThreadStatus* record = RecordOnDemand();
  if (!record) throw ReplayException::BadAlloc();
  return record->scratch;
}

BOOL ReplayDllMain(HINSTANCE, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      g_status_index = TlsAlloc();
      if (g_status_index == TLS_OUT_OF_INDEXES) return FALSE;
      return CreateRecord() ? TRUE : FALSE;
    case DLL_THREAD_ATTACH:
      return CreateRecord() ? TRUE : FALSE;
    case DLL_THREAD_DETACH:
      FreeCurrentRecord();
      return TRUE;
    case DLL_PROCESS_DETACH: {
      FreeCurrentRecord();
      DWORD index = g_status_index;
      g_status_index = TLS_OUT_OF_INDEXES;
      if (index != TLS_OUT_OF_INDEXES && !TlsFree(index)) return FALSE;
      return TRUE;
    }
    default:
      return TRUE;
  }
}

}  // namespace replaycore
