#include "run/printer_claim.h"

#include <memory>
#include <string>

#include "platform/sync.h"
#include "platform/threads.h"

namespace optrefresh {
namespace {

struct ClaimCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using ClaimHandle = std::unique_ptr<void, ClaimCloser>;

bool thread_runs(DWORD thread_id) {
  ClaimHandle thread(OpenThread(THREAD_QUERY_INFORMATION, FALSE, thread_id));
  DWORD code = 0;
  return thread && GetExitCodeThread(thread.get(), &code) && code == STILL_ACTIVE;
}

}  // namespace

ClaimResult ClaimPrinter(CRunMarkerReg& markers, LPCSTR printer) {
  // Reading and taking the marker is one step among the instances: two
  // starting at once cannot both find it free.
  ClaimHandle lock(CreateMutexA(nullptr, FALSE, (std::string("optrefresh marker ") + printer).c_str()));
  bool locked = false;
  if (lock) {
    DWORD waited = WaitForSingleObject(lock.get(), INFINITE);
    locked = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  }
  ClaimResult result;
  DWORD holder = 0;
  if (markers.ReadThreadId(&holder, printer) && thread_runs(holder)) {
    result.holder_thread = holder;
  } else {
    // No marker, or one whose thread has ended: this instance takes the printer.
    if (markers.MarkerExists(printer)) markers.DeleteMarker(printer);
    markers.CreateMarker(printer);
    markers.WriteThreadId(GetCurrentThreadId(), printer);
    result.claimed = true;
  }
  if (locked) ReleaseMutex(lock.get());
  return result;
}

}  // namespace optrefresh
