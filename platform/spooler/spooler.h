// The print spooler: printers, ports, documents and jobs, shared by every
// process of the machine root.
//
// Printers and ports are registry records of the machine (layout in
// spool_printer_store.cpp): HKEY_LOCAL_MACHINE
// "System\CurrentControlSet\Control\Print\Printers\<name>" holds a printer and
// its "PrinterDriverData" key, which GetPrinterData and SetPrinterData read and
// write, so the registry calls see the same values. Jobs live in the spool
// database and spool files of the machine root, so every process sees,
// pauses, resumes, restarts and cancels the same jobs.
// Raw documents are sent on to the printer's port by a despooler (see
// internal/despooler.h for who does it): a file or device the port is mapped
// to, the document's output file for "FILE:", or a raw TCP connection.
//
// Only the "RAW" data type exists. The pages printed of a job count the pages
// ended on the port when its writer marked pages (StartPagePrinter,
// EndPagePrinter); for a document of bare writes they count its bytes that
// reached the port, which is what a writer watches to keep a bounded amount
// of data ahead of the printer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/errors.h"
#include "platform/records.h"
#include "platform/win_types.h"

// ---- Constants ----
// The longest printer name AddPrinterA takes, in bytes of the machine's code page.
constexpr std::size_t kLongestPrinterName = 220;

constexpr DWORD PRINTER_ENUM_DEFAULT = 0x00000001;
constexpr DWORD PRINTER_ENUM_LOCAL = 0x00000002;
constexpr DWORD PRINTER_ENUM_CONNECTIONS = 0x00000004;
constexpr DWORD PRINTER_ENUM_NAME = 0x00000008;
constexpr DWORD PRINTER_ENUM_REMOTE = 0x00000010;
constexpr DWORD PRINTER_ENUM_SHARED = 0x00000020;
constexpr DWORD PRINTER_ENUM_NETWORK = 0x00000040;
constexpr DWORD PRINTER_ENUM_ICON8 = 0x00800000;

constexpr DWORD PRINTER_ATTRIBUTE_QUEUED = 0x00000001;
constexpr DWORD PRINTER_ATTRIBUTE_DIRECT = 0x00000002;
constexpr DWORD PRINTER_ATTRIBUTE_DEFAULT = 0x00000004;
constexpr DWORD PRINTER_ATTRIBUTE_SHARED = 0x00000008;
constexpr DWORD PRINTER_ATTRIBUTE_NETWORK = 0x00000010;
constexpr DWORD PRINTER_ATTRIBUTE_HIDDEN = 0x00000020;
constexpr DWORD PRINTER_ATTRIBUTE_LOCAL = 0x00000040;
constexpr DWORD PRINTER_ATTRIBUTE_ENABLE_DEVQ = 0x00000080;
constexpr DWORD PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS = 0x00000100;
constexpr DWORD PRINTER_ATTRIBUTE_WORK_OFFLINE = 0x00000400;
constexpr DWORD PRINTER_ATTRIBUTE_ENABLE_BIDI = 0x00000800;

constexpr DWORD PRINTER_STATUS_PAUSED = 0x00000001;
constexpr DWORD PRINTER_STATUS_ERROR = 0x00000002;
constexpr DWORD PRINTER_STATUS_PENDING_DELETION = 0x00000004;

constexpr DWORD PRINTER_CONTROL_PAUSE = 1;
constexpr DWORD PRINTER_CONTROL_RESUME = 2;
constexpr DWORD PRINTER_CONTROL_PURGE = 3;
constexpr DWORD PRINTER_CONTROL_SET_STATUS = 4;

constexpr DWORD PRINTER_ACCESS_ADMINISTER = 0x00000004;
constexpr DWORD PRINTER_ACCESS_USE = 0x00000008;
constexpr DWORD PRINTER_ALL_ACCESS = 0x000F000C;

constexpr DWORD JOB_CONTROL_PAUSE = 1;
constexpr DWORD JOB_CONTROL_RESUME = 2;
constexpr DWORD JOB_CONTROL_CANCEL = 3;
constexpr DWORD JOB_CONTROL_RESTART = 4;
constexpr DWORD JOB_CONTROL_DELETE = 5;

constexpr DWORD JOB_STATUS_PAUSED = 0x00000001;
constexpr DWORD JOB_STATUS_ERROR = 0x00000002;
constexpr DWORD JOB_STATUS_DELETING = 0x00000004;
constexpr DWORD JOB_STATUS_SPOOLING = 0x00000008;
constexpr DWORD JOB_STATUS_PRINTING = 0x00000010;
constexpr DWORD JOB_STATUS_OFFLINE = 0x00000020;
constexpr DWORD JOB_STATUS_PRINTED = 0x00000080;
constexpr DWORD JOB_STATUS_DELETED = 0x00000100;
constexpr DWORD JOB_STATUS_RESTART = 0x00000800;

