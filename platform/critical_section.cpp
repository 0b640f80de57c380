#include "platform/critical_section.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

#include "platform/threads.h"

namespace {

// Process-private futex operations on the lock word.
void wait_while(LONG volatile* word, LONG value) {
  syscall(SYS_futex, const_cast<LONG*>(word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}
void wake_one(LONG volatile* word) { syscall(SYS_futex, const_cast<LONG*>(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0); }

// The calling thread's id, kept where this library reaches it without a call:
// a critical section is taken and left far more often than threads start.
[[gnu::tls_model("initial-exec")]] thread_local DWORD t_self = 0;

DWORD self_id() {
  DWORD id = t_self;
  if (id == 0) [[unlikely]] t_self = id = GetCurrentThreadId();
  return id;
}

bool try_take(LPCRITICAL_SECTION section) {
  LONG expected = 0;
  return __atomic_compare_exchange_n(&section->LockState, &expected, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
}

bool owned_by_caller(LPCRITICAL_SECTION section, DWORD self) {
  return __atomic_load_n(&section->OwningThread, __ATOMIC_RELAXED) == self;
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section) { *section = CRITICAL_SECTION{}; }

void EnterCriticalSection(LPCRITICAL_SECTION section) {
  DWORD self = self_id();
  if (owned_by_caller(section, self)) {
    ++section->RecursionCount;
    return;
  }
  if (!try_take(section)) {
    // The three-state lock: 2 tells the holder that someone sleeps on it.
    LONG state = __atomic_exchange_n(&section->LockState, 2, __ATOMIC_ACQUIRE);
    while (state != 0) {
      wait_while(&section->LockState, 2);
      state = __atomic_exchange_n(&section->LockState, 2, __ATOMIC_ACQUIRE);
    }
  }
  __atomic_store_n(&section->OwningThread, self, __ATOMIC_RELAXED);
  section->RecursionCount = 1;
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  DWORD self = self_id();
  if (owned_by_caller(section, self)) {
    ++section->RecursionCount;
    return TRUE;
  }
  if (!try_take(section)) return FALSE;
  __atomic_store_n(&section->OwningThread, self, __ATOMIC_RELAXED);
  section->RecursionCount = 1;
  return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
  if (!owned_by_caller(section, self_id())) return;  // not ours: nothing to leave
  if (--section->RecursionCount > 0) return;
  __atomic_store_n(&section->OwningThread, 0, __ATOMIC_RELAXED);
  if (__atomic_exchange_n(&section->LockState, 0, __ATOMIC_RELEASE) == 2) wake_one(&section->LockState);
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) { *section = CRITICAL_SECTION{}; }
