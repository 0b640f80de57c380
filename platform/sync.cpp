/*
 * Creates, opens, signals and waits on mutexes, events and semaphores through handles that resolve
 * to a Waitable and its SyncState. SetEvent, PulseEvent and ReleaseSemaphore change that state
 * under its StateLock, let ChangedLocked move the sequence, and call WakeWaiters once the lock is
 * released. Waits start with TryAcquireLocked and block when it yields nothing: a single mutex
 * wait on the host clock blocks on the owner token, the others on the sequences, after which they
 * try again.
 */
#include "platform/sync.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/futex.h"
#include "platform/last_error.h"
#include "platform/named_objects.h"
#include "platform/suspension.h"
#include "platform/sync_state.h"

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PLATFORM_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define PLATFORM_THREAD_SANITIZER 1
#endif
#if defined(PLATFORM_THREAD_SANITIZER)
#include <sanitizer/tsan_interface.h>
#endif

namespace platform {
namespace {

// How often a wait on several objects looks for owners of mutexes that died,
// and the longest a single wait on a mutex blocks before it queues again.
constexpr std::uint32_t kAbandonPollMs = 5;

// Mutex states that a live thread still owned when their last handle closed:
// the system may still write to them when that thread ends, so they are kept.
std::mutex g_retired_lock;
std::vector<SyncState*>* g_retired = nullptr;

// Takes over a state whose last handle is gone. RetireSyncState decides whether it can be freed
// now; if not, it is parked, and each later call first retries the parked ones.
void retire(SyncState* state) {
  // Built before the guard and so destroyed after it: a thread stopped while holding
  // g_retired_lock would block every other thread that retires a state.
  DeferSuspension defer;
  std::lock_guard guard(g_retired_lock);
  if (!g_retired) g_retired = new std::vector<SyncState*>();
  std::erase_if(*g_retired, [](SyncState* old) {
    if (!RetireSyncState(*old)) return false;
    delete old;
    return true;
  });
  if (RetireSyncState(*state))
    delete state;
  else
    g_retired->push_back(state);
}

class NamedWaitable : public Waitable {
 public:
  NamedWaitable(std::unique_ptr<NamedObjectHold> hold, const char* kind_name)
      : hold_(std::move(hold)), kind_name_(kind_name) {}
  const char* kind_name() const override { return kind_name_; }
  SyncState& state() override { return hold_->state(); }
  std::uint64_t lock_order() override { return hold_->lock_order(); }

