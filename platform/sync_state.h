// Internal to the layer: the state of one waitable object, laid out so that it
// can live in process-private memory (unnamed objects, threads, processes) or
// in the machine root's shared object table (named objects). Every change goes
// through these functions with the state's lock held; waiters block on the
// state's sequence word, which changes whenever the object may have become
// signalled.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "platform/errors.h"
#include "platform/suspension.h"

namespace platform {

enum class SyncKind : std::uint32_t {
  kNone = 0,
  kMutex = 1,
  kEvent = 2,
  kSemaphore = 3,
  kMapping = 4,
  kThread = 5,
  kProcess = 6,
};

// Who is waiting or owning: the host thread id and a number never reused by
// another thread of any process, so a recycled thread id never inherits a mutex.
struct ThreadIdentity {
  std::uint32_t thread_id;
  std::uint64_t nonce;
};
const ThreadIdentity& CurrentThreadIdentity();

struct SyncState {
  pthread_mutex_t lock;   // robust; guards every field below
  pthread_mutex_t token;  // mutexes: robust, held by the owning thread, so the
                          // system marks it when the owner thread or process dies
  std::atomic<std::uint32_t> sequence;
  std::uint32_t waiters;  // threads registered to be woken
  SyncKind kind;
  std::uint32_t shared;
  std::uint32_t signalled;     // events: set; threads and processes: ended
  std::uint32_t manual_reset;  // events
  std::int32_t count;          // semaphores
  std::int32_t maximum;
  std::uint32_t recursion;  // mutexes: 0 when free
  std::uint32_t owner_thread_id;
  std::uint64_t owner_nonce;
  std::uint32_t abandoned;     // mutexes: the next acquirer is told so
  std::uint32_t pulse_serial;  // events: counts pulses
  std::uint32_t pulse_tokens;  // auto-reset pulses not yet taken
  std::uint32_t exit_code;     // threads and processes
};

// Initialises a lock that passes to a waiter when its owner thread or process
// dies (EOWNERDEAD). The system queues its waiters and hands it over on release
// (priority inheritance), so a waiter never sleeps while it is free, whichever
// process is killed and when; the uncontended lock and unlock stay in user
// space. Its owner never locks it again: that would block for ever.
void InitRobustMutex(pthread_mutex_t& mutex, bool shared);

// Initialises a state; shared states may be used by several processes.
void InitSyncState(SyncState& state, SyncKind kind, bool shared);
// Frees what the state holds. False when a live thread still owns the mutex
// token (the memory must then stay untouched until the token is free).
bool RetireSyncState(SyncState& state);

// Holds a state's lock; suspension of the calling thread is deferred meanwhile.
class StateLock {
 public:
  explicit StateLock(SyncState& state);
  ~StateLock();
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;

 private:
  DeferSuspension defer_;  // first in, last out
  SyncState& state_;
};

enum class Acquire { kNotReady, kAcquired, kAbandoned };

// With the lock held: satisfies one wait if the object is signalled for the
// caller (resets an auto-reset event, counts a semaphore down, takes a mutex).
// seen_pulse is the pulse serial the waiter saw when it began waiting.
Acquire TryAcquireLocked(SyncState& state, const ThreadIdentity& self, std::uint32_t seen_pulse);
// With the lock held: undoes an acquisition that a wait-all gives back.
void UndoAcquireLocked(SyncState& state, Acquire how);
// With the lock held: bumps the sequence; returns whether anyone must be woken.
bool ChangedLocked(SyncState& state);
void WakeWaiters(SyncState& state);

// Completes a mutex acquisition made by blocking on the token.
Acquire FinishTokenLock(SyncState& state, const ThreadIdentity& self, int lock_result);
// ReleaseMutex: FALSE with ERROR_NOT_OWNER when the caller does not own it.
BOOL ReleaseMutexState(SyncState& state);
// Marks a thread or process ended with its exit code, and wakes its waiters.
void SignalEnded(SyncState& state, DWORD exit_code);

}  // namespace platform
