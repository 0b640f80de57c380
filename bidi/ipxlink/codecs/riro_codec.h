// RIRO: the "HBM" packets. A request is "HBM", a type (1 query, 4 ZEV data),
// the payload length (2 bytes, low byte first) and the payload. A reply is
// "hbm" and items (tag, length, data), or "qua" 04 and three more bytes
// before a ZEV reply, or "cfm" (nothing is taken from it).
#pragma once

#include <cstdint>

#include "bytes/binary_data.h"

namespace ipxlink {

// The buffer holds the payload on entry (kinds 19, 20) and the packet on exit.
bool BuildRiroRequest(int kind, BinaryData& data);
bool ParseRiroReply(const BinaryData& reply, int kind, std::uint32_t* byte_out, BinaryData& payload,
                    std::uint32_t* number_out);

}  // namespace ipxlink
