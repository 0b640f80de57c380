// Mutexes, events and semaphores, and the waits on every waitable handle
// (those three, threads and processes).
//
// Without a name an object is local to the process. With a name it is shared
// by every process of the machine root (see named_objects.h for how): Create*
// on an existing name returns a new handle to that object and sets
// ERROR_ALREADY_EXISTS (a fresh object sets the last error to 0), ignoring the
// initial state; Open* fails with ERROR_FILE_NOT_FOUND when there is none; a
// name taken by an object of another kind (file mappings included) fails with
// ERROR_INVALID_HANDLE. Names are case-sensitive. A named object keeps the
// DACL of its security attributes, or by default grants full access to its
// creator, SYSTEM and Administrators; Create* of an existing name and Open*
// fail with ERROR_ACCESS_DENIED when it refuses the caller (never on
// Windows 95 and 98, which check nothing). A descriptor that is not whole
// fails the create with its error.
//
// Mutexes are recursive and owned by a thread. When the owning thread ends or
// its process dies, the next wait that takes the mutex returns WAIT_ABANDONED
// (+ index). A single wait on a mutex is woken at once by the owner's death; a
// wait on several objects notices it within a few milliseconds.
#pragma once

#include "platform/handle_table.h"
#include "platform/records.h"

constexpr DWORD SYNCHRONIZE = 0x00100000;
constexpr DWORD MUTEX_MODIFY_STATE = 0x0001;
constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001;
constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
constexpr DWORD EVENT_ALL_ACCESS = 0x001F0003;
constexpr DWORD SEMAPHORE_MODIFY_STATE = 0x0002;
constexpr DWORD SEMAPHORE_ALL_ACCESS = 0x001F0003;

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES security, BOOL initial_owner, LPCSTR name);
HANDLE OpenMutexA(DWORD desired_access, BOOL inherit_handle, LPCSTR name);
// FALSE with ERROR_NOT_OWNER when the calling thread does not own the mutex.
BOOL ReleaseMutex(HANDLE mutex);

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manual_reset, BOOL initial_state, LPCSTR name);
HANDLE OpenEventA(DWORD desired_access, BOOL inherit_handle, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// Wakes the threads waiting now (manual reset) or one of them (auto reset) and
// leaves the event reset. A wait for all objects does not see pulses.
BOOL PulseEvent(HANDLE event);

// FALSE with ERROR_INVALID_PARAMETER unless 0 <= initial <= maximum and maximum > 0.
HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES security, LONG initial_count, LONG maximum_count, LPCSTR name);
HANDLE OpenSemaphoreA(DWORD desired_access, BOOL inherit_handle, LPCSTR name);
// FALSE with ERROR_TOO_MANY_POSTS when the count would pass the maximum.
BOOL ReleaseSemaphore(HANDLE semaphore, LONG release_count, LPLONG previous_count);

// WAIT_OBJECT_0, WAIT_ABANDONED, WAIT_TIMEOUT, or WAIT_FAILED with the last
// error (ERROR_INVALID_HANDLE for a handle that cannot be waited on).
DWORD WaitForSingleObject(HANDLE handle, DWORD timeout_ms);
// 1 to MAXIMUM_WAIT_OBJECTS handles. Wait any: WAIT_OBJECT_0 + i (or
// WAIT_ABANDONED_0 + i) of the lowest signalled index. Wait all: every object
// is taken at once; WAIT_ABANDONED_0 + i when mutex i was abandoned. A handle
// given twice in a wait for all fails with ERROR_INVALID_PARAMETER.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD timeout_ms);

inline HANDLE CreateMutex(LPSECURITY_ATTRIBUTES s, BOOL o, LPCSTR n) { return CreateMutexA(s, o, n); }
inline HANDLE OpenMutex(DWORD a, BOOL i, LPCSTR n) { return OpenMutexA(a, i, n); }
inline HANDLE CreateEvent(LPSECURITY_ATTRIBUTES s, BOOL m, BOOL i, LPCSTR n) { return CreateEventA(s, m, i, n); }
inline HANDLE OpenEvent(DWORD a, BOOL i, LPCSTR n) { return OpenEventA(a, i, n); }
inline HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES s, LONG i, LONG m, LPCSTR n) { return CreateSemaphoreA(s, i, m, n); }
inline HANDLE OpenSemaphore(DWORD a, BOOL i, LPCSTR n) { return OpenSemaphoreA(a, i, n); }

namespace platform {

struct SyncState;
enum class SyncKind : std::uint32_t;

// A handle that can be waited on. Threads and processes implement it too.
class Waitable : public KernelObject {
 public:
  virtual SyncState& state() = 0;
  // Lock order for waits on several objects: the same in every process.
  virtual std::uint64_t lock_order() = 0;
};

// A waitable whose state lives in this process's memory.
class LocalWaitable : public Waitable {
 public:
  LocalWaitable(SyncKind kind, const char* kind_name);
  const char* kind_name() const override { return kind_name_; }
  ~LocalWaitable() override;
  SyncState& state() override { return *state_; }
  std::uint64_t lock_order() override { return reinterpret_cast<std::uintptr_t>(state_); }

 private:
  SyncState* state_;
  const char* kind_name_;
};

}  // namespace platform
