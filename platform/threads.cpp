/*
 * Runs threads on pthreads behind handles, with counted suspension, priorities and exit codes.
 * CreateThread registers a LayerThread, starts thread_main with the suspension signal blocked, and
 * waits until the new thread has stored its id. The suspend count doubles as a futex word: Suspend
 * raises it and signals the target, whose handler parks on it until Resume brings it back to zero.
 * While a DeferSuspension is alive the handler only marks the stop as pending, and the outermost
 * destructor parks instead. At the end, Finish in thread_main bars further suspensions before it
 * passes on the exit code.
 */
#include "platform/threads.h"

#include "platform/internal/opened_thread.h"

#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <mutex>

#include "platform/last_error.h"
#include "platform/suspension.h"
#include "platform/sync_state.h"

namespace platform {
namespace {

HANDLE const kCurrentThreadPseudoHandle = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));

class LayerThread;

// Read by the signal handler: initial-exec so that access never allocates.
#define PLATFORM_SIGNAL_TLS __attribute__((tls_model("initial-exec"))) thread_local
// Null in threads that CreateThread did not start; the handler ignores the signal there.
PLATFORM_SIGNAL_TLS LayerThread* t_current = nullptr;
PLATFORM_SIGNAL_TLS int t_defer_depth = 0;
PLATFORM_SIGNAL_TLS volatile sig_atomic_t t_suspend_pending = 0;
PLATFORM_SIGNAL_TLS int t_foreign_priority = THREAD_PRIORITY_NORMAL;

void futex_wait_private(std::atomic<std::uint32_t>* word, std::uint32_t expected) {
  syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}
void futex_wake_private(std::atomic<std::uint32_t>* word) {
  syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

int nice_for(int priority) {
  switch (priority) {
    case THREAD_PRIORITY_IDLE: return 19;
    case THREAD_PRIORITY_LOWEST: return 10;
    case THREAD_PRIORITY_BELOW_NORMAL: return 5;
    case THREAD_PRIORITY_ABOVE_NORMAL: return -5;
    case THREAD_PRIORITY_HIGHEST: return -10;
    case THREAD_PRIORITY_TIME_CRITICAL: return -20;
    default: return 0;
  }
}

// Accepts -15, -2 to 2, and 15; a value between them such as 3 is refused.
bool valid_priority(int priority) {
  return priority == THREAD_PRIORITY_IDLE || priority == THREAD_PRIORITY_TIME_CRITICAL ||
         (priority >= THREAD_PRIORITY_LOWEST && priority <= THREAD_PRIORITY_HIGHEST);
}

void apply_priority(pid_t tid, int priority) {
  // Best effort: an unprivileged process may lower its nice value but not raise it.
  setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice_for(priority));
}

int suspend_signal() { return SIGRTMIN + 6; }

std::atomic<ThreadLifecycleHook> g_lifecycle_hook{nullptr};

// A thread started by CreateThread.
class LayerThread : public ThreadHandleObject {
 public:
  LPTHREAD_START_ROUTINE start = nullptr;
  LPVOID parameter = nullptr;
  std::atomic<std::uint32_t> suspend_count{0};  // futex word the parked thread waits on
  std::atomic<std::uint32_t> thread_id{0};      // 0 until the thread has started
  std::mutex control;                           // guards exiting against signalling
  bool exiting = false;
  pthread_t host_thread{};
  DWORD exit_code = 0;

  // If the count changes between the load and the wait, the futex call returns at once because the
  // word no longer matches. Each wake-up reads the count again, so a thread suspended anew before
  // it got to run goes on waiting.
  void Park() {
    for (;;) {
      std::uint32_t count = suspend_count.load();
      if (count == 0) return;
      futex_wait_private(&suspend_count, count);
    }
  }

  DWORD Suspend() override {
    bool self = t_current == this;
    {
      // Declared before the guard, so it is destroyed after the lock is released: a stop that hits
      // the caller meanwhile takes effect only then. Parking with control held would block the
      // Resume of this object.
      DeferSuspension defer;
      std::lock_guard guard(control);
      std::uint32_t previous = suspend_count.load();
      if (previous >= MAXIMUM_SUSPEND_COUNT) {
        SetLastError(ERROR_SIGNAL_REFUSED);
        return static_cast<DWORD>(-1);
      }
      // A detached thread's pthread_t may not be used after its end, so pthread_kill below must
      // not be reached once exiting is set.
      if (exiting) {
        SetLastError(ERROR_ACCESS_DENIED);
        return static_cast<DWORD>(-1);
      }
      suspend_count.store(previous + 1);
      // Only the step from 0 to 1 sends the signal; a second suspension raises the count to 2 and
      // returns 1. The call does not wait for the target to park.
      if (previous != 0) return previous;
      if (!self) {
        pthread_kill(host_thread, suspend_signal());
        return 0;
      }
    }
    Park();  // suspending oneself: stop here, outside every lock
    return 0;
  }