constexpr DWORD PORT_TYPE_WRITE = 0x0001;
constexpr DWORD PORT_TYPE_READ = 0x0002;
constexpr DWORD PORT_TYPE_REDIRECTED = 0x0004;
constexpr DWORD PORT_TYPE_NET_ATTACHED = 0x0008;

// Document mode of DOC_INFO_2: the document goes straight to the port, without a spool file.
constexpr DWORD DI_CHANNEL_WRITE = 2;

// DeviceCapabilities items answered from the printer's device mode.
constexpr WORD DC_FIELDS = 1;
constexpr WORD DC_PAPERS = 2;
constexpr WORD DC_SIZE = 8;
constexpr WORD DC_EXTRA = 9;
constexpr WORD DC_BINS = 6;
constexpr WORD DC_BINNAMES = 12;
constexpr WORD DC_PAPERNAMES = 16;
constexpr WORD DC_COPIES = 18;
constexpr LONG IDOK_RESULT = 1;

// ---- Printers ----
BOOL OpenPrinterA(LPCSTR pPrinterName, HANDLE* phPrinter, const PRINTER_DEFAULTSA* pDefault);
BOOL ClosePrinter(HANDLE hPrinter);
BOOL GetPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded);
// Level 0: Command is a PRINTER_CONTROL_ value; level 1 sets the comment; level 2 the record.
BOOL SetPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command);
BOOL EnumPrintersA(DWORD Flags, LPCSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf, LPDWORD pcbNeeded,
                   LPDWORD pcReturned);
// Adds a printer from a PRINTER_INFO_2 (name, port, driver needed); an open handle or NULL.
HANDLE AddPrinterA(LPCSTR pName, DWORD Level, LPBYTE pPrinter);
BOOL DeletePrinter(HANDLE hPrinter);
DWORD GetPrinterDataA(HANDLE hPrinter, LPCSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize, LPDWORD pcbNeeded);
DWORD SetPrinterDataA(HANDLE hPrinter, LPCSTR pValueName, DWORD Type, const BYTE* pData, DWORD cbData);
BOOL EnumPortsA(LPCSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned);

// ---- Documents ----
DWORD StartDocPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo);
BOOL StartPagePrinter(HANDLE hPrinter);
BOOL EndPagePrinter(HANDLE hPrinter);
BOOL WritePrinter(HANDLE hPrinter, LPCVOID pBuf, DWORD cbBuf, LPDWORD pcWritten);
// Fails, leaving the document open (to be ended or aborted again), when the
// spool database cannot record it complete.
BOOL EndDocPrinter(HANDLE hPrinter);
// The job goes also while the spool database cannot record it: this process
// removes it once it can.
BOOL AbortPrinter(HANDLE hPrinter);

// ---- Jobs ----
// Calls that read or change jobs fail with the error of the spool database
// when it cannot be read or written (ERROR_DISK_FULL, ERROR_FILE_CORRUPT, ...),
// never as if a job were missing or the queue empty.
// Level 0 with a JOB_CONTROL_ command.
BOOL SetJobA(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD Command);
BOOL GetJobA(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf, LPDWORD pcbNeeded);
BOOL EnumJobsA(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, LPBYTE pJob, DWORD cbBuf, LPDWORD pcbNeeded,
               LPDWORD pcReturned);

// ---- Change notifications ----
// A job was added, changed (its printed count moved), written or deleted.
constexpr DWORD PRINTER_CHANGE_ADD_JOB = 0x00000100;
constexpr DWORD PRINTER_CHANGE_SET_JOB = 0x00000200;
constexpr DWORD PRINTER_CHANGE_DELETE_JOB = 0x00000400;
constexpr DWORD PRINTER_CHANGE_WRITE_JOB = 0x00000800;
constexpr DWORD PRINTER_CHANGE_JOB = 0x0000FF00;
// A handle that WaitForSingleObject finds signalled once the printed count of
// a job of the printer has moved; the filter must hold PRINTER_CHANGE_SET_JOB
// and nothing outside PRINTER_CHANGE_JOB, and no options are taken.
// INVALID_HANDLE_VALUE on failure.
HANDLE FindFirstPrinterChangeNotification(HANDLE hPrinter, DWORD fdwFilter, DWORD fdwOptions,
                                          LPVOID pPrinterNotifyOptions);
// Re-arms the handle: *pdwChange gets PRINTER_CHANGE_SET_JOB when it was
// signalled, else 0. Call it before reading the counts, so that a move after
// the read signals the handle again.
BOOL FindNextPrinterChangeNotification(HANDLE hChange, PDWORD pdwChange, LPVOID pvReserved,
                                       LPVOID* ppPrinterNotifyInfo);
BOOL FindClosePrinterChangeNotification(HANDLE hChange);

