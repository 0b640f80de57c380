// The per-thread last error shared by every module of a process.
#pragma once

#include "platform/errors.h"

DWORD GetLastError();
void SetLastError(DWORD error);

namespace platform {
// Keeps the caller's last error across a block that may change it.
class PreserveLastError {
 public:
  PreserveLastError() : saved_(GetLastError()) {}
  ~PreserveLastError() { SetLastError(saved_); }
  PreserveLastError(const PreserveLastError&) = delete;
  PreserveLastError& operator=(const PreserveLastError&) = delete;

 private:
  DWORD saved_;
};

// Maps a host errno value to the nearest Windows error number.
DWORD ErrorFromErrno(int host_errno);
// Sets the last error from a host errno value and returns FALSE, for one-line failure paths.
BOOL FailWithErrno(int host_errno);
// Sets the last error and returns FALSE.
inline BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}
}  // namespace platform
