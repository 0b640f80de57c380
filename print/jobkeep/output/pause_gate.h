// The pause gate of the output thread. Pausing a job closes the gate; the
// output thread passes it only at points where it is between transport calls
// and holds no lock, so a paused job never leaves the transport or the
// controller locked (a thread stopped from outside could stop anywhere).
#pragma once

#include <functional>

#include "platform/win_types.h"

namespace jobkeep {

class PauseGate {
 public:
  PauseGate();
  ~PauseGate();
  PauseGate(const PauseGate&) = delete;
  PauseGate& operator=(const PauseGate&) = delete;

  void Close();
  void Open();
  bool IsClosed() const;
  // Waits while the gate is closed; true when it had to wait.
  bool Pass();
  // Called on the passing thread each time it finds the gate closed, before
  // it waits: lets a test see where the thread stops.
  void SetStopObserver(std::function<void()> observer) { observer_ = std::move(observer); }

 private:
  HANDLE open_ = nullptr;  // manual-reset event, set while the gate is open
  std::function<void()> observer_;
};

}  // namespace jobkeep
