// Asks a service to stop and waits, at most a given time, while it reports
// STOP_PENDING: a service stuck there would otherwise hold its caller (and a
// setup's mutex) for good.
#pragma once

#include <functional>

#include "platform/clock.h"
#include "platform/services/services.h"

namespace handles {

struct ServiceStopOutcome {
  bool asked = false;      // ControlService took the stop request
  bool timed_out = false;  // still STOP_PENDING when the time was up
  DWORD state = 0;         // the last state read (0 when none was read)
};

// Sleeps poll_ms before each look at the status. progress (for a person
// watching) is called with 0 once the stop was asked, then with 1, 2, ...
// before each further wait while the service still stops.
inline ServiceStopOutcome StopServiceWithin(SC_HANDLE service, DWORD poll_ms, DWORD limit_ms,
                                            const std::function<void(int)>& progress = nullptr) {
  ServiceStopOutcome outcome;
  SERVICE_STATUS status{};
  if (!ControlService(service, SERVICE_CONTROL_STOP, &status)) return outcome;
  outcome.asked = true;
  if (progress) progress(0);
  for (DWORD waited = 0, waits = 1;; ++waits) {
    Sleep(poll_ms);
    waited += poll_ms;
    if (!QueryServiceStatus(service, &status)) return outcome;
    outcome.state = status.dwCurrentState;
    if (status.dwCurrentState != SERVICE_STOP_PENDING) return outcome;
    if (waited >= limit_ms) {
      outcome.timed_out = true;
      return outcome;
    }
    if (progress) progress(static_cast<int>(waits));
  }
}

}  // namespace handles
