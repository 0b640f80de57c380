// The spool transport: one road for printer data to a spooler printer, an
// in-process page-data pipe or a file, under one process-wide lock; the
// page-data readers; and forwarding of the bidirectional port library.
// Every export is bound by ordinal.
#pragma once

#include "platform/records.h"

// The output-kind block given to SplOpenPrinter.
struct SplOpenOptions {
  DWORD version;  // must be 1
  DWORD kind;     // SPLKIND_*
};
static_assert(sizeof(SplOpenOptions) == 8);

constexpr DWORD SPLKIND_SPOOLER = 1;
constexpr DWORD SPLKIND_PIPE = 2;
constexpr DWORD SPLKIND_FILE = 3;
constexpr DWORD SPLKIND_FILEAPPEND = 4;

// Capacity of a page-data pipe.
constexpr DWORD kPageDataPipeSize = 0x50000;

extern "C" {
// 1-14: printers.
BOOL SplOpenPrinter(LPSTR printer_name, HANDLE* handle, PRINTER_DEFAULTSA* defaults, SplOpenOptions* options);
BOOL SplClosePrinter(HANDLE handle);
DWORD SplStartDocPrinter(HANDLE handle, DWORD level, LPBYTE doc_info);
BOOL SplEndDocPrinter(HANDLE handle);
// Ordinal 5 and ordinal 105 share this entry: start page of a printer, size of a reader.
DWORD SplStartPagePrinter(HANDLE handle);
BOOL SplEndPagePrinter(HANDLE handle);
BOOL SplWritePrinter(HANDLE handle, LPVOID data, DWORD length, LPDWORD written);
BOOL SplSetJob(HANDLE handle, DWORD job_id, DWORD level, LPBYTE job_info, DWORD command);
BOOL SplGetJob(HANDLE handle, DWORD job_id, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed);
BOOL SplSetPrinter(HANDLE handle, DWORD level, LPBYTE printer_info, DWORD command);
BOOL SplGetPrinter(HANDLE handle, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed);
DWORD SplSetPrinterData(HANDLE handle, LPSTR value_name, DWORD type, LPBYTE data, DWORD size);
DWORD SplGetPrinterData(HANDLE handle, LPSTR value_name, LPDWORD type, LPBYTE buffer, DWORD size, LPDWORD needed);
BOOL SplEnumPorts(LPSTR server_name, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned);

// 101-106: page-data readers.
BOOL SplOpenPrintingData(LPCSTR path, HANDLE* handle);
BOOL SplClosePrintingData(HANDLE handle);
BOOL SplReadPrintingData(HANDLE handle, LPVOID buffer, DWORD size, LPDWORD read);
BOOL SplSkipPrintingData(HANDLE handle, DWORD count, LPDWORD skipped);
BOOL SplDeletePrintingData(LPCSTR path);

// 201-207: the bidirectional port library, forwarded under the lock.
int SplKLInitialize();
int SplKLRelease();
int SplKLGetDeviceID(int name_kind, LPCSTR name, LPSTR buffer, LPDWORD size);
int SplKLGetAvailableChannel(int name_kind, LPCSTR name, LPVOID buffer, LPDWORD size);
int SplKLOpenChannel(int name_kind, LPCSTR name, int channel_type);
int SplKLCloseChannel(int channel);
int SplKLGetStatus(int channel, LPSTR buffer, LPDWORD size);

// 301, 302: the transport lock held across calls.
DWORD SplWaitForSingleObject();
BOOL SplReleaseMutex();
}
