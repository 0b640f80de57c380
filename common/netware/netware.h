// The NetWare client's libraries as the IPX provider calls them: the 32-bit
// client's "calwin32.dll" and the helper library "nwhelper.DLL", bound by name.
#pragma once

#include <cstdint>

namespace netware {

inline constexpr char kCallsLibraryName[] = "calwin32.dll";
inline constexpr char kHelperLibraryName[] = "nwhelper.DLL";
inline constexpr char kHelperProgramName[] = "nw16helper.EXE";
// The helper library writes a print-server name into a buffer of this size;
// a name of the full size carries no NUL.
inline constexpr int kServerNameSize = 48;

}  // namespace netware

extern "C" {
// 0 when a 32-bit NetWare client answers.
using NWCallsInitFunction = int (*)(void* in, void* out);
// 0 with the print server's name and port of the queue.
using GetLinkedPrintServerFunction = int (*)(const char* queue_path, char* server_name, std::uint32_t* port);
// Resolved by the provider and never called.
using EnumSapInfoFunction = int (*)(void* buffer, std::uint32_t size);
}
