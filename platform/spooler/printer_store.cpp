// Printer records in the registry, where the programs of the machine read and
// write them with the registry calls too:
//   HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Print\Printers\<name>
//     "Name", "Share Name", "Port", "Printer Driver", "Print Processor",
//     "Datatype", "Description", "Location" (REG_SZ), "Attributes", "Status",
//     "Priority" (REG_DWORD), "Default DevMode" (REG_BINARY)
//     \PrinterDriverData: the driver data, any names and types
//   HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Print\Ports
//     one REG_SZ value per added or mapped port: its mapping
// A printer is a key of Printers with a "Port" value; a key without one (driver
// data written for a printer that was never added) is no printer.
#include <vector>

#include "platform/errors.h"
#include "platform/spooler/internal/port_target.h"
#include "platform/spooler/internal/printer_store.h"
#include "platform/registry.h"
#include "platform/registry_store.h"
#include "platform/spooler/spooler.h"

namespace platform::spool {
namespace {

// Both paths are relative to HKEY_LOCAL_MACHINE and neither begins nor ends with a backslash:
// PrinterPath adds its own separator, and StoredPrinters::Split cuts the same text into key names,
// where a stray one would give an empty name.
constexpr const char* kPrinters = "System\\CurrentControlSet\\Control\\Print\\Printers";
constexpr const char* kPorts = "System\\CurrentControlSet\\Control\\Print\\Ports";
constexpr const char* kDriverData = "PrinterDriverData";
constexpr const char* kBuiltInPorts[] = {"FILE:", "LPT1:", "LPT2:", "LPT3:", "COM1:", "COM2:"};

// Owns one registry handle and closes it when it goes out of scope. Open or Create is called once
// per object, since a second call would overwrite key_ and lose the first handle.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  // A copy would close the same handle a second time.
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  LSTATUS Open(const std::string& path, REGSAM access) { return RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, &key_); }
  // Opens the key if it exists and otherwise creates it with its missing parents, so callers need
  // no check of their own first.
  LSTATUS Create(const std::string& path, DWORD* disposition = nullptr) {
    return RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                           &key_, disposition);
  }
  HKEY get() const { return key_; }

  // Fills data with exactly the bytes of the value. A 4-byte value is read in one query and cut
  // from 256 to 4; a 600-byte one fails the first query, which sets size to 600, and is read by
  // the second. On false, type and data hold nothing a caller may use.
  bool Read(const char* name, DWORD& type, std::vector<BYTE>& data) const {
    // Most values fit a small buffer: one query reads them; a larger one is
    // asked for again at the size the first query named.
    data.resize(kUsualValueSize);
    DWORD size = kUsualValueSize;
    LSTATUS status = RegQueryValueExA(key_, name, nullptr, &type, data.data(), &size);
    if (status == ERROR_MORE_DATA) {
      data.resize(size);
      status = RegQueryValueExA(key_, name, nullptr, &type, data.data(), &size);
    }
    if (status != ERROR_SUCCESS) return false;
    data.resize(size);
    return true;
  }
  std::string String(const char* name) const {
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!Read(name, type, data) || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
    // The stored bytes usually include the terminator, so "RAW" arrives as 4 bytes and is cut to
    // 3. Data without a terminator is taken whole.
    std::string text(data.begin(), data.end());
    if (auto end = text.find('\0'); end != std::string::npos) text.resize(end);
    return text;
  }
  // A missing value, another type or a length other than 4 gives the fallback. The bytes are put
  // together lowest first whatever the host's byte order: 01 02 00 00 reads as 0x0201, which is
  // 513.
  DWORD Dword(const char* name, DWORD fallback) const {
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!Read(name, type, data) || type != REG_DWORD || data.size() != 4) return fallback;
    return static_cast<DWORD>(data[0]) | static_cast<DWORD>(data[1]) << 8 | static_cast<DWORD>(data[2]) << 16 |
           static_cast<DWORD>(data[3]) << 24;
  }
  LSTATUS SetString(const char* name, const std::string& value) {
    // The size counts the terminating zero, so an empty string is stored as one byte rather than
    // none.
    return RegSetValueExA(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>(value.size() + 1));
  }
  LSTATUS SetDword(const char* name, DWORD value) {
    BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                     static_cast<BYTE>(value >> 24)};
    return RegSetValueExA(key_, name, 0, REG_DWORD, bytes, 4);
  }

 private:
  static constexpr DWORD kUsualValueSize = 256;
  HKEY key_ = nullptr;
};

