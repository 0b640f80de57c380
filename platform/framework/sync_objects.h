// The framework's synchronisation classes: a mutex and an event that own
// their kernel handle (named or not, with the security attributes passed on
// to the create call), and the locks that take them for a scope.
//
// A wait that finds a mutex abandoned by a dead owner takes it like any other
// wait: the lock reports success and the caller owns the mutex.
#pragma once

#include "platform/framework/object.h"
#include "platform/records.h"
#include "platform/win_types.h"

class CSyncObject : public CObject {
 public:
  explicit CSyncObject(LPCSTR name);
  ~CSyncObject() override;
  CSyncObject(const CSyncObject&) = delete;
  CSyncObject& operator=(const CSyncObject&) = delete;

  operator HANDLE() const { return m_hObject; }
  // TRUE when the object was taken (signalled or abandoned) within the time.
  virtual BOOL Lock(DWORD timeout_ms = INFINITE);
  virtual BOOL Unlock() = 0;
  virtual BOOL Unlock(LONG count, LPLONG previous_count = nullptr);

  HANDLE m_hObject = nullptr;
};

class CMutex : public CSyncObject {
 public:
  // Creates or opens the mutex; m_hObject is NULL when that failed.
  explicit CMutex(BOOL initially_own = FALSE, LPCSTR name = nullptr, LPSECURITY_ATTRIBUTES security = nullptr);
  BOOL Unlock() override;
  using CSyncObject::Unlock;
};

class CEvent : public CSyncObject {
 public:
  // Creates or opens the event; m_hObject is NULL when that failed.
  explicit CEvent(BOOL initially_signalled = FALSE, BOOL manual_reset = FALSE, LPCSTR name = nullptr,
                  LPSECURITY_ATTRIBUTES security = nullptr);
  BOOL SetEvent();
  BOOL PulseEvent();
  BOOL ResetEvent();
  // Waiting on an event takes nothing, so there is nothing to give back.
  BOOL Unlock() override { return TRUE; }
  using CSyncObject::Unlock;
};

// Takes one object for the life of the lock (or between Lock and Unlock).
class CSingleLock {
 public:
  explicit CSingleLock(CSyncObject* object, BOOL initial_lock = FALSE);
  ~CSingleLock();
  CSingleLock(const CSingleLock&) = delete;
  CSingleLock& operator=(const CSingleLock&) = delete;

  BOOL Lock(DWORD timeout_ms = INFINITE);
  BOOL Unlock();
  BOOL IsLocked() const { return acquired_; }

 private:
  CSyncObject* object_;
  BOOL acquired_ = FALSE;
};

// Takes several objects at once (or any one of them) and gives back what it took.
class CMultiLock {
 public:
  // At most MAXIMUM_WAIT_OBJECTS objects.
  CMultiLock(CSyncObject* objects[], DWORD count, BOOL initial_lock = FALSE);
  ~CMultiLock();
  CMultiLock(const CMultiLock&) = delete;
  CMultiLock& operator=(const CMultiLock&) = delete;

  // The wait's result: WAIT_OBJECT_0 (+ index), WAIT_ABANDONED_0 (+ index),
  // WAIT_TIMEOUT or WAIT_FAILED. Objects taken are marked locked.
  DWORD Lock(DWORD timeout_ms = INFINITE, BOOL wait_for_all = TRUE);
  BOOL Unlock();
  BOOL IsLocked(DWORD index) const;

 private:
  static constexpr DWORD kMaximumObjects = 64;
  CSyncObject* objects_[kMaximumObjects] = {};
  HANDLE handles_[kMaximumObjects] = {};
  BOOL locked_[kMaximumObjects] = {};
  DWORD count_ = 0;
};
