/*
 * Binds the spool transport and passes each call on to it unchanged. The constructor loads the
 * library and fills the entry table; each wrapper names a position in that table and a function
 * type, and CallOrZero fetches, tests and calls the entry. No wrapper keeps state between calls:
 * handles belong to the caller, who closes them through the matching wrapper. A failed load is not
 * reported by the constructor but shows in loaded() and in the result of each wrapper.
 */
#include "bindings/spool_io_module.h"

#include "platform/errors.h"
#include "platform/last_error.h"

namespace jobkeep {

namespace {

// Positions in the binding list below.
enum Entry : std::size_t {
  // The order must match the list in the constructor, which is not sorted by ordinal throughout:
  // 13 stands before 12, so kGetPrinterData (position 11) picks ordinal 13 and kSetPrinterData
  // (position 12) picks ordinal 12. Entries that are never called still hold their positions;
  // dropping kStartPage here alone would shift all that follow it by one.
  kOpenPrinter, kClosePrinter, kStartDoc, kEndDoc, kStartPage, kEndPage, kWrite, kSetJob, kGetJob, kSetPrinter,
  kGetPrinter, kGetPrinterData, kSetPrinterData, kEnumPorts, kOpenData, kCloseData, kReadData, kSkipData, kDataSize,
  kDeleteData, kKLInitialize, kKLRelease, kKLDeviceId, kKLChannel, kKLOpen, kKLClose, kKLStatus, kWaitLock,
  kReleaseLock,
};

}  // namespace

// The result of Load is not looked at, because a failed load leaves the table empty and CallOrZero
// handles that for every wrapper. A true entry that the library lacks makes the whole load fail,
// so mark an entry true only when a wrapper calls it.
CSpoolIoModule::CSpoolIoModule() {
  // Ordinals 5, 6, 10 and 203 to 207 are bound but never called.
  library_.Load("pagepipe.DLL", {{1, true},    {2, true},    {3, true},    {4, true},    {5, false},   {6, false},
                                 {7, true},    {8, true},    {9, true},    {10, false},  {11, true},   {13, true},
                                 {12, true},   {14, true},   {101, true},  {102, true},  {103, true},  {104, true},
                                 {105, true},  {106, true},  {201, true},  {202, true},  {203, false}, {204, false},
                                 {205, false}, {206, false}, {207, false}, {301, true},  {302, true}});
}

namespace {

// Calls entry `index` of the library as `Function`, or gives 0 with
// ERROR_MOD_NOT_FOUND when the library is missing.
template <class Function, class... Args>
auto CallOrZero(const OrdinalLibrary& library, std::size_t index, Args... args) {
  // For an entry marked true in the list, null can only mean that the library is not loaded, since
  // Load refuses a library that lacks one. That is why one error code is enough here.
  auto entry = library.Entry<Function>(index);
  if (!entry) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    // The zero value of whatever the entry returns: FALSE for a BOOL, 0 for a DWORD or int.
    // decltype does not evaluate the call, so the null pointer is not used. Out parameters stay
    // untouched, so callers should set them beforehand.
    return decltype(entry(args...)){};
  }
  return entry(args...);
}

}  // namespace

