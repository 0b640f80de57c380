// The fixed folders of the machine, the current directory, temporary file
// names, short names and free disk space. Calls that fill a buffer return the
// length written without the NUL, or, when the buffer is too small, the size
// needed with the NUL, as Windows does.
#pragma once

#include "platform/win_types.h"

UINT GetSystemDirectoryA(LPSTR buffer, UINT size);
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);
DWORD GetTempPathA(DWORD size, LPSTR buffer);
// unique 0: makes a new empty file PREFIX + four hex digits + ".TMP" and returns its number.
UINT GetTempFileNameA(LPCSTR path_name, LPCSTR prefix, UINT unique, LPSTR temp_file_name);
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
BOOL SetCurrentDirectoryA(LPCSTR path_name);
// The machine keeps no 8.3 aliases, so the short name of an existing path is the path itself.
DWORD GetShortPathNameA(LPCSTR long_path, LPSTR short_path, DWORD size);

// Free space of the host volume that holds the drive folder. GetDiskFreeSpace
// keeps its products below 2 GB, as older Windows did, so that 32-bit
// arithmetic in callers holds; GetDiskFreeSpaceEx gives the full figures. A
// drive's free space can be set per machine ("machine set-free-space").
BOOL GetDiskFreeSpaceA(LPCSTR root_path, LPDWORD sectors_per_cluster, LPDWORD bytes_per_sector,
                       LPDWORD free_clusters, LPDWORD total_clusters);
BOOL GetDiskFreeSpaceExA(LPCSTR directory, PULARGE_INTEGER free_bytes_available, PULARGE_INTEGER total_bytes,
                         PULARGE_INTEGER total_free_bytes);
