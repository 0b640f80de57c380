// The count of running optrefresh instances, minus one, in the program's
// shared section "Shared": -1 while none runs. Changed only by interlocked
// increment and decrement.
#pragma once

#include "platform/shared_section.h"

namespace optrefresh {

class InstanceCounter {
 public:
  InstanceCounter();
  bool valid() const { return value_ != nullptr; }
  LONG Increment();
  LONG Decrement();
  LONG Current() const;

 private:
  platform::SharedSection section_;
  LONG* value_;
};

}  // namespace optrefresh
