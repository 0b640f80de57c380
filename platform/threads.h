// Threads: created running or suspended, suspended and resumed at any point,
// with a priority, an exit code and a handle that can be waited on.
//
// SuspendThread stops the target at once by a real-time signal whose handler
// blocks until the thread is resumed, except while the target holds one of
// the layer's own short internal locks (see suspension.h). As on the original
// platform, a thread suspended while it holds a lock of its own program (or
// of the C library, e.g. inside malloc) keeps it; callers suspend a thread
// only where it holds nothing the suspender needs. Host calls that the signal
// interrupts are restarted where the host allows it.
#pragma once

#include <atomic>

#include "platform/records.h"
#include "platform/sync.h"

using LPTHREAD_START_ROUTINE = DWORD(WINAPI*)(LPVOID parameter);

constexpr DWORD CREATE_SUSPENDED = 0x00000004;
constexpr DWORD STILL_ACTIVE = 259;
constexpr DWORD MAXIMUM_SUSPEND_COUNT = 127;
constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;
constexpr DWORD ERROR_SIGNAL_REFUSED = 156;

// stack_size is a hint (0: the default). thread_id may be NULL.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack_size, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creation_flags, LPDWORD thread_id);
// Both return the previous suspend count, or (DWORD)-1 with the last error.
DWORD SuspendThread(HANDLE thread);
DWORD ResumeThread(HANDLE thread);
DWORD GetCurrentThreadId();
// A pseudo handle that always means the calling thread; it needs no closing.
HANDLE GetCurrentThread();
// The host's nice value follows the priority where the host allows it (raising
// it usually needs privileges); GetThreadPriority returns what was set.
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
[[noreturn]] void ExitThread(DWORD exit_code);
// STILL_ACTIVE while the thread runs. A thread opened by OpenThread reports
// 0 once it has ended: its exit code is not known outside its process.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exit_code);

constexpr DWORD THREAD_QUERY_INFORMATION = 0x0040;
constexpr DWORD THREAD_ALL_ACCESS = 0x001F03FF;
// A running thread of any process of this machine root by its id, for
// GetExitCodeThread; NULL with ERROR_INVALID_PARAMETER when no running
// thread of the root has that id. The access mask is accepted as given.
HANDLE OpenThread(DWORD desired_access, BOOL inherit_handle, DWORD thread_id);

namespace platform {

// Called in every thread that CreateThread starts: with true before its start
// routine runs, with false when it ends (also through ExitThread), so that the
// module loader can tell loaded libraries of thread attach and detach.
using ThreadLifecycleHook = void (*)(bool starting);
void SetThreadLifecycleHook(ThreadLifecycleHook hook);

// What a thread handle offers; threads of this process and the first thread
// of a child process implement it.
class ThreadHandleObject : public LocalWaitable {
 public:
  ThreadHandleObject();
  virtual DWORD Suspend() = 0;
  virtual DWORD Resume() = 0;
  virtual BOOL SetPriority(int priority);
  int priority() const { return priority_; }

 protected:
  std::atomic<int> priority_{THREAD_PRIORITY_NORMAL};
};

}  // namespace platform
