// Which NetWare client the machine has, for resolving print queues.
#pragma once

namespace ipxlink {

enum NetWareClientType : int {
  kNoNetWareClient = -1,
  kNetWareClientUnknownPlatform = 0,  // neither Windows NT nor Windows 95/98
  kOwnNetWareClient = 1,              // the operating system's own client
  kNetWare32BitClient = 2,            // calwin32's NWCallsInit answers 0
};

// Probes the machine: calwin32 first, then by the Windows version the
// running "NWCWorkstation" service (NT) or the NWNP32 provider with
// "lastdrive" 32 (95 and 98).
NetWareClientType DetectNetWareClientType();

// Whether the service "NWCWorkstation" is among the active Win32 services;
// false too when the service manager cannot be asked.
bool NetWareWorkstationRunning();

}  // namespace ipxlink
