// What the monitor library stand-in answers and does: each entry's result
// from state/monswap.ini ("Entry=number" lines, 0 when missing), each call
// appended to state/monswap.log, and the language monitor's registration.
#pragma once

#include <string>

namespace monswap {

// The result scripted for the entry.
int ScriptedResult(const std::string& entry);

// Appends "Entry(arguments) = result" to the log.
void LogCall(const std::string& entry, const std::string& arguments, int result);

// Registers the monitor under the spooler's Monitors key with its library.
void RegisterMonitor(const char* monitor, const char* library);

int ReplaceMonitor(const char* monitor, const char* library, const char* environment);
int ReplaceMonitorW2K(const char* monitor, const char* library);
int RestoreMonitorW2K(const char* monitor, const char* library);
int ReplacePortMonitor(const char* port_monitor, const char* library);
int RestorePortMonitor(const char* port_monitor, const char* library);
int GetPrtDrvMaxSize();

}  // namespace monswap