// A printer name is one key name: no separators, so it never reaches another key.
bool UsableName(const std::string& name) {
  // A name such as "a\b" would address the key b below a. The length limit also keeps a name
  // within the buffers the enumerations below use.
  return !name.empty() && name.size() <= kRegistryMaxKeyNameLength && name.find('\\') == std::string::npos;
}

std::string PrinterPath(const std::string& name) { return std::string(kPrinters) + "\\" + name; }

// Writes every field even after one fails and returns the first failure. If "Port" fails and
// "Location" succeeds, the caller gets the status of "Port", and the values that did succeed stay
// written.
DWORD WriteRecord(Key& key, const PrinterRecord& r) {
  LSTATUS status = ERROR_SUCCESS;
  auto keep = [&](LSTATUS s) {
    if (status == ERROR_SUCCESS) status = s;
  };
  keep(key.SetString("Name", r.name));
  keep(key.SetString("Share Name", r.share_name));
  keep(key.SetString("Port", r.port));
  keep(key.SetString("Printer Driver", r.driver));
  keep(key.SetString("Print Processor", r.print_processor));
  keep(key.SetString("Datatype", r.datatype));
  keep(key.SetString("Description", r.comment));
  keep(key.SetString("Location", r.location));
  keep(key.SetDword("Attributes", r.attributes));
  keep(key.SetDword("Status", r.status));
  keep(key.SetDword("Priority", r.priority));
  // An empty devmode writes nothing, so an update without one leaves the stored "Default DevMode"
  // as it was.
  if (!r.devmode.empty()) {
    keep(RegSetValueExA(key.get(), "Default DevMode", 0, REG_BINARY, r.devmode.data(), static_cast<DWORD>(r.devmode.size())));
  }
  return static_cast<DWORD>(status);
}

