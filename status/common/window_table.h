// The window table: named shared memory through which the status programs and
// the status window learn which status, preferences and task-bar icon windows
// are open for which printer (or port). Two tables by key length: up to 260
// characters in "IvgMapFile_03", longer keys (up to 520) in "IvgMapFile2_03".
// Every operation holds one machine-wide mutex while it reads or writes a table.
#pragma once

#include "platform/win_types.h"

namespace status {

inline constexpr const char* kShortTableName = "IvgMapFile_03";
inline constexpr const char* kLongTableName = "IvgMapFile2_03";
inline constexpr const char* kTableMutexName = "IvgMapMutex_03";
inline constexpr int kTableRecords = 500;
inline constexpr DWORD kShortRecordSize = 274;
inline constexpr DWORD kLongRecordSize = 534;
inline constexpr size_t kShortNameField = 260;
inline constexpr size_t kLongNameField = 520;

// Slot types.
inline constexpr int kSlotPreferences = 0;
inline constexpr int kSlotDetailed = 1;
inline constexpr int kSlotSimple = 2;
inline constexpr int kSlotTray = 3;
inline constexpr int kSlotProgress = 4;  // the dispatcher's form only

// A slot holds 0 (empty), kSlotReserved (a window is being opened) or a window's 32-bit handle value.
inline constexpr DWORD kSlotReserved = 0xFFFFFFFFu;

// The dispatcher's form knows slot type 4 (the progress view's status slot).
enum class WindowTableForm { kStandard, kDispatcher };

// The table for the key (port when port_mode is 1, else the printer).
LPCSTR IvgMapName(LPCSTR printer, LPCSTR port, int port_mode);
DWORD IvgMapRecordSize(LPCSTR key);
// The table, created (end mark in record 0) or opened; none on failure.
HANDLE IvgMapCreate(LPCSTR key, LPCSTR name);

// 0: the slot was empty and now holds the value; 1: it is taken (existing is
// its window, 0 when reserved); 2: failure (no table handle). The table
// handle must stay open while the window lives.
int IvgMapRegisterWindow(LPCSTR printer, LPCSTR port, int type, DWORD value, DWORD& existing, HANDLE& table,
                         WindowTableForm form = WindowTableForm::kStandard);
// As IvgMapRegisterWindow on an open table; closes the table handle on result 2.
int IvgMapAddWindow(HANDLE table, LPCSTR key, int type, DWORD value, DWORD& existing,
                    WindowTableForm form = WindowTableForm::kStandard);
int IvgMapAddWindowLong(HANDLE table, LPCSTR key, int type, DWORD value, DWORD& existing,
                        WindowTableForm form = WindowTableForm::kStandard);

// 0 stored; -1 no table; -2 key not in the table; 1 the whole table was
// searched without the key or the end mark.
int IvgMapSetWindow(LPCSTR printer, LPCSTR port, DWORD value, int type);
int IvgMapSetWindowLong(LPCSTR printer, LPCSTR port, DWORD value, int type);

// Clears the slot; the record is freed when its other two slots are empty.
void IvgMapRemoveWindow(HANDLE table, LPCSTR printer, LPCSTR port, int type, int port_mode,
                        WindowTableForm form = WindowTableForm::kStandard);
void IvgMapClearSlot(HANDLE table, LPCSTR key, int type, WindowTableForm form = WindowTableForm::kStandard);
void IvgMapClearSlotLong(HANDLE table, LPCSTR key, int type, WindowTableForm form = WindowTableForm::kStandard);

// Puts `value` into the slot when it still holds `expected` (the dispatcher
// taking over the slot of a window that ended without clearing it): 0 done;
// 1 the slot holds something else or the key is not in the table; 2 failure.
// The key is chosen as IvgMapRegisterWindow chooses it.
int IvgMapReplaceWindow(HANDLE table, LPCSTR printer, LPCSTR port, int type, DWORD expected, DWORD value,
                        WindowTableForm form = WindowTableForm::kStandard);

// Send WM_CLOSE, synchronously, to every registered window (preferences,
// status, tray of each record), or to those of records named printer or port.
void IvgMapCloseAll();
void IvgMapClosePrinter(LPCSTR printer, LPCSTR port);

}  // namespace status
