// The rich edit control "RICHEDIT": the class exists while the module
// "RichEd32.Dll" is loaded (its attach registers the class, its detach
// destroys the windows and unregisters it). It keeps plain text with one
// character format, a background colour, a selection (which can be kept
// hidden even while the control has the focus) and the vertical
// scroll information of a multi-line text.
#pragma once

#include "platform/ui/controls.h"

constexpr const char* RICHEDIT_CLASS10A = "RICHEDIT";

constexpr UINT EM_EXGETSEL = WM_USER + 52;
constexpr UINT EM_EXSETSEL = WM_USER + 55;
constexpr UINT EM_GETCHARFORMAT = WM_USER + 58;
constexpr UINT EM_HIDESELECTION = WM_USER + 63;  // wparam TRUE hides the selection, FALSE shows it
constexpr UINT EM_SETBKGNDCOLOR = WM_USER + 67;
constexpr UINT EM_SETCHARFORMAT = WM_USER + 68;

constexpr WPARAM SCF_DEFAULT = 0x0000;
constexpr WPARAM SCF_SELECTION = 0x0001;
constexpr WPARAM SCF_ALL = 0x0004;

constexpr DWORD CFM_BOLD = 0x00000001;
constexpr DWORD CFM_ITALIC = 0x00000002;
constexpr DWORD CFM_UNDERLINE = 0x00000004;
constexpr DWORD CFM_STRIKEOUT = 0x00000008;
constexpr DWORD CFM_SIZE = 0x80000000;
constexpr DWORD CFM_COLOR = 0x40000000;
constexpr DWORD CFM_FACE = 0x20000000;
constexpr DWORD CFM_OFFSET = 0x10000000;
constexpr DWORD CFM_CHARSET = 0x08000000;
constexpr DWORD CFE_BOLD = 0x0001;
constexpr DWORD CFE_ITALIC = 0x0002;
constexpr DWORD CFE_UNDERLINE = 0x0004;
constexpr DWORD CFE_STRIKEOUT = 0x0008;
constexpr DWORD CFE_AUTOCOLOR = 0x40000000;

struct CHARFORMATA {
  UINT cbSize;
  DWORD dwMask;
  DWORD dwEffects;
  LONG yHeight;  // twips
  LONG yOffset;
  COLORREF crTextColor;
  BYTE bCharSet;
  BYTE bPitchAndFamily;
  char szFaceName[LF_FACESIZE];
};
using CHARFORMAT = CHARFORMATA;

struct CHARRANGE {
  LONG cpMin;
  LONG cpMax;  // -1: to the end
};

namespace platform::ui {
// The rich edit window procedure; the module registers it under its own instance.
LRESULT CALLBACK RichEditProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
}  // namespace platform::ui
