// The process-wide SNMP request counter: every SNMP request takes its
// one-byte request-id from it. Its first value is the low byte of the wall
// time in seconds, read when the first request is built; each take returns
// the current value and advances it by one, 255 wrapping to 0, in one
// indivisible step (requests are built on several threads).
#pragma once

#include <cstdint>

namespace ipxlink {

std::uint8_t TakeSnmpRequestId();
// Tests: the next take returns value.
void ReseedSnmpRequestCounter(std::uint8_t value);
// Tests: the next take seeds the counter from the clock again.
void UnseedSnmpRequestCounter();

}  // namespace ipxlink