// Deletes depth first, because RegDeleteKeyA refuses a key that still has subkeys. The inner block
// closes this key's handle before the key itself is deleted.
LSTATUS DeleteTree(const std::string& path) {
  {
    Key key;
    if (LSTATUS s = key.Open(path, KEY_READ); s != ERROR_SUCCESS) return s;
    // The names are collected before anything is deleted: removing subkeys during the enumeration
    // would shift the indexes and skip some.
    std::vector<std::string> children;
    char name[kRegistryMaxKeyNameLength + 1];
    for (DWORD i = 0;; ++i) {
      // Set anew each round, as the call takes the buffer size in and gives the name's length
      // back, without the terminator.
      DWORD size = sizeof name;
      if (RegEnumKeyExA(key.get(), i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      children.emplace_back(name, size);
    }
    // The results of the children are not looked at; a child that stays makes the delete of this
    // key fail, and that status is returned.
    for (const auto& child : children) DeleteTree(path + "\\" + child);
  }
  return RegDeleteKeyA(HKEY_LOCAL_MACHINE, path.c_str());
}

}  // namespace

// Looks the printer up by its key name. A key that cannot be opened and one without a port both
// give nullopt, so callers cannot tell them apart.
std::optional<PrinterRecord> FindPrinter(const std::string& name) {
  if (!UsableName(name)) return std::nullopt;
  Key key;
  if (key.Open(PrinterPath(name), KEY_READ) != ERROR_SUCCESS) return std::nullopt;
  PrinterRecord r;
  r.port = key.String("Port");
  if (r.port.empty()) return std::nullopt;
  r.name = key.String("Name");
  // The stored name is used only where it matches the key asked for; otherwise the name asked for
  // stands, so that the record's name leads back to the same key in an update or delete.
  if (r.name.empty() || !SameName(r.name, name)) r.name = name;
  r.share_name = key.String("Share Name");
  r.driver = key.String("Printer Driver");
  r.print_processor = key.String("Print Processor");
  if (r.print_processor.empty()) r.print_processor = "WinPrint";
  r.datatype = key.String("Datatype");
  if (r.datatype.empty()) r.datatype = "RAW";
  r.comment = key.String("Description");
  r.location = key.String("Location");
  r.attributes = key.Dword("Attributes", 0);
  r.status = key.Dword("Status", 0);
  r.priority = key.Dword("Priority", 1);
  DWORD type = 0;
  // Read may leave its working buffer in devmode when it fails, and a value of another type is no
  // DevMode, so both cases are cleared.
  if (!key.Read("Default DevMode", type, r.devmode) || type != REG_BINARY) r.devmode.clear();
  return r;
}

DWORD ListPrinters(std::vector<PrinterRecord>& printers) {
  printers.clear();
  Key key;
  // A machine that never had a printer has no Printers key; any other reason
  // the key cannot be opened leaves the printers unknown, not absent.
  if (LSTATUS s = key.Open(kPrinters, KEY_READ); s != ERROR_SUCCESS)
    return s == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : static_cast<DWORD>(s);
  char name[kRegistryMaxKeyNameLength + 1];
  for (DWORD i = 0;; ++i) {
    DWORD size = sizeof name;
    if (RegEnumKeyExA(key.get(), i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    // Each key goes through FindPrinter again, which drops keys without a port and those deleted
    // since they were enumerated.
    if (auto printer = FindPrinter(std::string(name, size))) printers.push_back(std::move(*printer));
  }
  return ERROR_SUCCESS;
}

DWORD AddPrinterRecord(const PrinterRecord& record) {
  if (!UsableName(record.name)) return ERROR_INVALID_PRINTER_NAME;
  // A key that holds only driver data does not count as existing. Create then opens that key, and
  // the driver data written earlier stays with the new printer.
  if (FindPrinter(record.name)) return ERROR_PRINTER_ALREADY_EXISTS;
  Key key;
  if (LSTATUS s = key.Create(PrinterPath(record.name)); s != ERROR_SUCCESS) return static_cast<DWORD>(s);
  if (DWORD error = WriteRecord(key, record)) return error;
  // The driver data key exists from the start: programs open it without creating it.
  Key data;
  return static_cast<DWORD>(data.Create(PrinterPath(record.name) + "\\" + kDriverData));
}

// The record's name selects the key, so a printer cannot be renamed this way. The key is opened,
// not created.
DWORD UpdatePrinterRecord(const PrinterRecord& record) {
  if (!FindPrinter(record.name)) return ERROR_INVALID_PRINTER_NAME;
  Key key;
  if (LSTATUS s = key.Open(PrinterPath(record.name), KEY_ALL_ACCESS); s != ERROR_SUCCESS) return static_cast<DWORD>(s);
  return WriteRecord(key, record);
}

DWORD DeletePrinterRecord(const std::string& name) {
  // A key without a port is refused here, so driver data stored for a printer that was never added
  // is not deleted.
  if (!FindPrinter(name)) return ERROR_INVALID_PRINTER_NAME;
  return static_cast<DWORD>(DeleteTree(PrinterPath(name)));
}

// Checks only the form of the printer name: an unknown printer, a missing data key and a missing
// value all give ERROR_FILE_NOT_FOUND.
DWORD GetDriverValue(const std::string& printer, const std::string& value, DriverValue& out) {
  if (!UsableName(printer)) return ERROR_INVALID_PRINTER_NAME;
  Key key;
  if (key.Open(PrinterPath(printer) + "\\" + kDriverData, KEY_QUERY_VALUE) != ERROR_SUCCESS) return ERROR_FILE_NOT_FOUND;
  return key.Read(value.c_str(), out.type, out.data) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

// Creates the keys it needs, also for a printer not yet added; without a "Port" value such a key
// stays out of ListPrinters.
DWORD SetDriverValue(const std::string& printer, const std::string& value, DWORD type, const BYTE* data, DWORD size) {
  if (!UsableName(printer)) return ERROR_INVALID_PRINTER_NAME;
  Key key;
  if (LSTATUS s = key.Create(PrinterPath(printer) + "\\" + kDriverData); s != ERROR_SUCCESS) return static_cast<DWORD>(s);
  // Stands in for a null data pointer so that the registry call gets a valid address. It is a
  // single byte, so null data goes with a size of 0.
  static const BYTE kEmpty = 0;
  return static_cast<DWORD>(RegSetValueExA(key.get(), value.c_str(), 0, type, data ? data : &kEmpty, size));
}

// Starts with the six built-in ports and lays the stored ones over them. With "LPT2:" and "NET1:"
// stored, the result has seven entries: "LPT2:" keeps its place but carries its mapping, and
// "NET1:" comes last.
DWORD ListPorts(std::vector<PortRecord>& ports) {
  ports.clear();
  for (const char* name : kBuiltInPorts) ports.push_back({name, ""});
  Key key;
  // No Ports key: no port was added or mapped. Any other reason leaves the ports unknown.
  if (LSTATUS s = key.Open(kPorts, KEY_READ); s != ERROR_SUCCESS)
    return s == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : static_cast<DWORD>(s);
  std::vector<char> name(kRegistryMaxValueNameLength + 1);
  for (DWORD i = 0;; ++i) {
    DWORD size = static_cast<DWORD>(name.size());
    if (RegEnumValueA(key.get(), i, name.data(), &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    // The enumeration gives only the name; the mapping is read separately, and a value that is not
    // a string gives an empty target.
    PortRecord record{std::string(name.data(), size), key.String(std::string(name.data(), size).c_str())};
    bool replaced = false;
    for (auto& port : ports) {
      if (SameName(port.name, record.name)) {
        port = record;
        replaced = true;
      }
    }
    if (!replaced) ports.push_back(record);
  }
  return ERROR_SUCCESS;
}

std::optional<PortRecord> FindPort(const std::string& name) {
  // Without the added ports, a built-in port is still found.
  std::vector<PortRecord> ports;
  ListPorts(ports);
  for (auto& port : ports) {
    if (SameName(port.name, name)) return port;
  }
  return std::nullopt;
}

// Adds a port or replaces its mapping, and creates the Ports key on first use. Naming a built-in
// port maps that port.
DWORD SetPortRecord(const PortRecord& record) {
  Key key;
  if (LSTATUS s = key.Create(kPorts); s != ERROR_SUCCESS) return static_cast<DWORD>(s);
  return static_cast<DWORD>(key.SetString(record.name.c_str(), record.target));
}

// Removes only the stored value. A mapped built-in port goes back to an empty target in ListPorts,
// while an unmapped one has no value to delete and gives ERROR_UNKNOWN_PORT.
DWORD DeletePortRecord(const std::string& name) {
  Key key;
  if (key.Open(kPorts, KEY_ALL_ACCESS) != ERROR_SUCCESS) return ERROR_UNKNOWN_PORT;
  LSTATUS s = RegDeleteValueA(key.get(), name.c_str());
  return s == ERROR_FILE_NOT_FOUND ? ERROR_UNKNOWN_PORT : static_cast<DWORD>(s);
}

}  // namespace platform::spool

namespace platform::spool {
namespace {

// Reads the printer records of a registry store the way FindPrinter reads this root's.
class StoredPrinters {
 public:
  explicit StoredPrinters(const std::filesystem::path& database) : store_(database) {}

  // One pass serves both kinds of match: a printer name returns at once, while the first matching
  // share is only remembered, because a later key may still carry the name itself.
  std::optional<PrinterRecord> Find(const std::string& name) {
    // Kept in a local because the views passed to Walk point into these strings.
    std::vector<std::string> parts = Split(kPrinters);
    registry_store::KeyId printers = 0;
    if (store_.Walk(registry_store::kLocalMachineId, Views(parts), printers) != ERROR_SUCCESS) return std::nullopt;
    std::shared_ptr<const registry_store::KeyListing> listing;
    if (store_.List(printers, listing) != ERROR_SUCCESS) return std::nullopt;
    std::optional<PrinterRecord> shared;
    for (const auto& entry : listing->subkeys) {
      auto record = Read(entry.id, entry.name);
      if (!record) continue;
      if (SameName(record->name, name)) return record;
      if (!shared && (record->attributes & PRINTER_ATTRIBUTE_SHARED) && SameName(record->share_name, name))
        shared = record;
    }
    return shared;
  }

 private:
  static std::vector<std::string> Split(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
      auto end = path.find('\\', start);
      // At the last part end is npos, and substr stops at the end of the text. For
      // "System\Control" the first round takes 6 characters and goes on at 7, the second takes the
      // rest.
      parts.push_back(path.substr(start, end - start));
      if (end == std::string::npos) return parts;
      start = end + 1;
    }
  }
  static std::vector<std::string_view> Views(const std::vector<std::string>& parts) {
    return std::vector<std::string_view>(parts.begin(), parts.end());
  }
  std::string String(registry_store::KeyId key, const char* name) {
    std::shared_ptr<const registry_store::StoredValue> value;
    if (store_.ReadValue(key, name, value) != ERROR_SUCCESS || !value) return {};
    if (value->type != REG_SZ && value->type != REG_EXPAND_SZ) return {};
    std::string text = value->data;
    if (auto end = text.find('\0'); end != std::string::npos) text.resize(end);
    return text;
  }
  DWORD Dword(registry_store::KeyId key, const char* name, DWORD fallback) {
    std::shared_ptr<const registry_store::StoredValue> value;
    if (store_.ReadValue(key, name, value) != ERROR_SUCCESS || !value || value->type != REG_DWORD ||
        value->data.size() != 4)
      return fallback;
    // Read as unsigned, since a byte of 0x80 or more in a signed char would extend its sign into
    // the higher bits.
    const auto* b = reinterpret_cast<const unsigned char*>(value->data.data());
    return static_cast<DWORD>(b[0]) | static_cast<DWORD>(b[1]) << 8 | static_cast<DWORD>(b[2]) << 16 |
           static_cast<DWORD>(b[3]) << 24;
  }
  // The defaults here must stay equal to those in FindPrinter, or a printer would look different
  // from another root. The DevMode is not read, so devmode stays empty.
  std::optional<PrinterRecord> Read(registry_store::KeyId key, const std::string& key_name) {
    PrinterRecord r;
    r.port = String(key, "Port");
    if (r.port.empty()) return std::nullopt;
    r.name = String(key, "Name");
    if (r.name.empty()) r.name = key_name;
    r.share_name = String(key, "Share Name");
    r.driver = String(key, "Printer Driver");
    r.print_processor = String(key, "Print Processor");
    if (r.print_processor.empty()) r.print_processor = "WinPrint";
    r.datatype = String(key, "Datatype");
    if (r.datatype.empty()) r.datatype = "RAW";
    r.comment = String(key, "Description");
    r.location = String(key, "Location");
    r.attributes = Dword(key, "Attributes", 0);
    r.status = Dword(key, "Status", 0);
    r.priority = Dword(key, "Priority", 1);
    return r;
  }

  registry_store::Store store_;
};

}  // namespace

std::optional<PrinterRecord> FindPrinterOrShare(const std::string& name) {
  // A printer's own name goes before a share name, so a share called like another printer never
  // hides it.
  if (auto record = FindPrinter(name)) return record;
  std::vector<PrinterRecord> printers;
  if (ListPrinters(printers) != ERROR_SUCCESS) return std::nullopt;
  for (auto& record : printers)
    if ((record.attributes & PRINTER_ATTRIBUTE_SHARED) && SameName(record.share_name, name)) return record;
  return std::nullopt;
}

std::optional<PrinterRecord> FindPrinterOrShareInRoot(const std::filesystem::path& root, const std::string& name) {
  auto database = root / "state" / "registry.db";
  std::error_code ec;
  // Without a database there is nothing to open. With ec the check does not throw, and a root that
  // cannot be looked at counts as having no such printer.
  if (!std::filesystem::exists(database, ec)) return std::nullopt;
  StoredPrinters printers(database);
  return printers.Find(name);
}

}  // namespace platform::spool
