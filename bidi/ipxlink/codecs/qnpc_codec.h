// QNPC: the maker's packets. A request is the 14-byte header (the magic
// "QUARN", a command letter 'Q' or 'C', a sub-code, the unit, a big-endian
// code, two zero bytes, the big-endian payload length) and the payload; the
// device answers in the same layout with the letter in lower case.
#pragma once

#include <cstdint>

#include "bytes/binary_data.h"

namespace ipxlink {

constexpr int kQnpcHeaderSize = 14;

// The buffer holds the payload on entry (kinds 19, 20) and the packet on exit.
bool BuildQnpcRequest(int kind, std::uint32_t unit, BinaryData& data);
// False for a reply without the magic, too short for the bytes its kind
// reads, or whose sub-code and code do not answer the kind.
bool ParseQnpcReply(const BinaryData& reply, int kind, std::uint32_t* byte_out, BinaryData& payload,
                    std::uint32_t* number_out);

}  // namespace ipxlink
