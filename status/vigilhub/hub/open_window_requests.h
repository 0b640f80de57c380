// What the dispatcher tells a printer's window that is open already, by the
// kind of window asked for. Every message is sent and waits for the window.
#pragma once

#include "platform/win_types.h"

namespace vigilhub {

inline constexpr UINT kDetailCommand = 214;  // ID_IVG_DETAIL
inline constexpr UINT kAddJobMessage = 1029;     // WM_IVG_ADDJOB, lParam = job
inline constexpr UINT kShowDetailMessage = 1030;  // WM_IVG_SHOWDETAIL

// Type 1: foreground, command 214, message 1030; type 2: foreground;
// type 4: message 1029 with the job; type 0: nothing.
void RequestOpenWindow(int type, DWORD window, int job);

}  // namespace vigilhub
