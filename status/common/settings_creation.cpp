/*
 * Finds or makes the HKCU key that holds the settings of one printer or port. OpenPrinterKey looks
 * for an existing key first and falls back to CreatePrinterKey, which prunes stale keys, claims an
 * index through NewPrinterKey and lets the model's library write its defaults under the resulting
 * path. Pruning walks both roots and deletes whole trees. Registry handles sit in inner blocks
 * where a key must be closed before the next step.
 */
#include "settings_creation.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "common/registry/registry.h"
#include "common/settingskey/settings_key.h"
#include "platform/last_error.h"
#include "platform/modules.h"
#include "platform/spooler/spooler.h"
#include "profile.h"

namespace status {
namespace {

using SetRegDefaultValueEntry = int (*)(LPCSTR profile_path, LPCSTR model, LPCSTR key_path);

constexpr DWORD kNameBytes = 520;
constexpr DWORD kInstallPathBytes = 260;
// One below the largest int, so the ++index after the last pass gives 2147483647 and ends the loop
// without overflow.
constexpr int kLastIndex = 2147483646;
constexpr DWORD kRetiredSetting = 255;

bool NameGiven(LPCSTR text) { return text != nullptr && text[0] != '\0'; }

// Index 12 gives "P0000000000000012": 17 characters plus the terminator, well inside the buffer.
std::string EntryName(int index) {
  char name[32];
  std::snprintf(name, sizeof name, "P%016d", index);
  return name;
}

class PrinterHandle {
 public:
  explicit PrinterHandle(LPCSTR name) { open_ = OpenPrinterA(name, &handle_, nullptr); }
  ~PrinterHandle() {
    if (open_) ClosePrinter(handle_);
  }
  PrinterHandle(const PrinterHandle&) = delete;
  PrinterHandle& operator=(const PrinterHandle&) = delete;
  bool open() const { return open_; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
  BOOL open_ = FALSE;
};

// Keeps the library loaded for a scope; a function address taken from it is valid only that long.
class LoadedModule {
 public:
  explicit LoadedModule(LPCSTR path) : module_(LoadLibraryA(path)) {}
  ~LoadedModule() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;
  HMODULE get() const { return module_; }