// The function type is spelled out here and in the wrappers below because an entry bound by
// ordinal carries no type. The compiler cannot notice a mismatch with the library, so a changed
// signature must be changed in the template argument too.
BOOL CSpoolIoModule::SplOpenPrinter(LPSTR printer_name, HANDLE* handle, PRINTER_DEFAULTSA* defaults,
                                    SplOpenOptions* options) {
  return CallOrZero<BOOL (*)(LPSTR, HANDLE*, PRINTER_DEFAULTSA*, SplOpenOptions*)>(library_, kOpenPrinter,
                                                                                   printer_name, handle, defaults,
                                                                                   options);
}
BOOL CSpoolIoModule::SplClosePrinter(HANDLE handle) {
  return CallOrZero<BOOL (*)(HANDLE)>(library_, kClosePrinter, handle);
}
DWORD CSpoolIoModule::SplStartDocPrinter(HANDLE handle, DWORD level, LPBYTE doc_info) {
  return CallOrZero<DWORD (*)(HANDLE, DWORD, LPBYTE)>(library_, kStartDoc, handle, level, doc_info);
}
BOOL CSpoolIoModule::SplEndDocPrinter(HANDLE handle) {
  return CallOrZero<BOOL (*)(HANDLE)>(library_, kEndDoc, handle);
}
BOOL CSpoolIoModule::SplWritePrinter(HANDLE handle, LPVOID data, DWORD length, LPDWORD written) {
  return CallOrZero<BOOL (*)(HANDLE, LPVOID, DWORD, LPDWORD)>(library_, kWrite, handle, data, length, written);
}
BOOL CSpoolIoModule::SplSetJob(HANDLE handle, DWORD job_id, DWORD level, LPBYTE job_info, DWORD command) {
  return CallOrZero<BOOL (*)(HANDLE, DWORD, DWORD, LPBYTE, DWORD)>(library_, kSetJob, handle, job_id, level,
                                                                   job_info, command);
}
// CJobController::ReadSpoolerJob calls this twice: first without a buffer to learn the size
// through needed, then with a buffer of that size.
BOOL CSpoolIoModule::SplGetJob(HANDLE handle, DWORD job_id, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
  return CallOrZero<BOOL (*)(HANDLE, DWORD, DWORD, LPBYTE, DWORD, LPDWORD)>(library_, kGetJob, handle, job_id, level,
                                                                            buffer, size, needed);
}
BOOL CSpoolIoModule::SplGetPrinter(HANDLE handle, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
  return CallOrZero<BOOL (*)(HANDLE, DWORD, LPBYTE, DWORD, LPDWORD)>(library_, kGetPrinter, handle, level, buffer,
                                                                     size, needed);
}
DWORD CSpoolIoModule::SplGetPrinterData(HANDLE handle, LPSTR value_name, LPDWORD type, LPBYTE buffer, DWORD size,
                                        LPDWORD needed) {
  return CallOrZero<DWORD (*)(HANDLE, LPSTR, LPDWORD, LPBYTE, DWORD, LPDWORD)>(library_, kGetPrinterData, handle,
                                                                               value_name, type, buffer, size, needed);
}
DWORD CSpoolIoModule::SplSetPrinterData(HANDLE handle, LPSTR value_name, DWORD type, LPBYTE data, DWORD size) {
  return CallOrZero<DWORD (*)(HANDLE, LPSTR, DWORD, LPBYTE, DWORD)>(library_, kSetPrinterData, handle, value_name,
                                                                    type, data, size);
}
BOOL CSpoolIoModule::SplEnumPorts(LPSTR server_name, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                                  LPDWORD returned) {
  return CallOrZero<BOOL (*)(LPSTR, DWORD, LPBYTE, DWORD, LPDWORD, LPDWORD)>(library_, kEnumPorts, server_name, level,
                                                                             buffer, size, needed, returned);
}
BOOL CSpoolIoModule::SplOpenPrintingData(LPCSTR name, HANDLE* handle) {
  return CallOrZero<BOOL (*)(LPCSTR, HANDLE*)>(library_, kOpenData, name, handle);
}
BOOL CSpoolIoModule::SplClosePrintingData(HANDLE handle) {
  return CallOrZero<BOOL (*)(HANDLE)>(library_, kCloseData, handle);
}
BOOL CSpoolIoModule::SplReadPrintingData(HANDLE handle, LPVOID buffer, DWORD size, LPDWORD read) {
  return CallOrZero<BOOL (*)(HANDLE, LPVOID, DWORD, LPDWORD)>(library_, kReadData, handle, buffer, size, read);
}
BOOL CSpoolIoModule::SplSkipPrintingData(HANDLE handle, DWORD count, LPDWORD skipped) {
  return CallOrZero<BOOL (*)(HANDLE, DWORD, LPDWORD)>(library_, kSkipData, handle, count, skipped);
}
DWORD CSpoolIoModule::SplGetSizePrintingData(HANDLE handle) {
  return CallOrZero<DWORD (*)(HANDLE)>(library_, kDataSize, handle);
}
BOOL CSpoolIoModule::SplDeletePrintingData(LPCSTR name) {
  return CallOrZero<BOOL (*)(LPCSTR)>(library_, kDeleteData, name);
}
int CSpoolIoModule::SplKLInitialize() { return CallOrZero<int (*)()>(library_, kKLInitialize); }
int CSpoolIoModule::SplKLRelease() { return CallOrZero<int (*)()>(library_, kKLRelease); }
// Takes neither handle nor timeout, as the lock belongs to the library. A caller that gets
// WAIT_OBJECT_0 or WAIT_ABANDONED holds it and must call SplReleaseMutex, as CJobController::Pause
// does.
DWORD CSpoolIoModule::SplWaitForSingleObject() { return CallOrZero<DWORD (*)()>(library_, kWaitLock); }
BOOL CSpoolIoModule::SplReleaseMutex() { return CallOrZero<BOOL (*)()>(library_, kReleaseLock); }

}  // namespace jobkeep
