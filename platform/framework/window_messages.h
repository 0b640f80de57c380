// Message numbers and records the framework routes that the window system
// does not define, and the framework's own messages and ids (standard
// values throughout).
#pragma once

#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/menus.h"
#include "platform/ui/user.h"

constexpr UINT WM_SYSCOLORCHANGE = 0x0015;

namespace framework {
// Icon messages, under the framework's own names so that this header stays
// apart from the icon calls' header.
constexpr UINT kQueryDragIconMessage = 0x0037;
constexpr UINT kSetIconMessage = 0x0080;
}  // namespace framework

// The framework's own messages (in the range it keeps for itself).
constexpr UINT WM_SIZEPARENT = 0x0361;
constexpr UINT WM_SETMESSAGESTRING = 0x0362;
constexpr UINT WM_IDLEUPDATECMDUI = 0x0363;
constexpr UINT WM_INITIALUPDATE = 0x0364;
constexpr UINT WM_KICKIDLE = 0x036A;
// Notifications a parent reflects back to the child that sent them arrive
// at the child as WM_REFLECT_BASE + the message.
constexpr UINT WM_REFLECT_BASE = 0xBC00;

// The framework's standard command and control ids.
constexpr UINT ID_HELP = 0xE146;        // 57670
constexpr UINT ID_FILE_PRINT = 0xE107;  // 57607
constexpr UINT ID_EDIT_UNDO = 0xE12B;   // 57643
constexpr UINT AFX_IDW_PANE_FIRST = 0xE900;
constexpr UINT AFX_IDW_PANE_LAST = 0xE9FF;
constexpr UINT AFX_IDW_TOOLBAR = 0xE800;
constexpr UINT AFX_IDW_STATUS_BAR = 0xE801;
constexpr UINT AFX_IDW_DOCKBAR_TOP = 0xE81B;
constexpr UINT AFX_IDW_DOCKBAR_LEFT = 0xE81C;
constexpr UINT AFX_IDW_DOCKBAR_RIGHT = 0xE81D;
constexpr UINT AFX_IDW_DOCKBAR_BOTTOM = 0xE81E;
constexpr UINT AFX_IDW_DOCKBAR_FLOAT = 0xE81F;
constexpr UINT AFX_IDS_IDLEMESSAGE = 0xE001;
