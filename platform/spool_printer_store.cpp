// Printer records kept in the spool database.
#include <sqlite3.h>

#include <mutex>

#include "platform/errors.h"
#include "platform/internal/printer_store.h"
#include "platform/internal/spool_database.h"
#include "platform/internal/sqlite_statement.h"
#include "platform/internal/port_target.h"

namespace platform::spool {
namespace {

// Not recursive: a function that holds it must not call another that takes it, which is why
// FindPort calls ListPorts without holding it.
std::mutex g_store_lock;

// These ports exist without a row in the ports table; ListPorts puts them first, with an empty
// target.
constexpr const char* kBuiltInPorts[] = {"FILE:", "LPT1:", "LPT2:", "LPT3:", "COM1:", "COM2:"};

// The order is a contract: ReadPrinter reads these columns by position and BindPrinter binds them
// in the same order. A new column also needs another question mark in AddPrinterRecord and another
// assignment in UpdatePrinterRecord.
constexpr const char* kPrinterColumns =
    "name, share_name, port, driver, print_processor, datatype, comment, location, attributes, status, priority, devmode";

// The statement must stand on a row of a SELECT that starts with kPrinterColumns.
PrinterRecord ReadPrinter(Statement& s) {
  PrinterRecord r;
  r.name = s.Text(0);
  r.share_name = s.Text(1);
  r.port = s.Text(2);
  r.driver = s.Text(3);
  r.print_processor = s.Text(4);
  r.datatype = s.Text(5);
  r.comment = s.Text(6);
  r.location = s.Text(7);
  r.attributes = static_cast<DWORD>(s.Int(8));
  r.status = static_cast<DWORD>(s.Int(9));
  r.priority = static_cast<DWORD>(s.Int(10));
  r.devmode = s.Blob(11);
  return r;
}

// Parameters count from 1 and columns from 0, so each number is one above its column in
// ReadPrinter: devmode is column 11 there and parameter 12 here.
void BindPrinter(Statement& s, const PrinterRecord& r) {
  s.Bind(1, r.name).Bind(2, r.share_name).Bind(3, r.port).Bind(4, r.driver).Bind(5, r.print_processor);
  s.Bind(6, r.datatype).Bind(7, r.comment).Bind(8, r.location);
  s.Bind(9, static_cast<std::int64_t>(r.attributes)).Bind(10, static_cast<std::int64_t>(r.status));
  s.Bind(11, static_cast<std::int64_t>(r.priority));
  s.BindBlob(12, r.devmode.data(), r.devmode.size());
}

}  // namespace

std::vector<PrinterRecord> ListPrinters() {
  std::lock_guard guard(g_store_lock);
  std::vector<PrinterRecord> printers;
  Statement s(SpoolDatabase::Get().connection(), std::string("SELECT ") + kPrinterColumns + " FROM printers ORDER BY rowid");
  while (s.Row()) printers.push_back(ReadPrinter(s));
  return printers;
}

std::optional<PrinterRecord> FindPrinter(const std::string& name) {
  std::lock_guard guard(g_store_lock);
  Statement s(SpoolDatabase::Get().connection(), std::string("SELECT ") + kPrinterColumns + " FROM printers WHERE name = ?");
  s.Bind(1, name);
  if (!s.Row()) return std::nullopt;
  return ReadPrinter(s);
}

DWORD AddPrinterRecord(const PrinterRecord& record) {
  std::lock_guard guard(g_store_lock);
  auto* db = SpoolDatabase::Get().connection();
  if (!db) return ERROR_CANTOPEN;
  // OR IGNORE lets a clash with a stored row end without an error and without a change, so the
  // change count tells a new printer (1) from one that is already there (0).
  Statement s(db, std::string("INSERT OR IGNORE INTO printers(") + kPrinterColumns + ") VALUES(?,?,?,?,?,?,?,?,?,?,?,?)");
  BindPrinter(s, record);
  if (!s.Done()) return ERROR_CANTWRITE;
  return sqlite3_changes(db) > 0 ? ERROR_SUCCESS : ERROR_PRINTER_ALREADY_EXISTS;
}

DWORD UpdatePrinterRecord(const PrinterRecord& record) {
  std::lock_guard guard(g_store_lock);
  auto* db = SpoolDatabase::Get().connection();
  if (!db) return ERROR_CANTOPEN;
  // ?1 is both the key and the new name, so this cannot move a record to a different name. SQLite
  // counts a matched row as changed even when its values stay the same; 0 therefore means that no
  // such printer is stored, and none is added.
  Statement s(db,
              "UPDATE printers SET name = ?1, share_name = ?2, port = ?3, driver = ?4, print_processor = ?5, datatype = ?6, "
              "comment = ?7, location = ?8, attributes = ?9, status = ?10, priority = ?11, devmode = ?12 WHERE name = ?1");
  BindPrinter(s, record);
  if (!s.Done()) return ERROR_CANTWRITE;
  return sqlite3_changes(db) > 0 ? ERROR_SUCCESS : ERROR_INVALID_PRINTER_NAME;
}

DWORD DeletePrinterRecord(const std::string& name) {
  std::lock_guard guard(g_store_lock);
  auto* db = SpoolDatabase::Get().connection();
  if (!db) return ERROR_CANTOPEN;
  Statement s(db, "DELETE FROM printers WHERE name = ?");
  s.Bind(1, name);
  if (!s.Done()) return ERROR_CANTWRITE;
  // Asked before the next DELETE, which would replace the count. An unknown printer returns here
  // and its driver data is not touched.
  if (sqlite3_changes(db) == 0) return ERROR_INVALID_PRINTER_NAME;
  Statement d(db, "DELETE FROM driver_data WHERE printer = ?");
  d.Bind(1, name);
  d.Done();
  return ERROR_SUCCESS;
}

// Without a row the result is ERROR_FILE_NOT_FOUND and out keeps what it held.
DWORD GetDriverValue(const std::string& printer, const std::string& value, DriverValue& out) {
  std::lock_guard guard(g_store_lock);
  Statement s(SpoolDatabase::Get().connection(), "SELECT type, data FROM driver_data WHERE printer = ? AND name = ?");
  s.Bind(1, printer).Bind(2, value);
  if (!s.Row()) return ERROR_FILE_NOT_FOUND;
  out.type = static_cast<DWORD>(s.Int(0));
  out.data = s.Blob(1);
  return ERROR_SUCCESS;
}

// OR REPLACE serves a new value and a changed one alike; type and data are replaced together.
DWORD SetDriverValue(const std::string& printer, const std::string& value, DWORD type, const BYTE* data, DWORD size) {
  std::lock_guard guard(g_store_lock);
  Statement s(SpoolDatabase::Get().connection(),
              "INSERT OR REPLACE INTO driver_data(printer, name, type, data) VALUES(?,?,?,?)");
  s.Bind(1, printer).Bind(2, value).Bind(3, static_cast<std::int64_t>(type)).BindBlob(4, data, size);
  return s.Done() ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

// Lays the stored ports over the built-in ones. A stored "LPT1:" takes the built-in's place,
// second in the list, and brings its target; a stored name that matches no entry goes to the end,
// where the names follow in the order of the query.
std::vector<PortRecord> ListPorts() {
  std::vector<PortRecord> ports;
  for (const char* name : kBuiltInPorts) ports.push_back({name, ""});
  std::lock_guard guard(g_store_lock);
  Statement s(SpoolDatabase::Get().connection(), "SELECT name, target FROM ports ORDER BY name");
  while (s.Row()) {
    PortRecord record{s.Text(0), s.Text(1)};
    bool replaced = false;
    for (auto& port : ports) {
      if (SameName(port.name, record.name)) {
        port = record;
        replaced = true;
      }
    }
    if (!replaced) ports.push_back(record);
  }
  return ports;
}

// Searches the merged list, so a built-in port is found even when nothing is stored for it.
std::optional<PortRecord> FindPort(const std::string& name) {
  for (auto& port : ListPorts()) {
    if (SameName(port.name, name)) return port;
  }
  return std::nullopt;
}

// A record stored under a built-in name does not add a port: ListPorts shows it in place of the
// built-in one.
DWORD SetPortRecord(const PortRecord& record) {
  std::lock_guard guard(g_store_lock);
  Statement s(SpoolDatabase::Get().connection(), "INSERT OR REPLACE INTO ports(name, target) VALUES(?,?)");
  s.Bind(1, record.name).Bind(2, record.target);
  return s.Done() ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

// Removes the stored row only. A built-in port is still listed afterwards, with its empty target
// again, and deleting one that has no row gives ERROR_UNKNOWN_PORT.
DWORD DeletePortRecord(const std::string& name) {
  std::lock_guard guard(g_store_lock);
  auto* db = SpoolDatabase::Get().connection();
  Statement s(db, "DELETE FROM ports WHERE name = ?");
  s.Bind(1, name);
  if (!s.Done()) return ERROR_CANTWRITE;
  return sqlite3_changes(db) > 0 ? ERROR_SUCCESS : ERROR_UNKNOWN_PORT;
}

}  // namespace platform::spool
