// Processes: start a program with a command line, wait for it, read its exit
// code, end it. The command line reaches the child unchanged: the child's
// GetCommandLine returns exactly the string given to CreateProcess or WinExec
// (the child's argv is that string split by the usual rules, with the host
// path of the program first). No shell is ever involved.
//
// The program is found by ResolveProgramPath; a program created suspended has
// not run any of its code until its first thread is resumed. Exit codes pass
// through the host's 8-bit exit status; a child ended by a signal reports
// 128 + the signal number, one ended by TerminateProcess the code given there.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/handle_table.h"
#include "platform/records.h"

struct STARTUPINFOA {
  DWORD cb;
  LPSTR lpReserved;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};
using STARTUPINFO = STARTUPINFOA;
using LPSTARTUPINFOA = STARTUPINFOA*;
using LPSTARTUPINFO = STARTUPINFOA*;

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

constexpr DWORD DEBUG_PROCESS = 0x00000001;
constexpr DWORD DETACHED_PROCESS = 0x00000008;
constexpr DWORD CREATE_NEW_CONSOLE = 0x00000010;
constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020;
constexpr DWORD IDLE_PRIORITY_CLASS = 0x00000040;
constexpr DWORD HIGH_PRIORITY_CLASS = 0x00000080;
constexpr DWORD REALTIME_PRIORITY_CLASS = 0x00000100;
constexpr DWORD BELOW_NORMAL_PRIORITY_CLASS = 0x00004000;
constexpr DWORD ABOVE_NORMAL_PRIORITY_CLASS = 0x00008000;
constexpr DWORD CREATE_NEW_PROCESS_GROUP = 0x00000200;
constexpr DWORD CREATE_NO_WINDOW = 0x08000000;
constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;

// A program name ending in ".bat" or ".cmd" (the application name, else the
// first word of the command line) is a batch file: the system program
// "batchrun" runs it (batch_script.h), with the batch file's full Windows
// path as its one argument; ERROR_FILE_NOT_FOUND when either is missing.
// IDLE_PRIORITY_CLASS starts the child at the host's lowest priority (nice
// 19). Creation flags other than CREATE_SUSPENDED and the priority classes, the security attributes,
// handle inheritance and the start-up record are accepted and have no effect
// here. environment is a block of "NAME=value" strings ending with an empty
// one, or NULL for this process's environment. current_directory is a Windows
// path (relative ones start at this process's current directory) or a host
// absolute path; ERROR_DIRECTORY when it is not a folder. The child starts in
// it, or in this process's current directory when it is NULL: that Windows
// path is the child's CurrentWindowsDirectory (path_mapping.h).
BOOL CreateProcessA(LPCSTR application_name, LPSTR command_line, LPSECURITY_ATTRIBUTES process_security,
                    LPSECURITY_ATTRIBUTES thread_security, BOOL inherit_handles, DWORD creation_flags,
                    LPVOID environment, LPCSTR current_directory, LPSTARTUPINFOA startup_info,
                    LPPROCESS_INFORMATION process_information);
// Above 31 when started; else 0, ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND or ERROR_BAD_FORMAT.
UINT WinExec(LPCSTR command_line, UINT show_command);
LPSTR GetCommandLineA();
// STILL_ACTIVE while the process runs.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exit_code);
BOOL TerminateProcess(HANDLE process, UINT exit_code);
[[noreturn]] void ExitProcess(UINT exit_code);
DWORD GetCurrentProcessId();
// A pseudo handle that always means the calling process.
HANDLE GetCurrentProcess();
// The priority class of the calling process (GetCurrentProcess) or of a child
// it created. IDLE_PRIORITY_CLASS lowers the process to nice 19; the other
// classes are recorded and reported but raise nothing, since the host lets no
// process raise its priority. Only a process's own threads at the time of the
// call, or a child's first thread, are lowered. ERROR_INVALID_PARAMETER for an
// unknown class, ERROR_INVALID_HANDLE for another handle.
BOOL SetPriorityClass(HANDLE process, DWORD priority_class);
// 0 with ERROR_INVALID_HANDLE for a handle that is not a process.
DWORD GetPriorityClass(HANDLE process);

inline BOOL CreateProcess(LPCSTR a, LPSTR c, LPSECURITY_ATTRIBUTES ps, LPSECURITY_ATTRIBUTES ts, BOOL i, DWORD f,
                          LPVOID e, LPCSTR d, LPSTARTUPINFOA s, LPPROCESS_INFORMATION p) {
  return CreateProcessA(a, c, ps, ts, i, f, e, d, s, p);
}
inline LPSTR GetCommandLine() { return GetCommandLineA(); }

namespace platform {

// The host file of a program. A host absolute path is used as it is. A full
// Windows path ("C:\TOOLS\x.exe") is first looked for where the path mapping
// puts it in the machine root. Otherwise, or when it is not there, the last
// component of the name (after any "\", "/" or ":") is looked up without
// regard to case in the system folder and then in the folder of the calling
// program. Everywhere the name matches with or without a ".exe" ending
// (programs here have none). Nothing when no executable file matches.
std::optional<std::filesystem::path> ResolveProgramPath(std::string_view program);

// Splits a command line into arguments by the rules of the original C run
// time (quotes group, backslashes escape only before a quote, "" inside
// quotes is a quote); the first argument is taken up to the next quote or
// blank without escapes.
std::vector<std::string> SplitCommandLine(std::string_view command_line);
// Quotes one argument so that SplitCommandLine gives it back unchanged (the
// first argument of a line must not contain a quote).
std::string QuoteCommandLineArgument(std::string_view argument);

}  // namespace platform
