// The requests of an IPX discovery, by step code: the code travels as the
// request ID on the discovery's channel, and its second hexadecimal digit
// names the protocol (1 SNMP, 2 QNPC, 3 RIRO).
#pragma once

#include <cstdint>

#include "bytes/binary_data.h"

namespace ipxlink {

constexpr std::uint32_t DISCV_REQ_SNMP_PROBE = 0x101;
constexpr std::uint32_t DISCV_REQ_SNMP_SERVER_INFO = 0x102;
constexpr std::uint32_t DISCV_REQ_SNMP_MAKER_INFO = 0x103;
constexpr std::uint32_t DISCV_REQ_SNMP_PRINTER_WALK = 0x104;
constexpr std::uint32_t DISCV_REQ_SNMP_PORT_WALK = 0x105;
constexpr std::uint32_t DISCV_REQ_QNPC_ADDRESS = 0x201;
constexpr std::uint32_t DISCV_REQ_QNPC_NETWARE = 0x202;
constexpr std::uint32_t DISCV_REQ_QNPC_PRINT_SERVER = 0x203;
constexpr std::uint32_t DISCV_REQ_QNPC_PORTS = 0x204;
constexpr std::uint32_t DISCV_REQ_QNPC_PORT_STATUS = 0x205;
constexpr std::uint32_t DISCV_REQ_RIRO_PROBE = 0x301;
constexpr std::uint32_t DISCV_REQ_RIRO_STATUS = 0x302;

constexpr std::uint16_t kSnmpDeviceSocket = 0x900F;
constexpr std::uint16_t kRiroDeviceSocket = 0x2102;
constexpr std::uint16_t kQnpcFallbackSocket = 0x6000;

inline int StepProtocolClass(std::uint32_t code) { return static_cast<int>((code >> 8) & 0xF); }

// How a walk step asks for its table row.
enum class WalkRequest { kFirstRow, kNextRow, kOneRow };

// The request packet of a step; empty for an unknown code. For the walks,
// row is the row after which to ask (kNextRow) or the one row (kOneRow);
// for the QNPC port status it is the port.
BinaryData BuildStepPacket(std::uint32_t code, WalkRequest walk, std::uint32_t row);

}  // namespace ipxlink
