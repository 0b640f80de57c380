// The request router's view of the IPX provider: the table that
// KLPGetProviderInfo hands out, the device address and protocol entries of
// its operations, the protocol ids and the return codes.
#pragma once

#include <cstdint>

#include "devices/protocol_ids.h"
#include "devices/protocol_table.h"
#include "platform/win_types.h"

namespace ipxlink {

// The codes are negative and distinct. Their numbers jump from -7 to -16, so a new code has to be
// checked against both groups.
constexpr int PROV_RET_FAILED = -1;
constexpr int PROV_RET_DISCOVERY_DONE = -2;
constexpr int PROV_RET_NO_QUERY_PROTOCOL = -3;
constexpr int PROV_RET_UNKNOWN_DEVICE = -4;
constexpr int PROV_RET_BUFFER_TOO_SMALL = -5;
constexpr int PROV_RET_CANCELLED = -6;
constexpr int PROV_RET_BAD_ARGUMENT = -7;
constexpr int PROV_RET_UNKNOWN_DISCOVERY = -16;
constexpr int PROV_RET_NO_RESULT_YET = -17;
constexpr int PROV_RET_BAD_DEVICE_TYPE = -18;

// 6 + 4 + 4 bytes. The static_assert below repeats the 14, so both change together.
constexpr int kDeviceAddressSize = 14;
constexpr int kMaxProtocolEntries = 8;
constexpr int kDiscoveryResultSize = 512;

// Node (6), device type (4, big-endian), unit (4, big-endian).
struct DeviceAddress {
  // Plain bytes, because a 6-byte node followed by 32-bit members would be padded to 16 and take
  // the machine's byte order. The type starts at byte 6 and the unit at byte 10: type 1, unit 2 is
  // stored as 00 00 00 01 00 00 00 02.
  std::uint8_t bytes[kDeviceAddressSize];
};
static_assert(sizeof(DeviceAddress) == 14);

using KLPGetConnectInfoFunction = int (*)(const char* printer_path, DeviceAddress* address, ProtocolEntry* entries);
using KLPDeviceIDRequestFunction = int (*)(std::uint32_t id, const DeviceAddress* address);
using KLPSendFunction = int (*)(std::uint32_t id, const DeviceAddress* address, std::uint32_t protocol,
                                const std::uint8_t* data, int length);
using KLPStatusRequestFunction = int (*)(std::uint32_t id, const DeviceAddress* address, std::uint32_t protocol);
using KLPReceiveFunction = int (*)(std::uint32_t* id, std::uint8_t* buffer, int* length);
using KLPReceiveCancelFunction = int (*)();
using KLPStartDiscoveryFunction = int (*)(std::uint32_t id, const char* key, std::uint32_t device_type,
                                          int* result_length, HANDLE event);
using KLPGetDiscoveryResultFunction = int (*)(std::uint32_t id, int* device_type, char* text);
using KLPTerminateDiscoveryFunction = int (*)(std::uint32_t id);

// Three 32-bit numbers and then the nine operations, pointer-sized each.
struct ProviderInfo {
  std::uint32_t address_length;
  std::uint32_t fixed_value;
  std::uint32_t operation_count;
  // With 8-byte pointers this member lies at offset 16, after 4 bytes of padding; with 4-byte
  // pointers it lies at 12.
  KLPGetConnectInfoFunction get_connect_info;
  KLPDeviceIDRequestFunction device_id_request;
  KLPSendFunction send;
  KLPStatusRequestFunction status_request;
  KLPReceiveFunction receive;
  KLPReceiveCancelFunction receive_cancel;
  KLPStartDiscoveryFunction start_discovery;
  KLPGetDiscoveryResultFunction get_discovery_result;
  KLPTerminateDiscoveryFunction terminate_discovery;
};
// The comparison yields 1 or 0, so the padding counts only with 8-byte pointers: 12 + 4 + 72 = 88,
// against 12 + 0 + 36 = 48 with 4-byte ones. Only the size is checked; two operations swapped in
// the table would still pass.
static_assert(sizeof(ProviderInfo) == 3 * 4 + 4 /* padding */ * (sizeof(void*) == 8) + 9 * sizeof(void*));

using KLPGetProviderInfoFunction = int (*)(ProviderInfo** info);

}  // namespace ipxlink
