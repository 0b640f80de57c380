// The shell's services as the programs see them: task-bar notification icons
// in a tray shared by every process of the machine root, and help, shell
// open, beeps and sounds, which are logged and never performed.
//
// The tray is the file state/tray (one lock, fixed records): each icon keeps
// its owner window, id, icon handle value, tip (at most 63 characters) and
// callback message. An icon whose owner window is gone (destroyed, or its
// process died) is dropped whenever the tray is read or changed. A "shell"
// (uictl tray, or ClickTrayIcon) posts the callback message to the owner with
// wParam = the icon id and lParam = the mouse message.
//
// Logged calls go to this process's log (ShellCallLog) and, one line each,
// to state/shell.log: "WinHelp", "ShellExecute", "Beep" and "PlaySound" with
// their arguments and result; line breaks in arguments are written as \n.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/ui_types.h"

// The record as the callers fill it. cbSize is sizeof(NOTIFYICONDATAA) or 88,
// the size the first form of the record has in 32-bit programs.
struct NOTIFYICONDATAA {
  DWORD cbSize;
  HWND hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  HICON hIcon;
  CHAR szTip[64];
};
using PNOTIFYICONDATAA = NOTIFYICONDATAA*;
using NOTIFYICONDATA = NOTIFYICONDATAA;
constexpr DWORD kNotifyIconDataFirstSize = 88;

constexpr DWORD NIM_ADD = 0;
constexpr DWORD NIM_MODIFY = 1;
constexpr DWORD NIM_DELETE = 2;
constexpr UINT NIF_MESSAGE = 0x01;
constexpr UINT NIF_ICON = 0x02;
constexpr UINT NIF_TIP = 0x04;

// NIM_ADD fails for an owner and id already in the tray, NIM_MODIFY and
// NIM_DELETE for one that is not; the owner must be a window of this process
// (ERROR_INVALID_WINDOW_HANDLE). A tip is cut to 63 characters.
BOOL Shell_NotifyIconA(DWORD message, PNOTIFYICONDATAA data);
inline BOOL Shell_NotifyIcon(DWORD m, PNOTIFYICONDATAA d) { return Shell_NotifyIconA(m, d); }

constexpr UINT HELP_CONTEXT = 0x0001;
constexpr UINT HELP_QUIT = 0x0002;
constexpr UINT HELP_INDEX = 0x0003;
constexpr UINT HELP_CONTENTS = 0x0003;
constexpr UINT HELP_HELPONHELP = 0x0004;
constexpr UINT HELP_FINDER = 0x000B;
constexpr UINT HELP_CONTEXTMENU = 0x000A;
constexpr UINT HELP_WM_HELP = 0x000C;

// Logged; TRUE.
BOOL WinHelpA(HWND window, LPCSTR help_file, UINT command, ULONG_PTR data);
inline BOOL WinHelp(HWND w, LPCSTR f, UINT c, ULONG_PTR d) { return WinHelpA(w, f, c, d); }

// Logged, never run; answers 42 (above 32: done), or SE_ERR_FNF (2) without a file.
HINSTANCE ShellExecuteA(HWND window, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR folder, INT show);
inline HINSTANCE ShellExecute(HWND w, LPCSTR o, LPCSTR f, LPCSTR p, LPCSTR d, INT s) {
  return ShellExecuteA(w, o, f, p, d, s);
}

// Logged; TRUE.
BOOL Beep(DWORD frequency, DWORD duration_ms);

constexpr DWORD SND_SYNC = 0x00000000;
constexpr DWORD SND_ASYNC = 0x00000001;
constexpr DWORD SND_NODEFAULT = 0x00000002;
constexpr DWORD SND_MEMORY = 0x00000004;
constexpr DWORD SND_LOOP = 0x00000008;
constexpr DWORD SND_NOSTOP = 0x00000010;
constexpr DWORD SND_PURGE = 0x00000040;
constexpr DWORD SND_NOWAIT = 0x00002000;
constexpr DWORD SND_ALIAS = 0x00010000;
constexpr DWORD SND_FILENAME = 0x00020000;

// Nothing is heard. A sound file (SND_FILENAME, a Windows path in the machine
// root) "plays" for the length its wave header gives, on the platform clock:
// while it does the process's sound device is busy, so a sound with SND_NOWAIT
// or SND_NOSTOP is refused (FALSE) and another one replaces it. A missing or
// unreadable file plays the default sound (TRUE) unless SND_NODEFAULT (FALSE).
// A NULL sound, or SND_PURGE, stops the playing sound (TRUE). SND_SYNC returns
// after the sound, leaving the device free. Every call is logged with its
// outcome: "played", "default", "busy", "missing", "stopped".
BOOL PlaySoundA(LPCSTR sound, HMODULE module, DWORD flags);
inline BOOL PlaySound(LPCSTR s, HMODULE m, DWORD f) { return PlaySoundA(s, m, f); }

namespace platform::ui {

// One icon of the tray.
struct TrayIcon {
  HWND owner = nullptr;
  UINT id = 0;
  UINT flags = 0;  // NIF_ fields set so far
  UINT callback_message = 0;
  std::uint32_t icon = 0;  // the owner process's icon handle value
  std::string tip;
  DWORD process_id = 0;
};
// The icons whose owners live, in the order they were added.
std::vector<TrayIcon> ListTrayIcons();

// What a shell does on a mouse action over an icon: posts the callback
// message (id, mouse_message) to the owner, from any process. FALSE with
// ERROR_FILE_NOT_FOUND when the tray has no such icon or it has no callback
// message, else as PostMessage.
BOOL ClickTrayIcon(HWND owner, UINT id, UINT mouse_message);

struct ShellCall {
  std::string call;               // "WinHelp", "ShellExecute", "Beep", "PlaySound"
  std::vector<std::string> args;  // as written in state/shell.log
  std::string outcome;            // "done", or PlaySound's outcome
};
std::vector<ShellCall> ShellCallLog();
void ClearShellCallLog();
// True while a sound of this process plays (see PlaySoundA).
bool SoundPlaying();

// The length in milliseconds of a RIFF/WAVE file's sound (data bytes over the
// format's byte rate); false when the header does not hold a format and data
// chunk that fit the bytes given. Only the header is needed: a data chunk may
// run past the bytes given.
bool WaveLengthMs(const void* header, std::size_t size, std::uint64_t& length_ms);

}  // namespace platform::ui
