// Whether page data fits on the disks: bit 0 the Windows drive (spooling
// through the spooler), bit 1 the spool drive (page-data files).
#pragma once

#include <cstdint>

#include "platform/win_types.h"

namespace jobkeep {

constexpr int kWindowsDriveHasRoom = 0x01;
constexpr int kSpoolDriveHasRoom = 0x02;

// need_kilobytes is the estimated size of the page data (replay option 19).
// On one drive both need room for the page data twice over. A failing call
// gives 0.
int CheckDiskSpace(DWORD need_kilobytes, const char* spool_path);

}  // namespace jobkeep
