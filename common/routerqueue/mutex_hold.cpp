/*
 * Takes a mutex on construction and releases it on destruction if the wait gave ownership, which
 * an abandoned wait does too.
 */
#include "common/routerqueue/mutex_hold.h"

#include "platform/errors.h"
#include "platform/sync.h"

namespace wardex {

MutexHold::MutexHold(HANDLE mutex) : mutex_(mutex) {
  if (!mutex_) return;
  DWORD wait = WaitForSingleObject(mutex_, INFINITE);
  held_ = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
  abandoned_ = wait == WAIT_ABANDONED;
}

MutexHold::~MutexHold() {
  if (held_) ReleaseMutex(mutex_);
}

}  // namespace wardex
