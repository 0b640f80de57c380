// The process-wide time of the last broadcast send, which spaces the
// broadcasts of every engine of the process apart.
#pragma once

#include <cstdint>
#include <optional>

namespace ipxlink {

std::optional<std::int32_t> LastBroadcastSend();
void RecordBroadcastSend(std::int32_t time);
// Forgets it, as when the process starts (tests that restart the clock).
void ForgetBroadcastSend();

}  // namespace ipxlink
