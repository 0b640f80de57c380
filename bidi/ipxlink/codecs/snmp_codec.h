// SNMP requests for each request kind and what is taken out of their replies.
// A request is an SNMPv1 message with the build's community, GetNextRequest
// (GetRequest for kinds 1, 16 and 17), the next request-id of the process's
// counter, and one binding with a NULL value. Indexed identifiers get the
// index as one more sub-identifier in base 128.
#pragma once

#include <cstdint>

#include "ber/snmp_message.h"
#include "bytes/binary_data.h"
#include "codecs/object_ids.h"

namespace ipxlink {

// The build's read community.
const char* SnmpCommunity();

// The buffer holds the payload on entry (kind 20) and the datagram on exit.
// False, the buffer unchanged, for a kind without an SNMP request.
bool BuildSnmpRequest(int kind, std::uint32_t index, BinaryData& data);
bool BuildSnmpRequest(int kind, std::uint32_t index, BinaryData& data, const ObjectIds& ids);

// Adds a binding of the identifier with a NULL value; the indexed form
// appends the index as one more sub-identifier.
bool SnmpAddNullBinding(SnmpMessage& message, const BinaryData& oid);
bool SnmpAddIndexedNullBinding(SnmpMessage& message, const BinaryData& oid, std::uint32_t index);

// True with the value of the first binding of the reply whose identifier
// begins with the kind's identifier; *byte_out gets the identifier's last
// sub-identifier (the table row), *number_out the value read as a big-endian
// unsigned number where the kind has one. False when the reply does not
// decode, carries an error status, or holds no such binding.
bool ParseSnmpReply(const BinaryData& reply, int kind, std::uint32_t* byte_out, BinaryData& payload,
                    std::uint32_t* number_out);
bool ParseSnmpReply(const BinaryData& reply, int kind, std::uint32_t* byte_out, BinaryData& payload,
                    std::uint32_t* number_out, const ObjectIds& ids);

// The bytes read as one big-endian unsigned number (the low 32 bits).
std::uint32_t BigEndianNumber(std::span<const std::uint8_t> bytes);

}  // namespace ipxlink