// ---- Device mode ----
// The printer's driver is not on this machine: both answer from the printer's
// default device mode ("Default DevMode"), or a plain public one when it has none.
LONG DocumentPropertiesA(HWND hWnd, HANDLE hPrinter, LPCSTR pDeviceName, LPDEVMODEA pDevModeOutput,
                         const DEVMODEA* pDevModeInput, DWORD fMode);
LONG DeviceCapabilitiesA(LPCSTR pDevice, LPCSTR pPort, WORD fwCapability, LPSTR pOutput, const DEVMODEA* pDevMode);

inline BOOL OpenPrinter(LPCSTR name, HANDLE* printer, const PRINTER_DEFAULTSA* defaults) {
  return OpenPrinterA(name, printer, defaults);
}
inline BOOL GetPrinter(HANDLE h, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
  return GetPrinterA(h, level, buffer, size, needed);
}
inline BOOL SetPrinter(HANDLE h, DWORD level, LPBYTE info, DWORD command) { return SetPrinterA(h, level, info, command); }
inline DWORD StartDocPrinter(HANDLE h, DWORD level, LPBYTE info) { return StartDocPrinterA(h, level, info); }
inline BOOL SetJob(HANDLE h, DWORD id, DWORD level, LPBYTE info, DWORD command) {
  return SetJobA(h, id, level, info, command);
}
inline BOOL GetJob(HANDLE h, DWORD id, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
  return GetJobA(h, id, level, buffer, size, needed);
}

// ---- Administration (the machine tool) ----
namespace platform {

// Adds a port or maps an existing one (see internal/port_target.h for the
// forms of mapping); a Windows error number, ERROR_SUCCESS when done.
DWORD SetSpoolerPort(const std::string& name, const std::string& mapping);
// Removes an added port or a mapping; ERROR_BUSY while a printer uses an added port.
DWORD DeleteSpoolerPort(const std::string& name);
// What the port is mapped to ("" for the default), and the host file or
// address its bytes reach, for display. A name that is no port is taken as a
// document's output file and gives its host path. False when it is neither.
bool DescribeSpoolerPort(const std::string& name, std::string& mapping, std::string& destination);
// How a job of this machine root ended once it left the queue: printed (its
// port took the last byte), or removed unprinted, with the error and the
// words that say why (cancelled, its printer removed, its writer ended before
// the document was complete). The spooler keeps it for the program that
// waits for the job, at most an hour and the newest 1000 endings.
struct JobEnding {
  bool printed = false;
  DWORD error = ERROR_SUCCESS;
  std::string reason;
  std::uint64_t bytes_printed = 0;  // bytes that had reached the port
};
// How far the port of the document that this handle writes straight to it
// (a direct printer's) got, for a watcher in another thread of the writing
// process while WritePrinter waits on the port. A port may move while the
// bytes it takes stand still: a pipe takes more only once its reader emptied a
// whole page of it. Zero before the first write; false (ERROR_INVALID_HANDLE)
// for a handle that is no printer's.
struct DirectPortProgress {
  std::uint64_t taken = 0;    // bytes the port took
  std::uint64_t waiting = 0;  // of those (or of an earlier writer's), bytes its far side has not taken yet:
                              // a pipe's unread bytes, a terminal's output queue; 0 where the port tells neither
};
bool ReadDirectPortProgress(HANDLE printer, DirectPortProgress& progress);
// Takes the ending of a job that left the queue, which drops it; false when
// none is kept (the job is still queued, or its ending was taken or dropped).
bool TakeJobEnding(DWORD job, JobEnding& ending);
// The job of the document that this process started last (StartDocPrinter),
// 0 before its first: a program whose documents a library starts finds its
// own job by it.
DWORD LastJobStartedByThisProcess();
// Waits until this process's despoolers have sent what they can (jobs held
// by a pause or an error wait); false when timeout_ms passed first.
bool WaitForDespooling(int timeout_ms);
// Waits until every whole document of the machine root has reached its port
// (those held by a pause or an error aside), including those that a process
// killed while they printed left for others to take over; false on timeout.
bool WaitForAllDespooling(int timeout_ms);
// Starts the machine root's sender of the jobs that no program holds, unless
// one runs; false, with why in words, when it cannot be started.
bool StartSpoolSender(std::string& why);
// Why this process could not start the sender the last time it needed one;
// empty when it could.
std::string SpoolSenderProblem();
// Whether the spooler service answers (the machine setting [Spooler] Running,
// "no" for stopped); while it is stopped OpenPrinter fails with
// RPC_S_SERVER_UNAVAILABLE in every process of the machine root.
bool SpoolerRunning();
bool SetSpoolerRunning(bool running);
// Lets go of every job this process owns, as if it had ended, before its
// machine root changes (tests): nothing of the old root is touched afterwards.
void DetachFromMachineRoot();

}  // namespace platform
