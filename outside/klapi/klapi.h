// The bidirectional port library's interface as its callers use it: entries
// bound by name, negative KLER_ results, and the 8-byte channel entry.
#pragma once

#include "common/portlibrary/port_library.h"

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
