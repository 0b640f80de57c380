// What crosses the bidirectional port library's interface: the 8-byte channel
// entry, the channel type ids (the IPX provider's protocol ids too) and the
// negative KLER_ results of every port-library operation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/byte_order.h"
#include "platform/win_types.h"

// Channel entry written by KLGetAvailableChannel: 8 bytes little-endian, back to back.
struct KLChanneInfo_ {
  std::int32_t type = 0;
  std::uint16_t flags = 0;
  std::uint16_t id = 0;  // the channel's number within its type
};
static_assert(sizeof(KLChanneInfo_) == 8, "a channel entry is 8 bytes on the wire");

constexpr DWORD kChannelEntrySize = 8;
// Flag bits 0 and 1 are the providers' data-transfer capabilities.
constexpr WORD kChannelCanReadStatus = 0x0004;
constexpr WORD kChannelFoundByAdvertisement = 0x8000;

// Reads entry `index` of a list of `size` bytes; false when it lies past the end.
inline bool ReadChannelEntry(const void* entries, std::size_t size, std::size_t index, KLChanneInfo_* out) {
  if (index >= size / kChannelEntrySize) return false;
  const auto* at = static_cast<const std::uint8_t*>(entries) + index * kChannelEntrySize;
  out->type = static_cast<std::int32_t>(platform::load_le32(at));
  out->flags = platform::load_le16(at + 4);
  out->id = platform::load_le16(at + 6);
  return true;
}

inline void WriteChannelEntry(void* at, const KLChanneInfo_& entry) {
  auto* out = static_cast<std::uint8_t*>(at);
  platform::store_le32(out, static_cast<std::uint32_t>(entry.type));
  platform::store_le16(out + 4, entry.flags);
  platform::store_le16(out + 6, entry.id);
}

// Channel type ids.
constexpr INT PROTOCOL_SNMP = 4;                     // first status choice when it has flag bit 2
constexpr INT PROTOCOL_RIRO = 0x02000001;            // last status choice; replies in the binary form
constexpr INT PROTOCOL_ZEV = 0x10000003;             // third status choice
constexpr INT PROTOCOL_QNPC = 0x10000004;            // never chosen for the status
constexpr INT kChannelTypeStatus = 0x10010003;       // the status window's preferred status channel
constexpr INT kChannelTypeConfiguration = 0x10000005;  // configuration query only, with flag bit 2

constexpr int KLER_PORT = -1;
constexpr int KLER_PRINTER = -2;
constexpr int KLER_NOTFOUND = -3;
constexpr int KLER_BUFFERSIZE = -4;
constexpr int KLER_NOTSUPPORT = -5;
constexpr int KLER_CHANNELNOTSUPPORT = -6;
constexpr int KLER_HANDLE = -7;
constexpr int KLER_BUFFERFULL = -8;
constexpr int KLER_TIMEOUT = -9;
constexpr int KLER_USERCANCEL = -10;
constexpr int KLER_NOTBLOCK = -11;
constexpr int KLER_INVALIDOPTIONDATA = -12;
constexpr int KLER_INITIALIZE = -13;
constexpr int KLER_OPTION = -14;
constexpr int KLER_PARAMETER = -15;
constexpr int KLER_COMMUNICATION = -16;
constexpr int KLER_BUSY = -17;
constexpr int KLER_INVALIDDEV = -18;

// Option of KLSetOption: the window told (message WM_USER+2, lParam = channel) when a status reply is ready.
constexpr int KLOPTION_NOTIFY_WINDOW = 4;
constexpr UINT WM_IVG_KLSTATUS = 0x0400 + 2;

// Entry signatures, bound by name. nameKind: 1 = name is a printer name, 0 = a port name.
using KLInitializeProc = int (*)();
using KLReleaseProc = int (*)();
using KLGetDeviceIDProc = int (*)(int name_kind, const char* name, char* buffer, DWORD* size);
using KLGetAvailableChannelProc = int (*)(int name_kind, const char* name, void* buffer, DWORD* size);
using KLOpenChannelProc = int (*)(int name_kind, const char* name, int channel_type);
using KLCloseChannelProc = int (*)(int channel);
using KLSetOptionProc = int (*)(int channel, int option, void* value);
using KLReceiveCancelProc = int (*)(int channel);
using KLGetStatusProc = int (*)(int channel, char* buffer, DWORD* size);
using KLReceiveProc = int (*)(int channel, void* buffer, DWORD* size, int reserved);