 private:
  HMODULE module_;
};

bool InfoNamesSomething(LPCSTR text) { return text != nullptr && text[0] != '\0'; }

// Whether a printer key's settings belong to a printer that is gone. Only the
// spooler's own answer that no such printer exists counts: a spooler or print
// server that cannot be reached says nothing about the printer.
bool PrinterIsGone(const std::string& name) {
  PrinterHandle printer(name.c_str());
  // GetLastError must be read before another system call can replace the value OpenPrinterA left.
  if (!printer.open()) return GetLastError() == ERROR_INVALID_PRINTER_NAME;
  DWORD needed = 0;
  // The first call only asks for the size. If it fails for another reason, needed stays too small
  // for the structure and the printer is kept.
  GetPrinterA(printer.get(), 2, nullptr, 0, &needed);
  if (needed < sizeof(PRINTER_INFO_2A)) return false;
  std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[needed]);
  if (!buffer) return false;
  if (!GetPrinterA(printer.get(), 2, buffer.get(), needed, &needed)) return false;
  PRINTER_INFO_2A info{};
  // The copied structure still points to strings inside buffer, so buffer must outlive info. A
  // printer without a driver or a print processor also counts as gone.
  std::memcpy(&info, buffer.get(), sizeof info);
  return !InfoNamesSomething(info.pDriverName) || !InfoNamesSomething(info.pPrintProcessor);
}

// Walks a root's entries, removing those `stale` picks; a removed entry's
// index is looked at again, as the next entry has moved into it.
template <typename Stale, typename Remove>
void WalkEntries(const Registry& root, const char* root_path, Stale stale, Remove remove) {
  // With entries A, B, C and B removed at index 1, C moves to index 1 and is examined next. An
  // entry that does not open is never judged stale.
  for (DWORD index = 0;;) {
    const std::string entry = root.EnumKey(index);
    if (entry.empty()) return;
    bool removed = false;
    {
      Registry key(root.key(), entry.c_str(), FALSE, KEY_READ);
      if (key.IsOpen() && stale(key.GetString("Name", "", kNameBytes))) {
        remove(std::string(root_path) + "\\" + entry);
        removed = true;
      }
    }
    // An entry that stayed in place (it could not be deleted) is passed over,
    // so the walk always ends.
    if (!removed || root.EnumKey(index) == entry) ++index;
  }
}

}  // namespace

// The port decides only when no printer is named: ("", "LPT1:") goes by port, ("Printer A",
// "LPT1:") by printer, and two empty names by printer with an empty name. A key that is found is
// returned as it is, with no pruning and no defaults written.
int OpenPrinterKey(LPCSTR printer, LPCSTR port, LPCSTR model, int& selector, std::string& path, DriverKeyNeed need) {
  const bool by_port = !NameGiven(printer) && NameGiven(port);
  selector = by_port ? kByPort : kByPrinter;
  LPCSTR name = by_port ? port : (printer != nullptr ? printer : "");
  if (FindPrinterKey(name, selector, path) == 0) return 0;
  return CreatePrinterKey(printer, port, model, selector, path, need);
}

int CreatePrinterKey(LPCSTR printer, LPCSTR port, LPCSTR model, int selector, std::string& path, DriverKeyNeed need) {
  // The result is ignored: on first use the roots may not exist yet, and NewPrinterKey creates the
  // one it needs. Indices freed here can be taken again at once.
  PrunePrinterKeys();
  LPCSTR name = selector == kByPort ? port : printer;
  if (NewPrinterKey(name != nullptr ? name : "", selector, path) != 0) return 1;
  if (model == nullptr) model = "";
  std::string driver;
  // The result is ignored because driver receives a name either way, from the profile or built
  // from the model.
  GetDriverName(model, driver);
  std::string folder;
  {
    Registry key(HKEY_LOCAL_MACHINE, (kDriverKeyPrefix + driver).c_str(), FALSE, KEY_READ);
    if (!key.IsOpen() && need == DriverKeyNeed::kRequired) return 1;
    folder = key.GetString("InstallPath", "", kInstallPathBytes);
  }
  if (folder.empty()) folder = ".\\";
  std::string profile;
  if (FindProfileIni(profile, model) != 0) return 2;
  std::string library;
  if (ReadIniQuoted(profile.c_str(), model, "PrnDll", library) != 0) return 3;
  LoadedModule module((folder + "\\" + library).c_str());
  if (module.get() == nullptr) return 4;
  auto set_defaults = reinterpret_cast<SetRegDefaultValueEntry>(
      reinterpret_cast<void*>(GetProcAddress(module.get(), "SetRegDefaultValue")));
  if (set_defaults == nullptr) return 5;
  // The call finishes before module goes out of scope and unloads the library.
  return set_defaults(profile.c_str(), model, path.c_str());
}

int NewPrinterKey(LPCSTR name, int selector, std::string& path) {
  if (selector != kByPrinter && selector != kByPort) return 5;
  const char* root_path = selector == kByPrinter ? kPrinterTargets : kPortTargets;
  Registry root(HKEY_CURRENT_USER, root_path, TRUE, KEY_ALL_ACCESS);
  if (!root.IsOpen()) return 4;
  for (int index = 0; index <= kLastIndex; ++index) {
    const std::string entry_name = EntryName(index);
    // An entry that opens is already taken, so the search moves to the next index.
    Registry entry(root.key(), entry_name.c_str(), FALSE, KEY_ALL_ACCESS);
    if (entry.IsOpen()) continue;
    // Only a key made by this call is ours: another creator may take the
    // same index at the same moment.
    if (!entry.Create(root.key(), entry_name.c_str(), nullptr, KEY_ALL_ACCESS, nullptr)) {
      if (entry.IsOpen()) continue;
      return 3;
    }
    // Name is written first, since an entry without one counts as stale and goes at the next
    // pruning.
    if (!entry.SetString("Name", name != nullptr ? name : "")) return 2;
    path = std::string(root_path) + "\\" + entry_name;
    entry.SetDword("Setting", 0);
    entry.SetDword("Timer", 10);
    return 0;
  }
  return 1;
}

// Printer entries go when nameless or gone from the spooler; port entries go only when nameless,
// as ports are not looked up. If the printer root does not open, the port root is not visited.
int PrunePrinterKeys() {
  {
    Registry printers(HKEY_CURRENT_USER, kPrinterTargets, FALSE, KEY_ALL_ACCESS);
    if (!printers.IsOpen()) return -1;
    WalkEntries(
        printers, kPrinterTargets, [](const std::string& name) { return name.empty() || PrinterIsGone(name); },
        [](const std::string& path) { RetirePrinterKey(path); });
  }
  Registry ports(HKEY_CURRENT_USER, kPortTargets, FALSE, KEY_ALL_ACCESS);
  if (!ports.IsOpen()) return -1;
  WalkEntries(
      ports, kPortTargets, [](const std::string& name) { return name.empty(); },
      [](const std::string& path) { DeleteKeyTree(path); });
  return 1;
}

// The mark is written before the deletion, whose result is ignored: a key that cannot be deleted
// stays behind with Setting 255.
int RetirePrinterKey(const std::string& path) {
  {
    Registry key(HKEY_CURRENT_USER, path.c_str(), FALSE, KEY_ALL_ACCESS);
    if (!key.IsOpen()) return -1;
    key.SetDword("Setting", kRetiredSetting);
  }
  DeleteKeyTree(path);
  return 0;
}

// Works depth first, because RegDeleteKeyA does not remove a key that still has subkeys. Index 0
// is read each time, as every deletion moves the next subkey there.
int DeleteKeyTree(const std::string& path) {
  {
    Registry key(HKEY_CURRENT_USER, path.c_str(), FALSE, KEY_ALL_ACCESS);
    if (!key.IsOpen()) return -1;
    for (std::string subkey = key.EnumKey(0); !subkey.empty();) {
      if (DeleteKeyTree(path + "\\" + subkey) != 0) return -1;
      std::string next = key.EnumKey(0);
      // A subkey that is still there would be deleted again and again.
      if (next == subkey) return -1;
      subkey = next;
    }
    // A deleted value pulls the next one into its index, so the index advances only past a value
    // that would not go.
    for (DWORD index = 0;;) {
      const std::string value = key.EnumValue(index);
      if (value.empty()) break;
      if (!key.DeleteValue(value.c_str())) ++index;
    }
  }
  // A failure here still returns 0; callers notice it by enumerating again and finding the same
  // name.
  RegDeleteKeyA(HKEY_CURRENT_USER, path.c_str());
  return 0;
}

}  // namespace status
