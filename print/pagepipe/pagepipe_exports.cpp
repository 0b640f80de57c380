// Exports of the spool transport. Every locked export waits for the transport
// lock, runs its one operation, and returns with that operation's last error.
#include <new>

#include "data_readers.h"
#include "klapi_binding.h"
#include "live_handles.h"
#include "pagepipe.h"
#include "platform/exports.h"
#include "platform/file_system.h"
#include "platform/last_error.h"
#include "platform/spooler/spooler.h"
#include "platform/sync.h"
#include "printers.h"
#include "transport_lock.h"

using namespace pagepipe;

namespace {

// Runs one operation on a live printer under the lock; `failure` when the handle is not live.
template <class Result, class Operation>
Result with_printer(HANDLE handle, Result failure, Operation operation) {
  // Lookup and operation share one lock scope. SplClosePrinter forgets a printer under the same
  // lock, so the object cannot be closed between the two steps.
  LockedScope locked;
  CSplPrinter* printer = LivePrinter(handle);
  if (!printer) return failure;
  return operation(*printer);
}

// Waits until a pipe writer that took nothing can make progress. The event is
// reset before the state is tested again, so a read that frees space between
// the test and the wait still wakes the writer.
void wait_for_consumer(CSplPrinter& printer) {
  HANDLE event = Transport().data_consumed;
  while (true) {
    if (event) ResetEvent(event);
    if (printer.CanProceed()) return;
    // With no event, or after a failed wait, control goes back to the write loop, which simply
    // tries again.
    if (!event || WaitForSingleObject(event, INFINITE) != WAIT_OBJECT_0) return;
  }
}

// The forwarders answer 1 when the port library or the entry is missing.
template <class Entry, class... Args>
int forward(Entry entry_of, Args... args) {
  LockedScope locked;
  const KlapiBinding& klapi = Klapi();
  // The caller passes a selector instead of the entry itself, so the field is read under the lock
  // and after Klapi has filled the table.
  auto entry = entry_of(klapi);
  if (!entry) return 1;
  return entry(args...);
}

}  // namespace