  DWORD Resume() override {
    DeferSuspension defer;
    std::lock_guard guard(control);
    std::uint32_t previous = suspend_count.load();
    if (previous > 0) {
      suspend_count.store(previous - 1);
      // Going from 2 to 1 leaves the target asleep; only reaching 0 wakes it.
      if (previous == 1) futex_wake_private(&suspend_count);
    }
    return previous;
  }

  BOOL SetPriority(int priority) override {
    if (!ThreadHandleObject::SetPriority(priority)) return FALSE;
    // The priority is stored before the id is read, while thread_main stores the id before it
    // reads the priority. Whichever way the two interleave, at least one side applies the new
    // value. An id of 0 leaves it to thread_main.
    if (std::uint32_t tid = thread_id.load()) apply_priority(static_cast<pid_t>(tid), priority);
    return TRUE;
  }
};

// Parks inside the handler, which holds the thread at the point where it was interrupted. The
// futex call can change errno, so the interrupted code gets its own value back.
void on_suspend_signal(int) {
  int saved_errno = errno;
  if (t_defer_depth > 0)
    t_suspend_pending = 1;
  else if (LayerThread* self = t_current)
    self->Park();
  errno = saved_errno;
}

// Must run before the first pthread_kill, because the default action of a real-time signal ends
// the process.
void install_suspend_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = on_suspend_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(suspend_signal(), &action, nullptr);
  });
}

struct Startup {
  std::shared_ptr<LayerThread> thread;
};

void* thread_main(void* argument) {
  // Takes over the startup block from CreateThread; this reference keeps the object alive until
  // the thread ends, even if its handle is closed earlier.
  std::shared_ptr<LayerThread> self = std::move(static_cast<Startup*>(argument)->thread);
  delete static_cast<Startup*>(argument);
  t_current = self.get();
  self->thread_id.store(static_cast<std::uint32_t>(gettid()));
  futex_wake_private(&self->thread_id);
  if (self->priority() != THREAD_PRIORITY_NORMAL) apply_priority(gettid(), self->priority());

  // Runs on return and on ExitThread (which unwinds the stack).
  struct Finish {
    LayerThread* thread;
    bool started = false;
    // The signal is blocked first so that the thread can't be parked while it holds control. The
    // end hook runs before SignalEnded, and is skipped if the thread ended before the start hook
    // returned.
    ~Finish() {
      sigset_t blocked;
      sigemptyset(&blocked);
      sigaddset(&blocked, suspend_signal());
      pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
      if (started)
        if (ThreadLifecycleHook hook = g_lifecycle_hook.load()) hook(false);
      {
        std::lock_guard guard(thread->control);
        thread->exiting = true;
      }
      SignalEnded(thread->state(), thread->exit_code);
      t_current = nullptr;
    }
  } finish{self.get()};

  // The suspension signal was blocked since creation; a suspension that came
  // in meanwhile is delivered now, and a thread created suspended waits here.
  sigset_t unblocked;
  sigemptyset(&unblocked);
  sigaddset(&unblocked, suspend_signal());
  pthread_sigmask(SIG_UNBLOCK, &unblocked, nullptr);
  self->Park();
  if (ThreadLifecycleHook hook = g_lifecycle_hook.load()) hook(true);
  finish.started = true;
  self->exit_code = self->start(self->parameter);
  return nullptr;
}

// For the pseudo handle in a thread without a LayerThread the result is null with no error set, so
// the callers set it themselves.
std::shared_ptr<ThreadHandleObject> find_thread(HANDLE handle) {
  if (handle == kCurrentThreadPseudoHandle) {
    if (!t_current) return nullptr;
    // The running thread outlives the call: a non-owning pointer will do.
    return std::shared_ptr<ThreadHandleObject>(std::shared_ptr<void>(), t_current);
  }
  auto thread = FindHandleAs<ThreadHandleObject>(handle);
  if (!thread) SetLastError(ERROR_INVALID_HANDLE);
  return thread;
}

}  // namespace

ThreadHandleObject::ThreadHandleObject() : LocalWaitable(SyncKind::kThread, "thread") {}

BOOL ThreadHandleObject::SetPriority(int priority) {
  if (!valid_priority(priority)) return Fail(ERROR_INVALID_PARAMETER);
  priority_.store(priority);
  return TRUE;
}

DeferSuspension::DeferSuspension() {
  ++t_defer_depth;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

// The flag is cleared before parking, so one deferred signal leads to one Park. If the thread was
// resumed in the meantime, the count is 0 and Park returns at once. In nested scopes only the
// outermost one gets this far.
DeferSuspension::~DeferSuspension() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (--t_defer_depth == 0 && t_suspend_pending) {
    t_suspend_pending = 0;
    if (LayerThread* self = t_current) self->Park();
  }
}

