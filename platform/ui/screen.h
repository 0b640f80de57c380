// The virtual screen of a machine root: 1024 x 768, a work area that leaves a
// 30-pixel task bar at the bottom, and the metrics and system colours of a
// classic 96-dpi desktop.
#pragma once

#include "platform/ui/ui_types.h"

// These are the Win32 index numbers, so they must not be renumbered. GetSystemMetrics has a case
// for each of them; an index added here without a case there answers 0.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYHSCROLL = 3;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXBORDER = 5;
constexpr int SM_CYBORDER = 6;
constexpr int SM_CXDLGFRAME = 7;
constexpr int SM_CYDLGFRAME = 8;
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int SM_CXCURSOR = 13;
constexpr int SM_CYCURSOR = 14;
constexpr int SM_CYMENU = 15;
constexpr int SM_CXFULLSCREEN = 16;
constexpr int SM_CYFULLSCREEN = 17;
constexpr int SM_CXMIN = 28;
constexpr int SM_CYMIN = 29;
constexpr int SM_CXSIZE = 30;
constexpr int SM_CYSIZE = 31;
constexpr int SM_CXFRAME = 32;
constexpr int SM_CYFRAME = 33;
constexpr int SM_CXDOUBLECLK = 36;
constexpr int SM_CYDOUBLECLK = 37;
constexpr int SM_CXEDGE = 45;
constexpr int SM_CYEDGE = 46;
constexpr int SM_CXSMICON = 49;
constexpr int SM_CYSMICON = 50;
constexpr int SM_CXMINIMIZED = 57;
constexpr int SM_CYMINIMIZED = 58;
constexpr int SM_CXMAXIMIZED = 61;
constexpr int SM_CYMAXIMIZED = 62;
constexpr int SM_CMONITORS = 80;

// Each number is also a position in the colour table of GetSysColor. They run from 0 to 24 without
// a gap, so a new index needs a table entry at the same place.
constexpr int COLOR_SCROLLBAR = 0;
constexpr int COLOR_BACKGROUND = 1;
constexpr int COLOR_ACTIVECAPTION = 2;
constexpr int COLOR_INACTIVECAPTION = 3;
constexpr int COLOR_MENU = 4;
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWFRAME = 6;
constexpr int COLOR_MENUTEXT = 7;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_CAPTIONTEXT = 9;
constexpr int COLOR_ACTIVEBORDER = 10;
constexpr int COLOR_INACTIVEBORDER = 11;
constexpr int COLOR_APPWORKSPACE = 12;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
// The 3D names share the number of their button counterparts, so both names give the same colour.
constexpr int COLOR_3DFACE = 15;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_3DSHADOW = 16;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
constexpr int COLOR_BTNHIGHLIGHT = 20;
constexpr int COLOR_3DHIGHLIGHT = 20;
constexpr int COLOR_3DDKSHADOW = 21;
constexpr int COLOR_3DLIGHT = 22;
constexpr int COLOR_INFOTEXT = 23;
constexpr int COLOR_INFOBK = 24;

constexpr UINT SPI_GETWORKAREA = 0x0030;

// The answer is in pixels, except for the monitor count, and 0 for an index it does not know.
int GetSystemMetrics(int index);
// 0 for an index out of range.
DWORD GetSysColor(int index);
// SPI_GETWORKAREA only; FALSE with ERROR_INVALID_PARAMETER for anything else.
BOOL SystemParametersInfoA(UINT action, UINT uparam, PVOID pparam, UINT winini);
// In milliseconds; fixed at 500.
UINT GetDoubleClickTime();
// FALSE with ERROR_INVALID_PARAMETER when point is null.
BOOL GetCursorPos(LPPOINT point);
// Clamps the position to the screen. The limit is the whole screen, not the work area, so the
// cursor can stand over the task bar.
BOOL SetCursorPos(int x, int y);
inline BOOL SystemParametersInfo(UINT a, UINT u, PVOID p, UINT w) { return SystemParametersInfoA(a, u, p, w); }

namespace platform::ui {
// The full-screen and maximized metrics, the work area and the cursor limits are computed from
// these three, so a change here moves them together.
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;
constexpr int kTaskBarHeight = 30;
}  // namespace platform::ui
