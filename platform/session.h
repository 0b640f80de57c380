// The machine user's session: processes that outlive a log-off, the log-off
// itself, and the programs the machine starts when it starts.
#pragma once

#include "platform/win_types.h"

constexpr DWORD RSP_SIMPLE_SERVICE = 1;
constexpr DWORD RSP_UNREGISTER_SERVICE = 0;

// Windows 95 and 98 (found through KERNEL32.DLL): type 1 marks the process
// (0: the caller) as a service process, which a log-off leaves running; type
// 0 takes the mark away. 1 on success, 0 for a process that is not ours.
DWORD RegisterServiceProcess(DWORD process_id, DWORD type);

namespace platform {

// Ends every process of this machine root that runs as the machine user and
// is not marked as a service process (the caller excepted); the number ended.
int LogOffMachineUser();
// Ends at once every process the machine started in this root, of every
// account, services and service processes included (the caller excepted), as
// cutting the machine's power would; the number ended.
int PowerOffMachine();
// Fault injection for tests: while set, the whole process stops (SIGSTOP)
// each time a power-off or a log-off has judged a program the machine's and
// before it ends it, so that a test can change what the program's id names.
void StopBeforeEndingPrograms(bool stop);
// Starts every program of HKLM "Software\Microsoft\Windows\CurrentVersion\RunServices"
// (Windows 95 and 98); the number started.
int StartRunServicesPrograms();

}  // namespace platform
