// Creation and clean-up of the per-printer settings keys (settings_key.h):
// a missing key is made at the first free index "P%016d" with Name, Setting 0
// and Timer 10, and the model's status-window library (`PrnDll`) adds the
// model's defaults through its export `SetRegDefaultValue`. Before that, the
// keys of printers the spooler no longer knows are retired.
#pragma once

#include <string>

#include "platform/win_types.h"

namespace status {

// vigilhub refuses to go on without the driver's installation key; the
// others take ".\" as the folder of the status-window library.
enum class DriverKeyNeed { kFolderDefaults, kRequired };

// 0 when the key of the (printer, port) pair was found or created and
// filled, else CreatePrinterKey's result; selector and path receive the key.
int OpenPrinterKey(LPCSTR printer, LPCSTR port, LPCSTR model, int& selector, std::string& path,
                   DriverKeyNeed need = DriverKeyNeed::kFolderDefaults);
// 0 created and filled; 1 no key made; 2 no profile file for the model; 3 it
// names no PrnDll; 4 the library does not load; 5 it lacks
// `SetRegDefaultValue`; otherwise that function's result.
int CreatePrinterKey(LPCSTR printer, LPCSTR port, LPCSTR model, int selector, std::string& path,
                     DriverKeyNeed need = DriverKeyNeed::kFolderDefaults);
// 0 created; 1 no free index; 2 Name not written; 3 the entry not created;
// 4 the root neither opens nor is created; 5 a bad selector.
int NewPrinterKey(LPCSTR name, int selector, std::string& path);
// 1 done; -1 a root key does not open.
int PrunePrinterKeys();
// 0 retired (Setting 255, then deleted); -1 the key does not open.
int RetirePrinterKey(const std::string& path);
// Deletes an HKCU key with its subkeys and values; 0 done, -1 the key or a
// subkey does not open.
int DeleteKeyTree(const std::string& path);

}  // namespace status
