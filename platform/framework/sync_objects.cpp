/*
 * Wraps kernel waits and releases behind objects and scope locks. A mutex or event stores the
 * handle it creates in the base object, whose Lock waits on it and whose destructor closes it.
 * CSingleLock goes through that virtual Lock and Unlock, while CMultiLock waits on copied handles
 * directly and uses the objects only to release. Both locks remember what they took, so their
 * destructors give back just that.
 */
#include "platform/framework/sync_objects.h"

#include "platform/errors.h"
#include "platform/handle_table.h"
#include "platform/sync.h"

CSyncObject::CSyncObject(LPCSTR) {}

CSyncObject::~CSyncObject() {
  if (m_hObject) CloseHandle(m_hObject);
}

BOOL CSyncObject::Lock(DWORD timeout_ms) {
  if (!m_hObject) return FALSE;
  DWORD result = WaitForSingleObject(m_hObject, timeout_ms);
  return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

BOOL CSyncObject::Unlock(LONG, LPLONG) { return TRUE; }

CMutex::CMutex(BOOL initially_own, LPCSTR name, LPSECURITY_ATTRIBUTES security) : CSyncObject(name) {
  m_hObject = CreateMutexA(security, initially_own, name);
}

BOOL CMutex::Unlock() { return m_hObject && ReleaseMutex(m_hObject); }

CEvent::CEvent(BOOL initially_signalled, BOOL manual_reset, LPCSTR name, LPSECURITY_ATTRIBUTES security)
    : CSyncObject(name) {
  m_hObject = CreateEventA(security, manual_reset, initially_signalled, name);
}

BOOL CEvent::SetEvent() { return m_hObject && ::SetEvent(m_hObject); }
BOOL CEvent::PulseEvent() { return m_hObject && ::PulseEvent(m_hObject); }
BOOL CEvent::ResetEvent() { return m_hObject && ::ResetEvent(m_hObject); }

CSingleLock::CSingleLock(CSyncObject* object, BOOL initial_lock) : object_(object) {
  if (initial_lock) Lock();
}

CSingleLock::~CSingleLock() { Unlock(); }

BOOL CSingleLock::Lock(DWORD timeout_ms) {
  // A second Lock while held returns TRUE without waiting, so a single Unlock still balances it.
  if (!object_ || acquired_) return acquired_;
  acquired_ = object_->Lock(timeout_ms);
  return acquired_;
}

BOOL CSingleLock::Unlock() {
  if (!object_ || !acquired_) return TRUE;
  // A failed release leaves acquired_ set, so a later Unlock or the destructor tries again.
  acquired_ = !object_->Unlock();
  return !acquired_;
}

CMultiLock::CMultiLock(CSyncObject* objects[], DWORD count, BOOL initial_lock) {
  count_ = count > kMaximumObjects ? kMaximumObjects : count;
  for (DWORD i = 0; i < count_; ++i) {
    objects_[i] = objects[i];
    handles_[i] = objects[i] ? objects[i]->m_hObject : nullptr;
  }
  if (initial_lock) Lock();
}

CMultiLock::~CMultiLock() { Unlock(); }

DWORD CMultiLock::Lock(DWORD timeout_ms, BOOL wait_for_all) {
  DWORD result = WaitForMultipleObjects(count_, handles_, wait_for_all, timeout_ms);
  bool taken = false;
  DWORD index = 0;
  // Results are a base plus an index: with three objects, WAIT_ABANDONED_0 + 1 marks entry 1 when
  // waiting for any one. Timeout and failure lie outside both ranges and mark nothing.
  if (result < WAIT_OBJECT_0 + count_) {
    taken = true;
    index = result - WAIT_OBJECT_0;
  } else if (result >= WAIT_ABANDONED_0 && result < WAIT_ABANDONED_0 + count_) {
    taken = true;
    index = result - WAIT_ABANDONED_0;
  }
  if (taken) {
    if (wait_for_all) {
      for (DWORD i = 0; i < count_; ++i) locked_[i] = TRUE;
    } else {
      locked_[index] = TRUE;
    }
  }
  return result;
}

BOOL CMultiLock::Unlock() {
  BOOL all = TRUE;
  for (DWORD i = 0; i < count_; ++i) {
    if (!locked_[i]) continue;
    if (objects_[i]->Unlock()) {
      locked_[i] = FALSE;
    } else {
      all = FALSE;
    }
  }
  return all;
}

BOOL CMultiLock::IsLocked(DWORD index) const { return index < count_ && locked_[index]; }