// Pairs the host's thread id with a number drawn once per thread from a process-wide counter. The
// counter starts at a random odd value, or one built from the process id if getrandom fails.
const ThreadIdentity& CurrentThreadIdentity() {
  static std::atomic<std::uint64_t> next{[] {
    std::uint64_t seed = 0;
    if (getrandom(&seed, sizeof seed, 0) != sizeof seed) seed = static_cast<std::uint64_t>(getpid()) << 40;
    return seed | 1;
  }()};
  thread_local ThreadIdentity identity{static_cast<std::uint32_t>(gettid()), next.fetch_add(1)};
  return identity;
}

void SetThreadLifecycleHook(ThreadLifecycleHook hook) { g_lifecycle_hook.store(hook); }

}  // namespace platform

using namespace platform;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stack_size, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creation_flags, LPDWORD thread_id) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  install_suspend_handler();
  auto thread = std::make_shared<LayerThread>();
  thread->start = start;
  thread->parameter = parameter;
  if (creation_flags & CREATE_SUSPENDED) thread->suspend_count.store(1);
  HANDLE handle = RegisterHandle(thread);

  // A stack size below PTHREAD_STACK_MIN keeps the default; larger ones are rounded up to a
  // multiple of 64 KiB, so 100000 becomes 131072.
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  if (stack_size >= static_cast<SIZE_T>(PTHREAD_STACK_MIN)) pthread_attr_setstacksize(&attributes, (stack_size + 0xFFFF) & ~SIZE_T{0xFFFF});
  // The new thread starts with the suspension signal blocked until it knows itself.
  sigset_t blocked, previous;
  // A new thread inherits its creator's signal mask. Without the block, a signal arriving before
  // t_current is set would be dropped by the handler.
  sigemptyset(&blocked);
  sigaddset(&blocked, suspend_signal());
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  auto* startup = new Startup{thread};
  int r;
  {
    // The handle is already registered, so holding control keeps Suspend from reading host_thread
    // before pthread_create has filled it in.
    std::lock_guard guard(thread->control);
    r = pthread_create(&thread->host_thread, &attributes, thread_main, startup);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  pthread_attr_destroy(&attributes);
  // thread_main never ran, so the startup block still belongs to this function and the handle has
  // to be withdrawn.
  if (r != 0) {
    delete startup;
    UnregisterHandle(handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  while (thread->thread_id.load() == 0) futex_wait_private(&thread->thread_id, 0);
  if (thread_id) *thread_id = thread->thread_id.load();
  return handle;
}

DWORD SuspendThread(HANDLE handle) {
  auto thread = find_thread(handle);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<DWORD>(-1);
  }
  return thread->Suspend();
}

DWORD ResumeThread(HANDLE handle) {
  auto thread = find_thread(handle);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<DWORD>(-1);
  }
  return thread->Resume();
}

DWORD GetCurrentThreadId() { return CurrentThreadIdentity().thread_id; }

HANDLE GetCurrentThread() { return kCurrentThreadPseudoHandle; }

BOOL SetThreadPriority(HANDLE handle, int priority) {
  // A thread not started by CreateThread has no object to hold its priority, so a thread-local
  // variable keeps it for GetThreadPriority.
  if (handle == kCurrentThreadPseudoHandle && !t_current) {
    if (!valid_priority(priority)) return Fail(ERROR_INVALID_PARAMETER);
    t_foreign_priority = priority;
    apply_priority(gettid(), priority);
    return TRUE;
  }
  auto thread = find_thread(handle);
  if (!thread) return Fail(ERROR_INVALID_HANDLE);
  return thread->SetPriority(priority);
}

int GetThreadPriority(HANDLE handle) {
  if (handle == kCurrentThreadPseudoHandle && !t_current) return t_foreign_priority;
  auto thread = find_thread(handle);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return THREAD_PRIORITY_ERROR_RETURN;
  }
  return thread->priority();
}

void ExitThread(DWORD exit_code) {
  // The code is stored first because pthread_exit unwinds the stack, which runs Finish, and Finish
  // reads it.
  if (t_current) t_current->exit_code = exit_code;
  pthread_exit(nullptr);
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exit_code) {
  if (!exit_code) return Fail(ERROR_INVALID_PARAMETER);
  if (handle == kCurrentThreadPseudoHandle) {
    *exit_code = STILL_ACTIVE;
    return TRUE;
  }
  if (auto opened = FindHandleAs<internal::OpenedThread>(handle)) {
    *exit_code = opened->Running() ? STILL_ACTIVE : 0;
    return TRUE;
  }
  auto thread = find_thread(handle);
  if (!thread) return Fail(ERROR_INVALID_HANDLE);
  // Flag and code are read under one lock so that they belong together. A thread that ends with
  // code 259 can't be told from a running one here.
  SyncState& state = thread->state();
  StateLock lock(state);
  *exit_code = state.signalled ? state.exit_code : STILL_ACTIVE;
  return TRUE;
}
