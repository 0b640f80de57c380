// The bidirectional port library's interface as its callers use it: entries
// bound by name, negative KLER_ results, and the 8-byte channel entry.
#pragma once

#include "platform/win_types.h"

// Channel entry written by KLGetAvailableChannel, 8 bytes little-endian, back to back:
// int32 channel type, u16 flags, u16 channel id.
constexpr DWORD kChannelEntrySize = 8;
constexpr WORD kChannelCanReadStatus = 0x0004;
constexpr WORD kChannelFoundByAdvertisement = 0x8000;

constexpr INT PROTOCOL_SNMP = 4;
constexpr INT PROTOCOL_RIRO = 0x02000001;
constexpr INT PROTOCOL_ZEV = 0x10000003;
constexpr INT PROTOCOL_QNPC = 0x10000004;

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

// nameKind: 1 = name is a printer name, 0 = a port name.
extern "C" {
int KLInitialize();
int KLRelease();
int KLGetDeviceID(int name_kind, const char* name, char* buffer, DWORD* size);
int KLGetAvailableChannel(int name_kind, const char* name, void* buffer, DWORD* size);
int KLOpenChannel(int name_kind, const char* name, int channel_type);
int KLCloseChannel(int channel);
int KLSetOption(int channel, int option, void* value);
int KLReceiveCancel(int channel);
int KLGetStatus(int channel, char* buffer, DWORD* size);
int KLReceive(int channel, void* buffer, DWORD* size, int reserved);
int KLSend(int channel, const void* buffer, DWORD* size, int reserved);
int KLGetOption(int channel, int option, void* value);
}
