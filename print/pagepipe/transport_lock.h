// The process-wide transport lock (an unnamed, recursive mutex) and the
// data-consumed event, created when the library is loaded (or first used).
#pragma once

#include "platform/win_types.h"

namespace pagepipe {

struct TransportState {
  HANDLE lock = nullptr;           // NULL when it could not be created: calls then run unlocked
  HANDLE data_consumed = nullptr;  // manual reset, signalled at creation
};

TransportState& Transport();
void CloseTransport();

// Holds the transport lock for its scope. Releasing it never changes the
// thread's last error, so a locked call returns with its operation's error.
class LockedScope {
 public:
  LockedScope();
  ~LockedScope();
  LockedScope(const LockedScope&) = delete;
  LockedScope& operator=(const LockedScope&) = delete;

 private:
  bool held_ = false;
};

// Signals the data-consumed event without disturbing the last error.
void SignalDataConsumed();

}  // namespace pagepipe
