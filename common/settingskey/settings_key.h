// The per-printer settings keys under HKCU "software\QUARN\IVG3\IVGData":
// QNLTarget holds one subkey per printer, QNNTarget one per port without a
// printer name; a key is found by its `Name` value, never by its own name.
// The latest status reply (`Status`) and its hand-over state (`ComStatus`)
// live there.
#pragma once

#include <string>

#include "platform/win_types.h"

namespace status {

inline constexpr const char* kPrinterTargets = "software\\QUARN\\IVG3\\IVGData\\QNLTarget";
inline constexpr const char* kPortTargets = "software\\QUARN\\IVG3\\IVGData\\QNNTarget";
inline constexpr int kByPrinter = 0;
inline constexpr int kByPort = 1;

// `ComStatus` values.
inline constexpr DWORD kComReadFailed = 0;
inline constexpr DWORD kComNewReply = 1;
inline constexpr DWORD kComTaken = 2;
inline constexpr DWORD kComOtherModel = 3;
inline constexpr DWORD kComReadFailedReported = 4;

// 0 and the full HKCU path of the subkey whose `Name` matches (without regard
// to case); 1 none; 4 the QNLTarget or QNNTarget key is missing; 5 a bad selector.
int FindPrinterKey(LPCSTR name, int selector, std::string& path);
// The key of a (printer, port) pair: by printer name unless it is empty and a port is given.
int FindSettingsKey(LPCSTR printer, LPCSTR port, std::string& path);

// 0 stored; 1 no key for the printer; 2 the key cannot be opened or written.
int StoreStatusReply(LPCSTR printer, LPCSTR port, const BYTE* reply, DWORD length);
// Without a buffer: 1 and length = the size of `Status`. With one (length in:
// its size): 1 and length = the bytes copied. 0 (length 0) when `Status` is
// absent, empty or unreadable; -1 no key or it cannot be opened.
int ReadStatusReply(LPCSTR printer, LPCSTR port, BYTE* buffer, DWORD& length);
void StoreComStatus(LPCSTR printer, LPCSTR port, DWORD value);
// The `ComStatus` value; 2 when absent or without a key.
DWORD GetComStatus(LPCSTR printer, LPCSTR port);

}  // namespace status
