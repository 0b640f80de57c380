// The status-settings library "vigilinfo.dll": QNS_GetInfo gives a printer's
// information block, whose field at byte 12 points to the progress program's
// path. The stand-in reads the path from state/vigilinfo.ini:
//
//   [Photo Printer]
//   ProgressProgram=C:\WINDOWS\SYSTEM\progview.exe
#pragma once

#include <cstddef>

#include "platform/win_types.h"

// The block as QNS_GetInfo fills it; the path follows the header in the same buffer.
#pragma pack(push, 1)
struct QNS_INFO {
  DWORD size;               // bytes of the whole block, path included
  DWORD version;            // 1
  DWORD flags;              // 0
  LPCSTR progress_program;  // pointer-sized: points into the caller's buffer
};
#pragma pack(pop)
static_assert(offsetof(QNS_INFO, progress_program) == 12);
constexpr std::size_t kQnsInfoProgramOffset = offsetof(QNS_INFO, progress_program);

extern "C" {
// 1 with the block in `buffer`; with a NULL or short buffer 0 and
// ERROR_INSUFFICIENT_BUFFER, *needed holding the size. 0 with
// ERROR_INVALID_PRINTER_NAME for a printer without a progress program, and
// ERROR_INVALID_LEVEL unless called with (0, 1).
BOOL QNS_GetInfo(LPCSTR printer, DWORD reserved, DWORD level, LPVOID buffer, DWORD size, LPDWORD needed);
}
