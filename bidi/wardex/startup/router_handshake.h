// The hand-shake that brings the request router up before the agent runs and
// asks it to exit afterwards, serialised among all the router's clients of
// the machine by "KLRRDLLMUTEX".
//
// The router's program is "EXEPath" of the router's key, the whole value
// being its path, or "KLRR.EXE" in the agent's own folder when the key is
// missing. The key is writable by everyone while the service runs the
// program as LocalSystem, so on Windows NT 4.0 and later a program that
// non-administrators can write, or that lies in a folder they can write, is
// not started.
#pragma once

#include <string>

#include "common/tracekit/tracekit.h"
#include "platform/win_types.h"

namespace wardex {

inline constexpr char kRouterMutexName[] = "KLRRDLLMUTEX";
inline constexpr char kRouterUpEventName[] = "KLRREXECOMP";
inline constexpr char kRouterExitRequestName[] = "KLRREXE_ExitRequest";
inline constexpr char kRouterExitEventName[] = "KLRREXE_ExitEvent";
inline constexpr DWORD kRouterStartTimeoutMs = 60000;

// 1 when the router is up (already, or after starting it), 0 otherwise.
int StartRouter(const tracekit::TraceBinding& trace);
// Nonzero when the router's program was started.
BOOL LaunchRouter(const tracekit::TraceBinding& trace);
// Signals the exit request and the exit event; does not wait for the router.
void StopRouter();

// The program LaunchRouter would start (empty when none), and why not when it would not.
std::string RouterProgram(std::string& refusal);

}  // namespace wardex
