/*
 * Holds the rules by which a SyncState is taken, given back and signalled. Two robust mutexes
 * carry it: lock guards the fields during short updates, while token, set up for mutex objects
 * alone, stays locked by the owning thread as long as it owns the object, so the system notices
 * its death. Functions with Locked in their name expect the caller to hold a StateLock;
 * ReleaseMutexState and SignalEnded take it themselves and wake waiters after releasing it.
 */
#include "platform/sync_state.h"

#include <cerrno>
#include <cstring>

#include "platform/futex.h"
#include "platform/last_error.h"
#include "platform/suspension.h"

namespace platform {
namespace {

bool owned_by(const SyncState& state, const ThreadIdentity& self) {
  return state.recursion > 0 && state.owner_nonce == self.nonce;
}

void take_ownership(SyncState& state, const ThreadIdentity& self) {
  // Starts at 1 whatever a dead owner left: if it died at depth 3, one release by the new owner
  // still frees the mutex.
  state.recursion = 1;
  state.owner_thread_id = self.thread_id;
  state.owner_nonce = self.nonce;
}

}  // namespace

void InitRobustMutex(pthread_mutex_t& mutex, bool shared) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  // Not error-checking: when the system finds that a wait would close a cycle
  // of owners waiting for each other, the C library aborts the process of an
  // error-checking lock instead of letting the wait sleep out its time.
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_NORMAL);
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
  pthread_mutexattr_setpshared(&attributes, shared ? PTHREAD_PROCESS_SHARED : PTHREAD_PROCESS_PRIVATE);
  pthread_mutex_init(&mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

void InitSyncState(SyncState& state, SyncKind kind, bool shared) {
  // Must come first, as it would wipe the mutexes set up below. Zero means no owner, no waiters
  // and not signalled.
  std::memset(static_cast<void*>(&state), 0, sizeof state);
  InitRobustMutex(state.lock, shared);
  if (kind == SyncKind::kMutex) InitRobustMutex(state.token, shared);
  state.kind = kind;
  state.shared = shared ? 1 : 0;
}

// True means the mutexes are destroyed and the caller may free the memory; false means the state
// must be kept, as when another live thread holds the token.
bool RetireSyncState(SyncState& state) {
  if (state.kind == SyncKind::kMutex) {
    int r = pthread_mutex_trylock(&state.token);
    if (r == EOWNERDEAD) {
      pthread_mutex_consistent(&state.token);
      r = 0;
    }
    if (r == EBUSY && owned_by(state, CurrentThreadIdentity())) r = 0;  // our own thread holds it
    if (r != 0) return false;
    pthread_mutex_unlock(&state.token);
    pthread_mutex_destroy(&state.token);
  }
  pthread_mutex_destroy(&state.lock);
  return true;
}

StateLock::StateLock(SyncState& state) : state_(state) {
  if (pthread_mutex_lock(&state_.lock) == EOWNERDEAD) {
    // A process died inside a short update; every field is a whole word, so
    // the state is usable as it stands.
    pthread_mutex_consistent(&state_.lock);
  }
}

StateLock::~StateLock() {
  pthread_mutex_unlock(&state_.lock);
}

Acquire TryAcquireLocked(SyncState& state, const ThreadIdentity& self, std::uint32_t seen_pulse) {
  switch (state.kind) {
    case SyncKind::kMutex: {
      // Has to come before the trylock, which answers EBUSY for the thread's own token as well.
      if (owned_by(state, self)) {
        ++state.recursion;
        return Acquire::kAcquired;
      }
      int r = pthread_mutex_trylock(&state.token);
      if (r == EBUSY) return Acquire::kNotReady;
      bool abandoned = state.abandoned != 0;
      if (r == EOWNERDEAD) {
        pthread_mutex_consistent(&state.token);
        abandoned = true;
      } else if (r != 0) {
        return Acquire::kNotReady;
      }
      state.abandoned = 0;
      take_ownership(state, self);
      return abandoned ? Acquire::kAbandoned : Acquire::kAcquired;
    }
    case SyncKind::kEvent:
      if (state.signalled) {
        if (!state.manual_reset) state.signalled = 0;
        return Acquire::kAcquired;
      }
      if (state.pulse_serial != seen_pulse) {
        if (state.manual_reset) return Acquire::kAcquired;
        if (state.pulse_tokens > 0) {
          --state.pulse_tokens;
          return Acquire::kAcquired;
        }
      }
      return Acquire::kNotReady;
    case SyncKind::kSemaphore:
      if (state.count > 0) {
        --state.count;
        return Acquire::kAcquired;
      }
      return Acquire::kNotReady;
    case SyncKind::kThread:
    case SyncKind::kProcess:
      return state.signalled ? Acquire::kAcquired : Acquire::kNotReady;
    default:
      return Acquire::kNotReady;
  }
}

void UndoAcquireLocked(SyncState& state, Acquire how) {
  switch (state.kind) {
    case SyncKind::kMutex:
      if (--state.recursion == 0) {
        state.owner_thread_id = 0;
        state.owner_nonce = 0;
        // The token was marked consistent and no longer reports the death, so this flag carries it
        // to the next taker.
        if (how == Acquire::kAbandoned) state.abandoned = 1;
        pthread_mutex_unlock(&state.token);
      }
      break;
    case SyncKind::kEvent:
      // A wait for all ignores pulses, so what it took was the signal, and that is put back.
      if (!state.manual_reset) state.signalled = 1;
      break;
    case SyncKind::kSemaphore:
      ++state.count;
      break;
    default:
      break;
  }
}

// The sequence moves even with no waiters counted, since a wait may have looked already and not be
// registered yet.
bool ChangedLocked(SyncState& state) {
  state.sequence.fetch_add(1, std::memory_order_release);
  return state.waiters > 0;
}

void WakeWaiters(SyncState& state) { WakeWord(&state.sequence, state.shared != 0); }

// The caller holds the token and takes the state lock second, the reverse of TryAcquireLocked; no
// deadlock follows, because that one tries the token without waiting for it.
Acquire FinishTokenLock(SyncState& state, const ThreadIdentity& self, int lock_result) {
  StateLock guard(state);
  if (lock_result == EOWNERDEAD) pthread_mutex_consistent(&state.token);
  bool abandoned = lock_result == EOWNERDEAD || state.abandoned != 0;
  state.abandoned = 0;
  take_ownership(state, self);
  return abandoned ? Acquire::kAbandoned : Acquire::kAcquired;
}

BOOL ReleaseMutexState(SyncState& state) {
  bool wake = false;
  {
    StateLock guard(state);
    if (!owned_by(state, CurrentThreadIdentity())) return Fail(ERROR_NOT_OWNER);
    if (--state.recursion > 0) return TRUE;
    state.owner_thread_id = 0;
    state.owner_nonce = 0;
    pthread_mutex_unlock(&state.token);
    // The unlock itself serves threads blocked on the token; the sequence is for those in
    // wait_objects.
    wake = ChangedLocked(state);
  }
  if (wake) WakeWaiters(state);
  return TRUE;
}

void SignalEnded(SyncState& state, DWORD exit_code) {
  bool wake;
  {
    StateLock guard(state);
    // Set under the same lock as signalled, so whoever sees the end under that lock also finds the
    // exit code.
    state.exit_code = exit_code;
    state.signalled = 1;
    wake = ChangedLocked(state);
  }
  if (wake) WakeWaiters(state);
}

}  // namespace platform
