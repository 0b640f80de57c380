// Dialogs: the dialog manager over the modal loop, dialog-item calls, message
// boxes as real dialogs and the save dialog.
//
// A dialog is a window of the class "#32770" made from a template in the
// standard binary layout (DLGTEMPLATE and its items, text in UTF-16 converted
// to the root's ANSI code page). Controls are created by class name through
// CreateWindowEx, so a template may name any registered class. Positions are
// dialog units of the template font: MS Sans Serif 8 has base units 6 x 13,
// so x pixels = x * 6 / 4 and y pixels = y * 13 / 8.
//
// Modal dialogs, message boxes and save dialogs are announced to the
// process's responder at their first idle moment (see responder.h); nothing
// ever waits for a person.
#pragma once

#include <cstdint>
#include <span>

#include "platform/message_box.h"
#include "platform/ui/controls.h"
#include "platform/ui/ui_types.h"

using DLGPROC = INT_PTR(CALLBACK*)(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// The fixed head of a dialog template; the variable-length parts follow it in memory.
#pragma pack(push, 2)
struct DLGTEMPLATE {
  DWORD style;
  DWORD dwExtendedStyle;
  WORD cdit;
  short x;
  short y;
  short cx;
  short cy;
};
struct DLGITEMTEMPLATE {
  DWORD style;
  DWORD dwExtendedStyle;
  short x;
  short y;
  short cx;
  short cy;
  WORD id;
};
#pragma pack(pop)
static_assert(sizeof(DLGTEMPLATE) == 18);
static_assert(sizeof(DLGITEMTEMPLATE) == 18);
using LPCDLGTEMPLATEA = const DLGTEMPLATE*;
using LPCDLGTEMPLATE = const DLGTEMPLATE*;

// Dialog styles.
constexpr DWORD DS_ABSALIGN = 0x0001;
constexpr DWORD DS_SYSMODAL = 0x0002;
constexpr DWORD DS_SETFONT = 0x0040;
constexpr DWORD DS_MODALFRAME = 0x0080;
constexpr DWORD DS_NOIDLEMSG = 0x0100;
constexpr DWORD DS_SETFOREGROUND = 0x0200;
constexpr DWORD DS_3DLOOK = 0x0004;
constexpr DWORD DS_FIXEDSYS = 0x0008;
constexpr DWORD DS_CONTROL = 0x0400;
constexpr DWORD DS_CENTER = 0x0800;
constexpr DWORD DS_CENTERMOUSE = 0x1000;
constexpr DWORD DS_CONTEXTHELP = 0x2000;

// Dialog messages.
constexpr UINT DM_GETDEFID = WM_USER + 0;
constexpr UINT DM_SETDEFID = WM_USER + 1;
constexpr WORD DC_HASDEFID = 0x534B;

// The window data of a dialog: the result of its procedure and the procedure.
constexpr int DWLP_MSGRESULT = 0;
constexpr int DWLP_DLGPROC = static_cast<int>(sizeof(LRESULT));
constexpr int DWLP_USER = DWLP_DLGPROC + static_cast<int>(sizeof(DLGPROC));
constexpr int DLGWINDOWEXTRA = 48;

// The dialog class, as FindWindow names it.
constexpr const char* kDialogClassName = "#32770";

// Context help (F1 or the context-help button): WM_HELP carries a HELPINFO.
constexpr int HELPINFO_WINDOW = 0x0001;
constexpr int HELPINFO_MENUITEM = 0x0002;
struct HELPINFO {
  UINT cbSize;
  int iContextType;
  int iCtrlId;
  HANDLE hItemHandle;
  DWORD_PTR dwContextId;
  POINT MousePos;
};
using LPHELPINFO = HELPINFO*;

// Creation. The template comes from the module's RT_DIALOG resources, else
// from the program's own (a language library lacking a dialog); a template
// that does not fit its size fails creation (NULL or -1, ERROR_INVALID_DATA
// or ERROR_RESOURCE_NAME_NOT_FOUND).
HWND CreateDialogParamA(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC procedure, LPARAM init);
HWND CreateDialogIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dialog_template, HWND owner, DLGPROC procedure,
                                LPARAM init);
// Runs modally until EndDialog; the owner is disabled meanwhile. -1 when the
// dialog could not be made.
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC procedure, LPARAM init);
INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dialog_template, HWND owner, DLGPROC procedure,
                                LPARAM init);
// Ends a modal dialog with `result` once the running handler returns (a
// modeless dialog is only hidden). Called in WM_INITDIALOG the dialog is never shown.
BOOL EndDialog(HWND dialog, INT_PTR result);
// Tab and Shift+Tab move the focus among WS_TABSTOP controls, arrows within a
// group, Enter presses the default button, Escape gives IDCANCEL, F1 sends
// WM_HELP; TRUE when the message was meant for the dialog (and handled).
BOOL IsDialogMessageA(HWND dialog, LPMSG message);
LRESULT DefDlgProcA(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// Dialog items.
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed);
// 0 and *translated FALSE when the text is not a number (or overflows).
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL is_signed);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam);
// Dialog units to pixels in the dialog's font.
BOOL MapDialogRect(HWND dialog, LPRECT rect);
LONG GetDialogBaseUnits();
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);

