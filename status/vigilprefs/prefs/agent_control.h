// The remote request agent and the job-progress service behind the
// preferences dialog's agent box: the stack's setup program switches the
// agent on or off and posts its result word back; on Windows NT progserver
// is kept installed, from the model's copy, exactly while the agent is.
#pragma once

#include <string>

#include "platform/win_types.h"

namespace vigilprefs {

// Whether the agent is installed: HKLM "software\QUARN\DAReridiv\Wardex" opens.
bool AgentInstalled();

// Starts the setup program (the model section's KLAPISetup in the stack's
// folder) with "/Act=Ch /KLP=A:NC /Ret=WM:<window>;40a /Agt=On|Off"; true
// when the process was created.
bool SwitchAgent(HWND window, const std::string& model, bool on);

// -2 no service manager, -1 no service, 0 status unknown, 1 stopped, 2 running.
int GetProgServerState();

// Install copies the model's progserver over the system folder's and starts
// it with "/IS"; remove starts the system folder's with "/R". 1 done, -1 no
// source path or system folder, -2 the source does not exist.
int SetupProgServer(const std::string& driver, const std::string& model, bool install);

// 0 when the system folder's copy is not older than the source; else
// removes the service, waits for it to go (10 s at most), copies and
// installs again: 1. -1 and -2 as SetupProgServer, -3 source unreadable.
int UpdateProgServer(const std::string& driver, const std::string& model);

}  // namespace vigilprefs
