// ZEV commands wrapped for a QNPC or RIRO carrier. A ZEV reply is a reply
// code (0x40 answers a device-ID request, 0x41 a status request), a body
// length c (2 bytes, big-endian) and c body bytes; a device-ID body begins
// with its total length L (2 bytes, counting themselves) and L - 2 bytes of text.
#pragma once

#include "bytes/binary_data.h"

namespace ipxlink {

constexpr std::uint8_t kZevDeviceIdReply = 0x40;
constexpr std::uint8_t kZevStatusReply = 0x41;

// Kind 16: 00 00 00; kind 17: 01 00 00; kind 20: the data as it is. False for other kinds.
bool BuildZevPayload(int kind, BinaryData& data);
// Kind 20: the bytes as they are. Kind 16: the device-ID text of a 0x40 reply.
// Kind 17: the body of a 0x41 reply, an empty payload for other codes. False
// for fewer than 3 bytes, a body longer than the bytes, a device-ID body
// whose L is below 2 or beyond the body, and other kinds.
bool UnwrapZevReply(const BinaryData& bytes, int kind, BinaryData& payload);

}  // namespace ipxlink
