// The job-control mailbox: one DWORD "Replay Control" in a printer's driver
// data that outside programs post commands into and the job-queue program takes.
// The value is (index << 16) | command; 0xFFFFFFFF is never acted on nor cleared.
#pragma once

#include "platform/win_types.h"

constexpr WORD QNI_COMMAND_NONE = 0;
constexpr WORD QNI_COMMAND_CANCEL = 1;
constexpr WORD QNI_COMMAND_RESTART = 2;
constexpr WORD QNI_COMMAND_PAUSE = 3;
constexpr WORD QNI_COMMAND_RESUME = 4;
constexpr WORD QNI_ALL_JOBS = 0xFFFF;

extern "C" {
// 0 when the value was written; 0xFFFF when the key cannot be opened or the write fails.
DWORD QNISetJobControl(LPCSTR printer_name, WORD command, WORD index);
// The stored value (0 when missing); -1 when the key cannot be opened. The value stays.
DWORD QNIisJobControlAvailable(LPCSTR printer_name);
// The stored value (0 when missing); -1 when the key cannot be opened. Afterwards
// the value is 0 unless it read 0xFFFFFFFF.
DWORD QNIReplayGetControl(LPCSTR printer_name);
}
