/*
 * Counts instances in a LONG shared between processes: from -1 the first Increment answers 0, the
 * second 1. Without section data value_ is null and the methods return fixed answers.
 */
#include "run/instance_counter.h"

#include "platform/critical_section.h"

namespace optrefresh {
namespace {
constexpr LONG kNoInstance = -1;
}

// section_ is declared before value_ and so is constructed first, which data() needs.
InstanceCounter::InstanceCounter()
    : section_("optrefresh", "Shared", &kNoInstance, sizeof kNoInstance),
      value_(static_cast<LONG*>(section_.data())) {}

LONG InstanceCounter::Increment() { return value_ ? InterlockedIncrement(value_) : 0; }

LONG InstanceCounter::Decrement() { return value_ ? InterlockedDecrement(value_) : -1; }

LONG InstanceCounter::Current() const { return value_ ? __atomic_load_n(value_, __ATOMIC_SEQ_CST) : 0; }

}  // namespace optrefresh
