/*
 * Keeps two process-wide sets of object addresses, one for printers and one for readers, behind a
 * single mutex. The exports remember an object once its open has succeeded, look it up when a
 * handle comes in, and forget it before deleting it.
 */
#include "live_handles.h"

#include <mutex>
#include <unordered_set>

#include "platform/last_error.h"

namespace pagepipe {
namespace {

struct LiveHandles {
  std::mutex lock;
  std::unordered_set<void*> printers;
  std::unordered_set<void*> readers;
};

LiveHandles& live() {
  static LiveHandles handles;
  return handles;
}

}  // namespace

void RememberPrinter(CSplPrinter* printer) {
  std::lock_guard guard(live().lock);
  live().printers.insert(printer);
}

void RememberReader(CSplDataReader* reader) {
  std::lock_guard guard(live().lock);
  live().readers.insert(reader);
}

// The handle is compared as a bare address and never dereferenced here. A reader's handle is
// refused too, because the two sets are separate.
CSplPrinter* LivePrinter(HANDLE handle) {
  std::lock_guard guard(live().lock);
  if (live().printers.count(handle)) return static_cast<CSplPrinter*>(handle);
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

CSplDataReader* LiveReader(HANDLE handle) {
  std::lock_guard guard(live().lock);
  if (live().readers.count(handle)) return static_cast<CSplDataReader*>(handle);
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

bool ForgetPrinter(CSplPrinter* printer) {
  std::lock_guard guard(live().lock);
  return live().printers.erase(printer) > 0;
}

bool ForgetReader(CSplDataReader* reader) {
  std::lock_guard guard(live().lock);
  return live().readers.erase(reader) > 0;
}

}  // namespace pagepipe
