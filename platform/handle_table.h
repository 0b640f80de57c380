// The process's table of kernel-object handles. Every service that hands out a
// HANDLE (files, synchronisation objects, mappings, threads, processes, find
// searches, printers, ...) registers its object here, so that one CloseHandle
// closes any of them and a stale or foreign handle is refused, never followed.
#pragma once

#include <memory>

#include "platform/errors.h"

namespace platform {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // A short name of the object's kind, for diagnostics ("file", "event", ...).
  virtual const char* kind_name() const = 0;
  // Called when the last handle to the object in this process is closed.
  virtual void on_last_handle_closed() {}
};

// Registers an object and returns a new handle to it (never NULL, never
// INVALID_HANDLE_VALUE, never a recently closed value).
HANDLE RegisterHandle(std::shared_ptr<KernelObject> object);
// The object behind a handle, or nullptr for an unknown or closed handle.
std::shared_ptr<KernelObject> FindHandle(HANDLE handle);
template <class T>
std::shared_ptr<T> FindHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(FindHandle(handle));
}
// Removes a handle; false when it was not open.
bool UnregisterHandle(HANDLE handle);
// Number of open handles in the process, for leak checks.
std::size_t OpenHandleCount();

}  // namespace platform

// Closes any handle of the table; FALSE with ERROR_INVALID_HANDLE when it is not open.
BOOL CloseHandle(HANDLE handle);
