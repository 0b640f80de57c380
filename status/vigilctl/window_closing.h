// The windows of other programs that vigilctl closes: the background
// monitor's windows, found by class, and the window named in a printer's
// printing marker.
#pragma once

#include "platform/win_types.h"

namespace vigilctl {

// Sends WM_CLOSE to each top-level window of the class, one after another;
// a window that does not close is waited for in 500 ms steps, each send
// bounded by 5 s and the whole by 10 s. 1.
int CloseWindowsOfClass(LPCSTR window_class);

// The printing marker "Q_IVGS_" + printer (the port when the printer name is
// empty; "\" written as "/"): WM_CLOSE to the window its first word names.
// 1 when a window was sent the message.
int ClosePrintingMarkerWindow(LPCSTR printer, LPCSTR port);

}  // namespace vigilctl
