// The service manager: services are registry keys under HKLM
// "System\CurrentControlSet\Services\<name>" (a key without Type is no
// service); which ones run is a table of the machine root, written whole, so
// that no resident manager is needed. StartService runs the service's
// ImagePath as one absolute path and waits for its control dispatcher; a
// stop reaches the service's handler through its control socket. Windows NT
// and 2000 only: on 95 and 98 every call fails with ERROR_CALL_NOT_IMPLEMENTED.
#pragma once

#include "platform/win_types.h"

using SC_HANDLE = HANDLE;
using SERVICE_STATUS_HANDLE = HANDLE;

constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
constexpr DWORD SC_MANAGER_CREATE_SERVICE = 0x0002;
constexpr DWORD SC_MANAGER_ENUMERATE_SERVICE = 0x0004;
constexpr DWORD SC_MANAGER_ALL_ACCESS = 0xF003F;
constexpr DWORD SERVICE_QUERY_CONFIG = 0x0001;
constexpr DWORD SERVICE_QUERY_STATUS = 0x0004;
constexpr DWORD SERVICE_START = 0x0010;
constexpr DWORD SERVICE_STOP = 0x0020;
constexpr DWORD SERVICE_INTERROGATE = 0x0080;
constexpr DWORD SERVICE_ALL_ACCESS = 0xF01FF;
constexpr DWORD SERVICE_DELETE_ACCESS = 0x10000;  // DELETE

constexpr DWORD SERVICE_KERNEL_DRIVER = 0x01;
constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x10;
constexpr DWORD SERVICE_WIN32_SHARE_PROCESS = 0x20;
constexpr DWORD SERVICE_INTERACTIVE_PROCESS = 0x100;

constexpr DWORD SERVICE_BOOT_START = 0;
constexpr DWORD SERVICE_SYSTEM_START = 1;
constexpr DWORD SERVICE_AUTO_START = 2;
constexpr DWORD SERVICE_DEMAND_START = 3;
constexpr DWORD SERVICE_DISABLED = 4;

constexpr DWORD SERVICE_ERROR_IGNORE = 0;
constexpr DWORD SERVICE_ERROR_NORMAL = 1;
constexpr DWORD SERVICE_ERROR_SEVERE = 2;
constexpr DWORD SERVICE_ERROR_CRITICAL = 3;

constexpr DWORD SERVICE_STOPPED = 1;
constexpr DWORD SERVICE_START_PENDING = 2;
constexpr DWORD SERVICE_STOP_PENDING = 3;
constexpr DWORD SERVICE_RUNNING = 4;
constexpr DWORD SERVICE_CONTINUE_PENDING = 5;
constexpr DWORD SERVICE_PAUSE_PENDING = 6;
constexpr DWORD SERVICE_PAUSED = 7;

constexpr DWORD SERVICE_CONTROL_STOP = 1;
constexpr DWORD SERVICE_CONTROL_PAUSE = 2;
constexpr DWORD SERVICE_CONTROL_CONTINUE = 3;
constexpr DWORD SERVICE_CONTROL_INTERROGATE = 4;
constexpr DWORD SERVICE_CONTROL_SHUTDOWN = 5;

constexpr DWORD SERVICE_ACCEPT_STOP = 0x01;
constexpr DWORD SERVICE_ACCEPT_PAUSE_CONTINUE = 0x02;
constexpr DWORD SERVICE_ACCEPT_SHUTDOWN = 0x04;

constexpr DWORD ERROR_INVALID_SERVICE_CONTROL = 1052;
constexpr DWORD ERROR_SERVICE_DISABLED = 1058;
constexpr DWORD ERROR_SERVICE_CANNOT_ACCEPT_CTRL = 1061;
constexpr DWORD ERROR_FAILED_SERVICE_CONTROLLER_CONNECT = 1063;
constexpr DWORD ERROR_SERVICE_MARKED_FOR_DELETE = 1072;
constexpr DWORD ERROR_INVALID_SERVICE_ACCOUNT = 1057;

struct SERVICE_STATUS {
  DWORD dwServiceType;
  DWORD dwCurrentState;
  DWORD dwControlsAccepted;
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  DWORD dwCheckPoint;
  DWORD dwWaitHint;
};
using LPSERVICE_STATUS = SERVICE_STATUS*;

using LPSERVICE_MAIN_FUNCTIONA = void(WINAPI*)(DWORD argc, LPSTR* argv);
using LPHANDLER_FUNCTION = void(WINAPI*)(DWORD control);

struct SERVICE_TABLE_ENTRYA {
  LPSTR lpServiceName;
  LPSERVICE_MAIN_FUNCTIONA lpServiceProc;
};