extern "C" {

BOOL SplOpenPrinter(LPSTR printer_name, HANDLE* handle, PRINTER_DEFAULTSA* defaults, SplOpenOptions* options) {
  if (!handle) return platform::Fail(ERROR_INVALID_PARAMETER);
  DWORD kind = SPLKIND_SPOOLER;
  // Without an options block the printer is a spooler printer. A given block must carry version 1
  // and a kind from 1 to 4.
  if (options) {
    if (options->version != 1 || options->kind < SPLKIND_SPOOLER || options->kind > SPLKIND_FILEAPPEND)
      return platform::Fail(ERROR_INVALID_PARAMETER);
    kind = options->kind;
  }
  CSplPrinter* printer = nullptr;
  switch (kind) {
    case SPLKIND_SPOOLER: printer = new (std::nothrow) CSplSpoolerPrinter(); break;
    case SPLKIND_PIPE: printer = new (std::nothrow) CSplPipeWriter(); break;
    // Both file kinds land here. The writer keeps the kind and uses it in StartDoc to choose
    // between emptying an existing file and appending to it.
    default: printer = new (std::nothrow) CSplFileWriter(kind); break;
  }
  if (!printer) return platform::Fail(ERROR_NOT_ENOUGH_MEMORY);
  BOOL opened;
  {
    LockedScope locked;
    opened = printer->Open(printer_name, defaults);
  }
  if (!opened) {
    // Deleting the printer can change the last error, so the one set by Open is kept for the
    // caller.
    platform::PreserveLastError keep;
    delete printer;
    return FALSE;
  }
  // The handle is the object's address, and it becomes valid only now, after a successful open. A
  // failed open never enters the live set.
  RememberPrinter(printer);
  *handle = printer;
  return TRUE;
}

BOOL SplClosePrinter(HANDLE handle) {
  CSplPrinter* printer;
  BOOL result;
  {
    // Closing and forgetting happen in one lock scope, so a later call with this handle is
    // refused. The handle is gone even when Close fails; the result only reports that failure. The
    // object itself is deleted after the lock is released.
    LockedScope locked;
    printer = LivePrinter(handle);
    if (!printer) return FALSE;
    result = printer->Close();
    ForgetPrinter(printer);
  }
  platform::PreserveLastError keep;
  delete printer;
  return result;
}

DWORD SplStartDocPrinter(HANDLE handle, DWORD level, LPBYTE doc_info) {
  return with_printer<DWORD>(handle, 0, [&](CSplPrinter& p) { return p.StartDoc(level, doc_info); });
}

BOOL SplEndDocPrinter(HANDLE handle) {
  return with_printer<BOOL>(handle, FALSE, [](CSplPrinter& p) { return p.EndDoc(); });
}

DWORD SplStartPagePrinter(HANDLE handle) {
  // One entry for two ordinals: start page of a printer, remaining size of a reader.
  LockedScope locked;
  // The two live sets are searched in turn. A result of 0 can mean a StartPage that returned
  // FALSE, a reader with nothing left, or a handle found in neither set.
  if (CSplPrinter* printer = LivePrinter(handle)) return static_cast<DWORD>(printer->StartPage());
  if (CSplDataReader* reader = LiveReader(handle)) return reader->Size();
  return 0;
}

BOOL SplEndPagePrinter(HANDLE handle) {
  return with_printer<BOOL>(handle, FALSE, [](CSplPrinter& p) { return p.EndPage(); });
}

// Repeats the write until the whole length is taken or an attempt fails, adding each part to
// *written. For example, 400000 bytes sent to an empty pipe with no reader active: the first
// attempt takes 327680, the second takes 0 of the remaining 72320, and the call then waits until
// the reader consumes something.
BOOL SplWritePrinter(HANDLE handle, LPVOID data, DWORD length, LPDWORD written) {
  if (!written || (!data && length)) return platform::Fail(ERROR_INVALID_PARAMETER);
  *written = 0;
  const BYTE* next = static_cast<const BYTE*>(data);
  DWORD remaining = length;
  bool stalled = false;
  while (true) {
    DWORD taken = 0;
    BOOL ok;
    DWORD error;
    CSplPrinter* printer;
    {
      // Locked for each attempt and not for the whole loop, because skipping and closing on the
      // reader's side need the same lock to free space or end the pipe. The handle is looked up
      // again on each pass, so closing the printer between attempts ends the loop with FALSE, and
      // *written keeps the bytes taken so far.
      LockedScope locked;
      printer = LivePrinter(handle);
      if (!printer) return FALSE;
      ok = printer->Write(next, remaining, &taken);
      // Captured before the scope ends, since releasing the lock may change the last error.
      error = GetLastError();
    }
    *written += taken;
    // A length of 0 also ends here, after one call to Write.
    if (!ok || *written == length) {
      SetLastError(error);
      return ok;
    }
    next += taken;
    remaining -= taken;
    if (printer->kind() == SPLKIND_PIPE) {
      // A partly taken pipe write loops at once. Only an attempt that took nothing, meaning the
      // ring was full, waits, and it does so outside the lock.
      if (taken == 0) wait_for_consumer(*printer);
    } else if (taken == 0) {
      // A spooler or file write is retried at once; a second one that takes nothing fails.
      if (stalled) {
        SetLastError(error != ERROR_SUCCESS ? error : ERROR_WRITE_FAULT);
        return FALSE;
      }
      stalled = true;
    } else {
      // Progress clears the mark, so only two empty attempts in a row count as a failure.
      stalled = false;
    }
  }
}

BOOL SplSetJob(HANDLE handle, DWORD job_id, DWORD level, LPBYTE job_info, DWORD command) {
  return with_printer<BOOL>(handle, FALSE, [&](CSplPrinter& p) { return p.SetJob(job_id, level, job_info, command); });
}

BOOL SplGetJob(HANDLE handle, DWORD job_id, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
  return with_printer<BOOL>(handle, FALSE, [&](CSplPrinter& p) { return p.GetJob(job_id, level, buffer, size, needed); });
}

BOOL SplSetPrinter(HANDLE handle, DWORD level, LPBYTE printer_info, DWORD command) {
  return with_printer<BOOL>(handle, FALSE, [&](CSplPrinter& p) { return p.SetPrinter(level, printer_info, command); });
}

BOOL SplGetPrinter(HANDLE handle, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
  return with_printer<BOOL>(handle, FALSE, [&](CSplPrinter& p) { return p.GetPrinter(level, buffer, size, needed); });
}

DWORD SplSetPrinterData(HANDLE handle, LPSTR value_name, DWORD type, LPBYTE data, DWORD size) {
  // The printer data calls return an error code and not a BOOL. A FALSE for a dead handle would
  // read as ERROR_SUCCESS.
  return with_printer<DWORD>(handle, ERROR_INVALID_HANDLE,
                             [&](CSplPrinter& p) { return p.SetPrinterData(value_name, type, data, size); });
}

DWORD SplGetPrinterData(HANDLE handle, LPSTR value_name, LPDWORD type, LPBYTE buffer, DWORD size, LPDWORD needed) {
  return with_printer<DWORD>(handle, ERROR_INVALID_HANDLE,
                             [&](CSplPrinter& p) { return p.GetPrinterData(value_name, type, buffer, size, needed); });
}

BOOL SplEnumPorts(LPSTR server_name, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned) {
  LockedScope locked;
  return EnumPortsA(server_name, level, buffer, size, needed, returned);
}

BOOL SplOpenPrintingData(LPCSTR path, HANDLE* handle) {
  if (!path || !handle) return platform::Fail(ERROR_INVALID_PARAMETER);
  LockedScope locked;
  CSplDataReader* reader = nullptr;
  // A file at the path takes precedence over a pipe of the same name.
  if (PageDataFileExists(path)) {
    reader = new (std::nothrow) CSplFileReader();
  } else {
    SplPipeEnd probe;
    // Tests that the pipe exists and has no reader yet; a failure of either kind is reported as
    // ERROR_FILE_NOT_FOUND. The probe detaches at once because the reader side has room for one
    // holder, and a second attach would meet ERROR_SHARING_VIOLATION.
    if (!probe.Attach(SharedNameOf(path), kSideReader)) return platform::Fail(ERROR_FILE_NOT_FOUND);
    probe.Detach();
    reader = new (std::nothrow) CSplPipeReader();
  }
  if (!reader) return platform::Fail(ERROR_NOT_ENOUGH_MEMORY);
  if (!reader->Open(path)) {
    platform::PreserveLastError keep;
    delete reader;
    return FALSE;
  }
  RememberReader(reader);
  *handle = reader;
  return TRUE;
}

BOOL SplClosePrintingData(HANDLE handle) {
  CSplDataReader* reader;
  BOOL result;
  {
    LockedScope locked;
    reader = LiveReader(handle);
    if (!reader) return FALSE;
    result = reader->Close();
    ForgetReader(reader);
  }
  platform::PreserveLastError keep;
  // A writer may be asleep in wait_for_consumer with no timeout, so closing has to wake it to test
  // the pipe again. The preserved last error covers both this signal and the delete.
  SignalDataConsumed();
  delete reader;
  return result;
}

BOOL SplReadPrintingData(HANDLE handle, LPVOID buffer, DWORD size, LPDWORD read) {
  if (!read || (!buffer && size)) return platform::Fail(ERROR_INVALID_PARAMETER);
  *read = 0;
  CSplDataReader* reader = LiveReader(handle);
  if (!reader) return FALSE;
  BOOL result = reader->Read(buffer, size, read);
  // Sent even when nothing was read; a writer woken for no reason tests the pipe and waits again.
  SignalDataConsumed();
  return result;
}

BOOL SplSkipPrintingData(HANDLE handle, DWORD count, LPDWORD skipped) {
  if (!skipped) return platform::Fail(ERROR_INVALID_PARAMETER);
  *skipped = 0;
  BOOL result;
  {
    LockedScope locked;
    CSplDataReader* reader = LiveReader(handle);
    if (!reader) return FALSE;
    result = reader->Skip(count, skipped);
  }
  // Skipping frees ring space just as reading does. The signal comes after the lock is released,
  // so the woken writer can take it for its next attempt.
  SignalDataConsumed();
  return result;
}

BOOL SplDeletePrintingData(LPCSTR path) {
  if (!path) return platform::Fail(ERROR_INVALID_PARAMETER);
  // Page data nobody will read: a pipe of the name whose writer has gone and
  // that no reader holds ends too. A pipe still being written is left alone.
  SplPipeEnd::EndOrphanedPipe(SharedNameOf(path));
  // A path without a file counts as deleted.
  if (!PageDataFileExists(path)) return TRUE;
  if (DeleteFileA(path)) return TRUE;
  // The file may have vanished between the check and the delete, so a failed delete still succeeds
  // if nothing is left at the path.
  return PageDataFileExists(path) ? FALSE : TRUE;
}

int SplKLInitialize() {
  return forward([](const KlapiBinding& k) { return k.initialize; });
}
int SplKLRelease() {
  return forward([](const KlapiBinding& k) { return k.release; });
}
int SplKLGetDeviceID(int name_kind, LPCSTR name, LPSTR buffer, LPDWORD size) {
  return forward([](const KlapiBinding& k) { return k.get_device_id; }, name_kind, name, buffer, size);
}
int SplKLGetAvailableChannel(int name_kind, LPCSTR name, LPVOID buffer, LPDWORD size) {
  return forward([](const KlapiBinding& k) { return k.get_available_channel; }, name_kind, name, buffer, size);
}
int SplKLOpenChannel(int name_kind, LPCSTR name, int channel_type) {
  return forward([](const KlapiBinding& k) { return k.open_channel; }, name_kind, name, channel_type);
}
int SplKLCloseChannel(int channel) {
  return forward([](const KlapiBinding& k) { return k.close_channel; }, channel);
}
int SplKLGetStatus(int channel, LPSTR buffer, LPDWORD size) {
  return forward([](const KlapiBinding& k) { return k.get_status; }, channel, buffer, size);
}

// On success the calling thread owns the mutex when this returns and must give it back with
// SplReleaseMutex, once for each successful wait. The wait has no timeout, and its result is
// passed on unchanged.
DWORD SplWaitForSingleObject() {
  HANDLE lock = Transport().lock;
  if (!lock) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return WaitForSingleObject(lock, INFINITE);
}

// Must run on the thread that took the lock, because ReleaseMutex fails for a thread that does not
// own the mutex.
BOOL SplReleaseMutex() {
  HANDLE lock = Transport().lock;
  if (!lock) {
    SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  return ReleaseMutex(lock);
}

}  // extern "C"

namespace {

BOOL LibraryMain(HINSTANCE, DWORD reason, LPVOID) {
  // The lock and the port library are set up at load, ahead of the first export call, and taken
  // down at unload. Thread notifications are ignored.
  if (reason == DLL_PROCESS_ATTACH) {
    Transport();
    Klapi();
  } else if (reason == DLL_PROCESS_DETACH) {
    CloseTransport();
    ReleaseKlapi();
  }
  return TRUE;
}

}  // namespace

PLATFORM_DLL_MAIN(LibraryMain)

PLATFORM_EXPORT_TABLE(
    PLATFORM_EXPORT(1, SplOpenPrinter), PLATFORM_EXPORT(2, SplClosePrinter), PLATFORM_EXPORT(3, SplStartDocPrinter),
    PLATFORM_EXPORT(4, SplEndDocPrinter), PLATFORM_EXPORT(5, SplStartPagePrinter), PLATFORM_EXPORT(6, SplEndPagePrinter),
    PLATFORM_EXPORT(7, SplWritePrinter), PLATFORM_EXPORT(8, SplSetJob), PLATFORM_EXPORT(9, SplGetJob),
    PLATFORM_EXPORT(10, SplSetPrinter), PLATFORM_EXPORT(11, SplGetPrinter), PLATFORM_EXPORT(12, SplSetPrinterData),
    PLATFORM_EXPORT(13, SplGetPrinterData), PLATFORM_EXPORT(14, SplEnumPorts),
    PLATFORM_EXPORT(101, SplOpenPrintingData), PLATFORM_EXPORT(102, SplClosePrintingData),
    PLATFORM_EXPORT(103, SplReadPrintingData), PLATFORM_EXPORT(104, SplSkipPrintingData),
    PLATFORM_EXPORT_NAMED(105, "SplGetSizePrintingData", SplStartPagePrinter),
    PLATFORM_EXPORT(106, SplDeletePrintingData), PLATFORM_EXPORT(201, SplKLInitialize),
    PLATFORM_EXPORT(202, SplKLRelease), PLATFORM_EXPORT(203, SplKLGetDeviceID),
    PLATFORM_EXPORT(204, SplKLGetAvailableChannel), PLATFORM_EXPORT(205, SplKLOpenChannel),
    PLATFORM_EXPORT(206, SplKLCloseChannel), PLATFORM_EXPORT(207, SplKLGetStatus),
    PLATFORM_EXPORT(301, SplWaitForSingleObject), PLATFORM_EXPORT(302, SplReleaseMutex));
