// Exports of the string catalogue, bound by ordinal.
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

#include "catalog.h"
#include "platform/exports.h"
#include "spool_io_module.h"
#include "textcat.h"

namespace {

// Live catalogues: a handle that is not one of them is refused, never followed.
std::mutex g_lock;
// Built on the first call. The set has no lock of its own, so g_lock must be held for as long as
// the reference is used.
std::unordered_set<textcat::CFlnCatalog*>& live_catalogues() {
  static std::unordered_set<textcat::CFlnCatalog*> set;
  return set;
}

// The handle serves only as a key to compare here. Null is never inserted, so a null handle comes
// back as nullptr just as a deleted one does.
textcat::CFlnCatalog* find_catalogue(FLNHANDLE handle) {
  std::lock_guard guard(g_lock);
  auto* catalogue = static_cast<textcat::CFlnCatalog*>(handle);
  return live_catalogues().count(catalogue) ? catalogue : nullptr;
}

// The driver name of a printer, asked of the spooler through the spool transport.
bool driver_of_printer(const char* printer_name, std::string& driver) {
  textcat::CSpoolIoModule spool;
  if (!spool.module()) return false;
  HANDLE printer = nullptr;
  if (!spool.OpenPrinter(const_cast<LPSTR>(printer_name), &printer, nullptr, nullptr)) return false;
  bool found = false;
  DWORD needed = 0;
  // Asked without a buffer to learn the size. The result is not tested: needed starts at 0, and a
  // size below the fixed record is refused next.
  spool.GetPrinter(printer, 2, nullptr, 0, &needed);
  if (needed >= sizeof(PRINTER_INFO_2A)) {
    std::vector<BYTE> buffer(needed);
    if (spool.GetPrinter(printer, 2, buffer.data(), needed, &needed)) {
      PRINTER_INFO_2A info;
      // Copied out because a byte buffer promises no alignment for the record. pDriverName is
      // still a pointer to outside the copy, so the name is taken while the buffer lives.
      std::memcpy(&info, buffer.data(), sizeof info);
      if (info.pDriverName) {
        driver = info.pDriverName;
        found = true;
      }
    }
  }
  spool.ClosePrinter(printer);
  return found;
}

}  // namespace

extern "C" {

int FLN32Create_Handle(FLNHANDLE* handle, LPCSTR printer_name, LPCSTR driver_name) {
  if (!handle) return -1;
  std::string driver;
  // A driver name that is given, even an empty one, is used as it stands. Only a null one makes
  // the printer name matter.
  if (driver_name) {
    driver = driver_name;
  } else {
    if (!printer_name || !*printer_name || !driver_of_printer(printer_name, driver)) return -1;
  }
  auto* catalogue = new (std::nothrow) textcat::CFlnCatalog();
  if (!catalogue) return -1;
  // Built before it is listed and outside the lock, so a long build does not hold up other handles
  // and a failed one was never visible.
  if (!catalogue->Build(driver)) {
    delete catalogue;
    return -1;
  }
  {
    std::lock_guard guard(g_lock);
    live_catalogues().insert(catalogue);
  }
  *handle = catalogue;
  return 0;
}

LPSTR FLN32Get_String(FLNHANDLE handle, int id) {
  auto* catalogue = find_catalogue(handle);
  return catalogue ? const_cast<LPSTR>(catalogue->GetString(id)) : nullptr;
}

LPSTR FLN32Get_pluralStrings(FLNHANDLE handle, int id, DWORD* count) {
  if (count) *count = 0;
  auto* catalogue = find_catalogue(handle);
  return catalogue ? const_cast<LPSTR>(catalogue->GetPluralStrings(id, count)) : nullptr;
}

int FLN32Delete_Handle(FLNHANDLE handle) {
  textcat::CFlnCatalog* catalogue = nullptr;
  {
    std::lock_guard guard(g_lock);
    auto* candidate = static_cast<textcat::CFlnCatalog*>(handle);
    // Whoever erases the entry owns the object. A second delete of the same handle erases nothing
    // and ends in deleting nullptr, which does nothing.
    if (live_catalogues().erase(candidate)) catalogue = candidate;
  }
  delete catalogue;
  return 0;
}

}  // extern "C"

PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(10, FLN32Create_Handle), PLATFORM_EXPORT(11, FLN32Get_String),
                      PLATFORM_EXPORT(12, FLN32Get_pluralStrings), PLATFORM_EXPORT(13, FLN32Delete_Handle));
