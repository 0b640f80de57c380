/*
 * Loads the transport library in the constructor and resolves its entries by ordinal into a table
 * parallel to kOrdinals. Each wrapper looks up its entry, casts it to the matching function type
 * and passes its arguments on unchanged. If the library or the entry is absent, the pointer is
 * null and the wrapper reports ERROR_PROC_NOT_FOUND instead of calling through it.
 */
#include "spool_io_module.h"

#include <string>

#include "platform/directories.h"
#include "platform/last_error.h"
#include "platform/modules.h"

namespace textcat {
namespace {

using OpenPrinterEntry = BOOL (*)(LPSTR, HANDLE*, PRINTER_DEFAULTSA*, SplOpenOptions*);
using ClosePrinterEntry = BOOL (*)(HANDLE);
using GetPrinterEntry = BOOL (*)(HANDLE, DWORD, LPBYTE, DWORD, LPDWORD);

}  // namespace

CSpoolIoModule::CSpoolIoModule() {
  // Loaded from the system directory by full path, never through a search path.
  char directory[MAX_PATH];
  UINT length = GetSystemDirectoryA(directory, sizeof directory);
  // A length of 0 means failure and one at or above the buffer size means truncation; module_ then
  // stays null.
  if (length == 0 || length >= sizeof directory) return;
  std::string path(directory, length);
  if (path.back() != '\\') path += '\\';
  path += "pagepipe.DLL";
  module_ = LoadLibraryA(path.c_str());
  if (!module_) return;
  for (std::size_t i = 0; i < kOrdinals.size(); ++i) entries_[i] = GetProcAddress(module_, MAKEINTRESOURCEA(kOrdinals[i]));
}

CSpoolIoModule::~CSpoolIoModule() { Release(); }

void CSpoolIoModule::Release() {
  if (module_) FreeLibrary(module_);
  module_ = nullptr;
  // Clearing the table keeps the wrappers from calling into an unloaded library after an explicit
  // Release.
  entries_.fill(nullptr);
}

FARPROC CSpoolIoModule::entry(WORD ordinal) const {
  // Ordinals have gaps, so the slot is searched for: ordinal 101 sits at index 14.
  for (std::size_t i = 0; i < kOrdinals.size(); ++i)
    if (kOrdinals[i] == ordinal) return entries_[i];
  return nullptr;
}

BOOL CSpoolIoModule::OpenPrinter(LPSTR printer_name, HANDLE* printer, PRINTER_DEFAULTSA* defaults, SplOpenOptions* options) {
  auto call = platform::EntryAs<OpenPrinterEntry>(entry(1));
  if (!call) return platform::Fail(ERROR_PROC_NOT_FOUND);
  return call(printer_name, printer, defaults, options);
}

BOOL CSpoolIoModule::ClosePrinter(HANDLE printer) {
  auto call = platform::EntryAs<ClosePrinterEntry>(entry(2));
  if (!call) return platform::Fail(ERROR_PROC_NOT_FOUND);
  return call(printer);
}

BOOL CSpoolIoModule::GetPrinter(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
  auto call = platform::EntryAs<GetPrinterEntry>(entry(11));
  if (!call) return platform::Fail(ERROR_PROC_NOT_FOUND);
  return call(printer, level, buffer, size, needed);
}

}  // namespace textcat