// The manager's side. The machine name must be NULL or empty (this machine),
// the database NULL or "ServicesActive". Access beyond SC_MANAGER_CONNECT and
// SC_MANAGER_ENUMERATE_SERVICE is for administrators (else ERROR_ACCESS_DENIED).
// The programs of services run as LocalSystem.
SC_HANDLE OpenSCManagerA(LPCSTR machine_name, LPCSTR database_name, DWORD desired_access);
SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR service_name, DWORD desired_access);
// Writes the service's key; ERROR_SERVICE_EXISTS when it is there already.
// The dependencies, load-order group and password are accepted and not kept.
SC_HANDLE CreateServiceA(SC_HANDLE manager, LPCSTR service_name, LPCSTR display_name, DWORD desired_access,
                         DWORD service_type, DWORD start_type, DWORD error_control, LPCSTR binary_path_name,
                         LPCSTR load_order_group, LPDWORD tag_id, LPCSTR dependencies, LPCSTR service_start_name,
                         LPCSTR password);
// A stopped service's key goes at once; a running one's when it stops.
BOOL DeleteService(SC_HANDLE service);
// Runs ImagePath and waits at most 30 s for its dispatcher (ERROR_SERVICE_REQUEST_TIMEOUT).
BOOL StartServiceA(SC_HANDLE service, DWORD argc, LPCSTR* argv);
BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status);
// A service whose process died is STOPPED with ERROR_PROCESS_ABORTED as exit code.
BOOL QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status);
BOOL CloseServiceHandle(SC_HANDLE handle);

// The service's side. ERROR_FAILED_SERVICE_CONTROLLER_CONNECT in a program the
// manager did not start. Runs the service's main function on a new thread and
// every control handler on the calling thread; returns when the service has
// reported SERVICE_STOPPED and its main function has returned.
BOOL StartServiceCtrlDispatcherA(const SERVICE_TABLE_ENTRYA* service_table);
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerA(LPCSTR service_name, LPHANDLER_FUNCTION handler);
BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, LPSERVICE_STATUS status);

// Enumeration: the services of the types and states asked for, in portions.
constexpr DWORD SERVICE_DRIVER = 0x0B;
constexpr DWORD SERVICE_WIN32 = SERVICE_WIN32_OWN_PROCESS | SERVICE_WIN32_SHARE_PROCESS;
constexpr DWORD SERVICE_ACTIVE = 0x01;
constexpr DWORD SERVICE_INACTIVE = 0x02;
constexpr DWORD SERVICE_STATE_ALL = 0x03;

struct ENUM_SERVICE_STATUSA {
  LPSTR lpServiceName;
  LPSTR lpDisplayName;
  SERVICE_STATUS ServiceStatus;
};
using LPENUM_SERVICE_STATUSA = ENUM_SERVICE_STATUSA*;

// Records from *resume_handle on (0 at first) fill the buffer from its start,
// their names from its end. When not all fit: ERROR_MORE_DATA, *bytes_needed
// the bytes the rest would take, *resume_handle where the next call goes on.
// Needs SC_MANAGER_ENUMERATE_SERVICE. A key without Type is no service.
BOOL EnumServicesStatusA(SC_HANDLE manager, DWORD service_type, DWORD service_state, LPENUM_SERVICE_STATUSA services,
                         DWORD buffer_size, LPDWORD bytes_needed, LPDWORD services_returned, LPDWORD resume_handle);

namespace platform::services {

// Starts every service whose Start is SERVICE_AUTO_START (a machine's start); the number started.
int StartAutoStartServices();

}  // namespace platform::services

inline SC_HANDLE OpenSCManager(LPCSTR m, LPCSTR d, DWORD a) { return OpenSCManagerA(m, d, a); }
inline SC_HANDLE OpenService(SC_HANDLE m, LPCSTR n, DWORD a) { return OpenServiceA(m, n, a); }
inline SC_HANDLE CreateService(SC_HANDLE m, LPCSTR n, LPCSTR d, DWORD a, DWORD t, DWORD s, DWORD e, LPCSTR p, LPCSTR g,
                               LPDWORD tag, LPCSTR dep, LPCSTR user, LPCSTR password) {
  return CreateServiceA(m, n, d, a, t, s, e, p, g, tag, dep, user, password);
}
inline BOOL StartService(SC_HANDLE s, DWORD argc, LPCSTR* argv) { return StartServiceA(s, argc, argv); }
inline BOOL StartServiceCtrlDispatcher(const SERVICE_TABLE_ENTRYA* table) { return StartServiceCtrlDispatcherA(table); }
inline SERVICE_STATUS_HANDLE RegisterServiceCtrlHandler(LPCSTR n, LPHANDLER_FUNCTION h) {
  return RegisterServiceCtrlHandlerA(n, h);
}
using SERVICE_TABLE_ENTRY = SERVICE_TABLE_ENTRYA;