inline HWND CreateDialogParam(HINSTANCE i, LPCSTR t, HWND o, DLGPROC p, LPARAM l) {
  return CreateDialogParamA(i, t, o, p, l);
}
inline HWND CreateDialog(HINSTANCE i, LPCSTR t, HWND o, DLGPROC p) { return CreateDialogParamA(i, t, o, p, 0); }
inline HWND CreateDialogIndirectParam(HINSTANCE i, LPCDLGTEMPLATEA t, HWND o, DLGPROC p, LPARAM l) {
  return CreateDialogIndirectParamA(i, t, o, p, l);
}
inline HWND CreateDialogIndirect(HINSTANCE i, LPCDLGTEMPLATEA t, HWND o, DLGPROC p) {
  return CreateDialogIndirectParamA(i, t, o, p, 0);
}
inline INT_PTR DialogBoxParam(HINSTANCE i, LPCSTR t, HWND o, DLGPROC p, LPARAM l) {
  return DialogBoxParamA(i, t, o, p, l);
}
inline INT_PTR DialogBox(HINSTANCE i, LPCSTR t, HWND o, DLGPROC p) { return DialogBoxParamA(i, t, o, p, 0); }
inline INT_PTR DialogBoxIndirectParam(HINSTANCE i, LPCDLGTEMPLATEA t, HWND o, DLGPROC p, LPARAM l) {
  return DialogBoxIndirectParamA(i, t, o, p, l);
}
inline INT_PTR DialogBoxIndirect(HINSTANCE i, LPCDLGTEMPLATEA t, HWND o, DLGPROC p) {
  return DialogBoxIndirectParamA(i, t, o, p, 0);
}
inline BOOL IsDialogMessage(HWND d, LPMSG m) { return IsDialogMessageA(d, m); }
inline LRESULT DefDlgProc(HWND d, UINT m, WPARAM w, LPARAM l) { return DefDlgProcA(d, m, w, l); }
inline BOOL SetDlgItemText(HWND d, int i, LPCSTR t) { return SetDlgItemTextA(d, i, t); }
inline UINT GetDlgItemText(HWND d, int i, LPSTR b, int n) { return GetDlgItemTextA(d, i, b, n); }
inline LRESULT SendDlgItemMessage(HWND d, int i, UINT m, WPARAM w, LPARAM l) {
  return SendDlgItemMessageA(d, i, m, w, l);
}

// The save dialog.
struct OPENFILENAMEA {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCSTR lpstrFilter;  // pairs of "description\0pattern\0", ended by an extra NUL
  LPSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;
  LPSTR lpstrFile;  // in: the proposed name; out: the chosen Windows path
  DWORD nMaxFile;
  LPSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCSTR lpstrInitialDir;
  LPCSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCSTR lpstrDefExt;
  LPARAM lCustData;
  void* lpfnHook;
  LPCSTR lpTemplateName;
};
using OPENFILENAME = OPENFILENAMEA;
using LPOPENFILENAMEA = OPENFILENAMEA*;
constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_EXPLORER = 0x00080000;
constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;
constexpr DWORD FNERR_INVALIDFILENAME = 0x3002;
constexpr DWORD CDERR_STRUCTSIZE = 0x0001;

// Shows a save dialog ("#32770", caption lpstrTitle or "Save As") that the
// responder answers with a Windows path or cancels; with no responder it
// cancels. For OFN_OVERWRITEPROMPT an existing file is asked about first
// with a message box ("... already exists.\nDo you want to replace it?").
// FALSE on cancel or failure; CommDlgExtendedError tells which.
BOOL GetSaveFileNameA(LPOPENFILENAMEA request);
DWORD CommDlgExtendedError();
inline BOOL GetSaveFileName(LPOPENFILENAMEA r) { return GetSaveFileNameA(r); }

namespace platform::ui {

// A dialog made from template bytes of a known size (the checked path the
// resource calls take).
HWND CreateDialogFromBytes(HINSTANCE instance, std::span<const std::uint8_t> dialog_template, HWND owner,
                           DLGPROC procedure, LPARAM init, int template_id);
INT_PTR DialogBoxFromBytes(HINSTANCE instance, std::span<const std::uint8_t> dialog_template, HWND owner,
                           DLGPROC procedure, LPARAM init, int template_id);

// The template id a dialog was made from (0 when it had none) and whether it runs modally.
int DialogTemplateId(HWND dialog);

}  // namespace platform::ui
