// The framework's critical section: a recursive lock of one process.
#pragma once

#include "platform/critical_section.h"
#include "platform/framework/object.h"

class CCriticalSection : public CObject {
 public:
  CCriticalSection() { InitializeCriticalSection(&m_sect); }
  ~CCriticalSection() override { DeleteCriticalSection(&m_sect); }
  CCriticalSection(const CCriticalSection&) = delete;
  CCriticalSection& operator=(const CCriticalSection&) = delete;

  BOOL Lock() {
    EnterCriticalSection(&m_sect);
    return TRUE;
  }
  // A critical section has no time-out: it waits as long as it takes.
  BOOL Lock(DWORD) { return Lock(); }
  BOOL Unlock() {
    LeaveCriticalSection(&m_sect);
    return TRUE;
  }
  operator CRITICAL_SECTION*() { return &m_sect; }

  CRITICAL_SECTION m_sect;
};

// Holds a critical section from its construction to its destruction.
class CriticalSectionHold {
 public:
  explicit CriticalSectionHold(CCriticalSection& section) : section_(section) { section_.Lock(); }
  ~CriticalSectionHold() { section_.Unlock(); }
  CriticalSectionHold(const CriticalSectionHold&) = delete;
  CriticalSectionHold& operator=(const CriticalSectionHold&) = delete;

 private:
  CCriticalSection& section_;
};
