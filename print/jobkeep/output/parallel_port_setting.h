// The parallel-port driver's "ECB" setting on Windows 9x: a 12-byte
// REG_BINARY value whose first DWORD holds its length, under
// HKLM\System\CurrentControlSet\Services\Class\<driver key>. The direct
// writer changes it for the length of a document.
#pragma once

#include <string>

namespace jobkeep {

// The driver key of the port (e.g. "LPT1"), found through the 9x device
// enumeration (HKEY_DYN_DATA "Config Manager\Enum" and HKLM "Enum"); empty
// when there is none, as on Windows NT.
std::string FindPortDriver(const std::string& port);
// When the value's byte 7 is 1: bytes 4 to 6 := 0, written back. True when it wrote.
bool ClearEcb(const std::string& driver_key);
// When the value's byte 7 is not 0: bytes 4 and 5 := 0, byte 6 := 1, written back.
bool RestoreEcb(const std::string& driver_key);

}  // namespace jobkeep
