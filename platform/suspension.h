// Deferred suspension: SuspendThread stops its target at once, except while
// the target holds one of the layer's own short internal locks (handle table,
// object states). There the suspension waits until the lock is released, so a
// suspended thread never blocks the rest of the process inside the layer.
#pragma once

namespace platform {

class DeferSuspension {
 public:
  DeferSuspension();
  ~DeferSuspension();
  DeferSuspension(const DeferSuspension&) = delete;
  DeferSuspension& operator=(const DeferSuspension&) = delete;
};

}  // namespace platform