 private:
  std::unique_ptr<NamedObjectHold> hold_;  // kept until no wait uses the object any more
  const char* kind_name_;
};

const char* kind_name_of(SyncKind kind) {
  switch (kind) {
    case SyncKind::kMutex: return "mutex";
    case SyncKind::kEvent: return "event";
    case SyncKind::kSemaphore: return "semaphore";
    default: return "object";
  }
}

// The last error is set on success too, since callers tell a new object from an existing one by
// it, and after RegisterHandle so that nothing done there replaces it.
template <class Init>
HANDLE create_object(LPCSTR name, SyncKind kind, const SECURITY_ATTRIBUTES* security, Init init) {
  if (!name || !*name) {
    // init runs before the handle exists, so no other thread can reach a half-filled state and no
    // StateLock is needed.
    auto object = std::make_shared<LocalWaitable>(kind, kind_name_of(kind));
    init(object->state());
    HANDLE handle = RegisterHandle(object);
    SetLastError(ERROR_SUCCESS);
    return handle;
  }
  bool existed = false;
  DWORD error = ERROR_SUCCESS;
  auto hold = NamedObjectHold::Create(
      name, kind,
      [&](SyncState& state, std::uint64_t&, const std::string&) -> DWORD {
        init(state);
        return ERROR_SUCCESS;
      },
      existed, error, security);
  if (!hold) {
    SetLastError(error);
    return nullptr;
  }
  HANDLE handle = RegisterHandle(std::make_shared<NamedWaitable>(std::move(hold), kind_name_of(kind)));
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

HANDLE open_object(LPCSTR name, SyncKind kind, DWORD desired_access) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  DWORD error = ERROR_SUCCESS;
  auto hold = NamedObjectHold::Open(name, kind, error, desired_access);
  if (!hold) {
    SetLastError(error);
    return nullptr;
  }
  return RegisterHandle(std::make_shared<NamedWaitable>(std::move(hold), kind_name_of(kind)));
}

// The returned pointer shares ownership, so the state outlives the caller's work on it even when
// another thread closes the handle meanwhile.
std::shared_ptr<Waitable> find_of_kind(HANDLE handle, SyncKind kind) {
  auto object = FindHandleAs<Waitable>(handle);
  if (!object || object->state().kind != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return object;
}

DWORD result_for(Acquire how, std::size_t index) {
  return static_cast<DWORD>((how == Acquire::kAbandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + index);
}

// Takes the token by the absolute CLOCK_MONOTONIC time until_ns. The thread
// sanitizer does not see pthread_mutex_clocklock; it is told around it, so
// that the owner's unlock later is no misuse to it.
int lock_token_until(pthread_mutex_t& token, std::int64_t until_ns) {
  // 3'005'000'000 ns becomes 3 s and 5'000'000 ns; tv_nsec must stay below one second.
  timespec at;
  at.tv_sec = static_cast<time_t>(until_ns / 1'000'000'000);
  at.tv_nsec = static_cast<long>(until_ns % 1'000'000'000);
#if defined(PLATFORM_THREAD_SANITIZER)
  __tsan_mutex_pre_lock(&token, __tsan_mutex_try_lock);
#endif
  int r = pthread_mutex_clocklock(&token, CLOCK_MONOTONIC, &at);
#if defined(PLATFORM_THREAD_SANITIZER)
  const bool taken = r == 0 || r == EOWNERDEAD;
  __tsan_mutex_post_lock(&token, __tsan_mutex_try_lock | (taken ? 0 : __tsan_mutex_try_lock_failed), 0);
#endif
  return r;
}

// A single wait on a mutex on the host clock blocks on the owner token itself:
// the system queues the waiter and hands it the token when the owner releases
// it or dies, so no release, death or killed contender can leave it asleep.
// The system refuses to queue a wait that would close a cycle of owners waiting
// for each other's mutexes (the wait then just sleeps out its time), and such
// a cycle ends when another of its waits times out; so the wait blocks for at
// most the polling period at a time and then queues again.
DWORD wait_mutex(SyncState& state, const WaitDeadline& deadline, bool may_block) {
  const ThreadIdentity& self = CurrentThreadIdentity();
  {
    // This first try also settles recursion: the token is not a recursive lock, so an owner that
    // went on to the loop below would wait for itself.
    StateLock lock(state);
    Acquire how = TryAcquireLocked(state, self, 0);
    if (how != Acquire::kNotReady) return result_for(how, 0);
  }
  if (!may_block) return WAIT_TIMEOUT;
  int r;
  do {
    // A 12 ms timeout blocks in turns that end about 5, 10 and 12 ms after the start; an infinite
    // one repeats 5 ms turns.
    std::int64_t until = MonotonicNanoseconds() + std::int64_t{kAbandonPollMs} * 1'000'000;
    if (!deadline.infinite()) until = std::min(until, deadline.monotonic_ns());
    r = lock_token_until(state.token, until);
  } while (r == ETIMEDOUT && !deadline.passed());
  if (r == ETIMEDOUT) return WAIT_TIMEOUT;
  if (r != 0 && r != EOWNERDEAD) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return result_for(FinishTokenLock(state, self, r), 0);
}

// Counts this wait in the waiters of each state, which ChangedLocked and PulseEvent go by, and
// takes it back on whichever return leaves wait_objects. A state listed twice is counted and
// uncounted twice.
class Registration {
 public:
  explicit Registration(std::vector<SyncState*>& states) : states_(states) {}
  ~Registration() {
    if (!active_) return;
    for (SyncState* state : states_) {
      StateLock lock(*state);
      --state->waiters;
    }
  }
  void Register() {
    if (active_) return;
    for (SyncState* state : states_) {
      StateLock lock(*state);
      ++state->waiters;
    }
    active_ = true;
  }

 private:
  std::vector<SyncState*>& states_;
  bool active_ = false;
};

DWORD wait_objects(std::vector<std::shared_ptr<Waitable>>& objects, bool wait_all, DWORD timeout_ms) {
  const ThreadIdentity& self = CurrentThreadIdentity();
  const std::size_t count = objects.size();
  std::vector<SyncState*> states(count);
  for (std::size_t i = 0; i < count; ++i) states[i] = &objects[i]->state();
  const WaitDeadline deadline = WaitDeadline::After(timeout_ms);

  // A wait for all holds several StateLocks at once, so it locks by lock_order; two threads naming
  // the same objects in opposite order could otherwise deadlock. Orders 30, 10, 20 give the
  // sequence 1, 2, 0.
  std::vector<std::size_t> lock_sequence(count);
  for (std::size_t i = 0; i < count; ++i) lock_sequence[i] = i;
  if (wait_all) {
    std::sort(lock_sequence.begin(), lock_sequence.end(),
              [&](std::size_t a, std::size_t b) { return objects[a]->lock_order() < objects[b]->lock_order(); });
    for (std::size_t k = 1; k < count; ++k) {
      // After the sort a state given twice stands next to itself. Locking it twice below would
      // hang the thread on its own lock.
      if (states[lock_sequence[k]] == states[lock_sequence[k - 1]]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
      }
    }
  }

  // Pulses before this point do not count. With serial 4 noted here, a PulseEvent that makes it 5
  // is seen in a later round although signalled is 0 again.
  std::vector<std::uint32_t> seen_pulse(count);
  for (std::size_t i = 0; i < count; ++i) {
    StateLock lock(*states[i]);
    seen_pulse[i] = states[i]->pulse_serial;
  }
  std::vector<WaitWord> words(count);
  Registration registration(states);
  for (;;) {
    bool poll_for_abandoned = false;
    if (wait_all) {
      // The locks stay held until this round's takes are either kept or undone, so other threads
      // see all of them or none.
      std::vector<std::unique_ptr<StateLock>> locks;
      locks.reserve(count);
      for (std::size_t i : lock_sequence) locks.push_back(std::make_unique<StateLock>(*states[i]));
      std::vector<Acquire> taken(count, Acquire::kNotReady);
      bool all = true;
      for (std::size_t i = 0; i < count && all; ++i) {
        // Passing the state's own serial as the one already seen makes the pulse test fail, so a
        // pulse satisfies nothing here.
        taken[i] = TryAcquireLocked(*states[i], self, states[i]->pulse_serial);
        all = taken[i] != Acquire::kNotReady;
      }
      if (all) {
        for (std::size_t i = 0; i < count; ++i)
          if (taken[i] == Acquire::kAbandoned) return result_for(Acquire::kAbandoned, i);
        return WAIT_OBJECT_0;
      }
      for (std::size_t i = 0; i < count; ++i) {
        if (taken[i] != Acquire::kNotReady) UndoAcquireLocked(*states[i], taken[i]);
        // Read under the lock, so the value belongs to the state just judged; a later
        // ChangedLocked makes the word differ from it and shows the round to be stale.
        words[i] = WaitWord{&states[i]->sequence, states[i]->sequence.load(), states[i]->shared != 0};
        // An owner's death marks the token but moves no sequence, so a mutex that another thread
        // may hold needs the timed retry; one this thread owns does not.
        if (states[i]->kind == SyncKind::kMutex && states[i]->owner_nonce != self.nonce) poll_for_abandoned = true;
      }
    } else {
      for (std::size_t i = 0; i < count; ++i) {
        StateLock lock(*states[i]);
        Acquire how = TryAcquireLocked(*states[i], self, seen_pulse[i]);
        if (how != Acquire::kNotReady) return result_for(how, i);
        words[i] = WaitWord{&states[i]->sequence, states[i]->sequence.load(), states[i]->shared != 0};
        if (states[i]->kind == SyncKind::kMutex) poll_for_abandoned = true;
      }
    }
    // Checked after the tries, so a zero timeout still tests the objects once and an expired wait
    // has had a last try.
    if (timeout_ms == 0 || deadline.passed()) return WAIT_TIMEOUT;
    // A signal that falls between the first round and this call may see no waiters and skip the
    // wake, but it has moved the sequence already, so the noted words no longer match and the wait
    // need not sleep through it.
    registration.Register();
    deadline.Block(words, poll_for_abandoned ? kAbandonPollMs : 0);
  }
}

}  // namespace

// The state is allocated apart from this object because retire may have to keep it after the
// object is gone.
LocalWaitable::LocalWaitable(SyncKind kind, const char* kind_name) : state_(new SyncState), kind_name_(kind_name) {
  InitSyncState(*state_, kind, false);
}

LocalWaitable::~LocalWaitable() { retire(state_); }

}  // namespace platform

using namespace platform;

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES security, BOOL initial_owner, LPCSTR name) {
  return create_object(name, SyncKind::kMutex, security, [&](SyncState& state) {
    if (initial_owner) TryAcquireLocked(state, CurrentThreadIdentity(), 0);
  });
}

HANDLE OpenMutexA(DWORD desired_access, BOOL, LPCSTR name) {
  return open_object(name, SyncKind::kMutex, desired_access);
}

BOOL ReleaseMutex(HANDLE mutex) {
  auto object = find_of_kind(mutex, SyncKind::kMutex);
  if (!object) return FALSE;
  return ReleaseMutexState(object->state());
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manual_reset, BOOL initial_state, LPCSTR name) {
  return create_object(name, SyncKind::kEvent, security, [&](SyncState& state) {
    state.manual_reset = manual_reset ? 1 : 0;
    state.signalled = initial_state ? 1 : 0;
  });
}

HANDLE OpenEventA(DWORD desired_access, BOOL, LPCSTR name) {
  return open_object(name, SyncKind::kEvent, desired_access);
}

BOOL SetEvent(HANDLE event) {
  auto object = find_of_kind(event, SyncKind::kEvent);
  if (!object) return FALSE;
  SyncState& state = object->state();
  bool wake;
  {
    StateLock lock(state);
    state.signalled = 1;
    wake = ChangedLocked(state);
  }
  // Woken threads need the StateLock to look at the event, so the wake follows its release.
  // However many wake, one of them takes an auto-reset signal.
  if (wake) WakeWaiters(state);
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  auto object = find_of_kind(event, SyncKind::kEvent);
  if (!object) return FALSE;
  SyncState& state = object->state();
  StateLock lock(state);
  state.signalled = 0;
  // Withdraws an auto-reset pulse that no waiter has claimed yet. A reset can satisfy no wait, so
  // the sequence stays and nobody is woken.
  state.pulse_tokens = 0;
  return TRUE;
}

BOOL PulseEvent(HANDLE event) {
  auto object = find_of_kind(event, SyncKind::kEvent);
  if (!object) return FALSE;
  SyncState& state = object->state();
  bool wake = false;
  {
    StateLock lock(state);
    state.signalled = 0;
    if (state.waiters > 0) {
      ++state.pulse_serial;
      // With three threads waiting on an auto-reset event, one takes the token and two go on
      // waiting. For manual reset the new serial alone is enough.
      state.pulse_tokens = state.manual_reset ? 0 : 1;
      wake = ChangedLocked(state);
    }
  }
  if (wake) WakeWaiters(state);
  return TRUE;
}

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES security, LONG initial_count, LONG maximum_count, LPCSTR name) {
  if (maximum_count <= 0 || initial_count < 0 || initial_count > maximum_count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return create_object(name, SyncKind::kSemaphore, security, [&](SyncState& state) {
    state.count = initial_count;
    state.maximum = maximum_count;
  });
}

HANDLE OpenSemaphoreA(DWORD desired_access, BOOL, LPCSTR name) {
  return open_object(name, SyncKind::kSemaphore, desired_access);
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG release_count, LPLONG previous_count) {
  auto object = find_of_kind(semaphore, SyncKind::kSemaphore);
  if (!object) return FALSE;
  if (release_count <= 0) return Fail(ERROR_INVALID_PARAMETER);
  SyncState& state = object->state();
  bool wake;
  {
    StateLock lock(state);
    // Written as a subtraction because count + release_count could overflow a LONG. With count 8
    // and maximum 10, a release of 3 exceeds 2 and fails, leaving the count and *previous_count
    // untouched.
    if (release_count > state.maximum - state.count) return Fail(ERROR_TOO_MANY_POSTS);
    if (previous_count) *previous_count = state.count;
    state.count += release_count;
    wake = ChangedLocked(state);
  }
  if (wake) WakeWaiters(state);
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD timeout_ms) {
  auto object = FindHandleAs<Waitable>(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  SyncState& state = object->state();
  // On a virtual clock every wait goes the general way, so the clock sees it.
  if (state.kind == SyncKind::kMutex && !VirtualClockActive())
    return wait_mutex(state, WaitDeadline::After(timeout_ms), timeout_ms != 0);
  std::vector<std::shared_ptr<Waitable>> objects{std::move(object)};
  return wait_objects(objects, false, timeout_ms);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD timeout_ms) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<Waitable>> objects;
  objects.reserve(count);
  // The handles are all resolved before the wait starts, so one bad handle fails the call with no
  // object taken.
  for (DWORD i = 0; i < count; ++i) {
    auto object = FindHandleAs<Waitable>(handles[i]);
    if (!object) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    objects.push_back(std::move(object));
  }
  return wait_objects(objects, wait_all != FALSE, timeout_ms);
}
