/*
 * Turns a printer's share name into a request target from a cached copy of the spooler's printer
 * list. Lookup takes the mutex, refreshes the cache when it is stale or lacks the share, finds the
 * port and lets MapTarget rewrite it. Rebuild, Find and MapTarget work on the cached list and port
 * group without locking, so they must run under the lock that Lookup holds.
 */
#include "tables/printer_port_table.h"

#include <cctype>
#include <vector>

#include "platform/clock.h"
#include "platform/directories.h"
#include "platform/errors.h"
#include "platform/last_error.h"
#include "platform/profile.h"
#include "platform/spooler/spooler.h"
#include "tables/port_group.h"

namespace wardex {
namespace {

constexpr DWORD kRebuildAfterMs = 1000;
constexpr DWORD kRetryMs = 50;

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

bool IsParallelPort(const std::string& port) {
  for (const char* lpt : {"LPT1:", "LPT2:", "LPT3:", "LPT4:"}) {
    if (SameText(port, lpt)) return true;
  }
  return false;
}

class PortListFile : public PortGroupReader {
 public:
  PortListFile() {
    char folder[261] = {};
    GetSystemDirectoryA(folder, sizeof folder);
    path_ = std::string(folder) + "\\portlist.inf";
  }
  unsigned long KeyNames(char* buffer, unsigned long size) override {
    // A null key makes the profile call return the section's key names instead of a value.
    return GetPrivateProfileStringA("PortGrp", nullptr, "", buffer, size, path_.c_str());
  }
  unsigned long Value(const char* key, char* buffer, unsigned long size) override {
    return GetPrivateProfileStringA("PortGrp", key, "", buffer, size, path_.c_str());
  }

 private:
  std::string path_;
};

}  // namespace

PrinterPortTable::PrinterPortTable(EnumPrintersFunction enum_printers)
    : enum_printers_(enum_printers ? enum_printers : &EnumPrintersA) {}

// Reads the file afresh and leaves the cached group alone, so it needs neither an object nor the
// mutex.
bool PrinterPortTable::InPortGroup(const std::string& port_name) {
  PortListFile file;
  return PortInGroup(port_name, file);
}

namespace {
PortGroup ReadPortListFile() {
  PortListFile file;
  return ReadPortGroup(file);
}
}  // namespace

void PrinterPortTable::Rebuild() {
  printers_.clear();
  port_group_ = ReadPortListFile();
  // Marked as built before the spooler is asked: when the enumeration fails, the list stays empty
  // and still counts as fresh for kRebuildAfterMs.
  built_ = true;
  rebuilt_at_ = GetTickCount();
  const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_SHARED;
  DWORD needed = 0, returned = 0;
  bool sized = false;
  for (int attempt = 0; attempt < 2 && !sized; ++attempt) {
    if (attempt) Sleep(kRetryMs);
    needed = 0;
    // Without a buffer the call is expected to fail and report the size in needed. Another outcome
    // is tried once more after 50 ms and then leaves the list empty.
    sized = !enum_printers_(flags, nullptr, 2, nullptr, 0, &needed, &returned) &&
            GetLastError() == ERROR_INSUFFICIENT_BUFFER;
  }
  if (!sized) return;
  std::vector<BYTE> buffer(needed);
  bool fetched = false;
  for (int attempt = 0; attempt < 2 && !fetched; ++attempt) {
    if (attempt) Sleep(kRetryMs);
    fetched = enum_printers_(flags, nullptr, 2, buffer.data(), needed, &needed, &returned);
  }
  if (!fetched) return;
  const auto* info = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
  for (DWORD i = 0; i < returned; ++i) {
    // The strings lie in buffer, which ends with this method, so they are copied; a null pointer
    // becomes an empty string.
    auto text = [](LPSTR s) { return std::string(s ? s : ""); };
    printers_.push_back({text(info[i].pShareName), text(info[i].pPortName), text(info[i].pPrinterName)});
  }
  rebuilt_at_ = GetTickCount();
}

bool PrinterPortTable::Find(const std::string& share_name, std::string& port_name) {
  for (const Printer& printer : printers_) {
    if (SameText(printer.share_name, share_name)) {
      port_name = printer.port_name;
      return true;
    }
  }
  return false;
}

void PrinterPortTable::MapTarget(std::string& target) {
  if (printers_.empty()) return;
  // On "LPT2:" a printer named "Desk Printer" gives "UFName:Desk Printer"; a port that is neither
  // parallel nor in the group stays as it is.
  if (!IsParallelPort(target) && !port_group_.Contains(target)) return;
  for (const Printer& printer : printers_) {
    if (SameText(printer.port_name, target)) {
      target = "UFName:" + printer.printer_name;
      return;
    }
  }
}

BOOL PrinterPortTable::Lookup(const std::string& share_name, std::string& target) {
  CSingleLock hold(&mutex_, TRUE);
  // Tick counts are compared modulo 2^32.
  if (!built_ || GetTickCount() - rebuilt_at_ > kRebuildAfterMs) Rebuild();
  std::string port;
  bool found = Find(share_name, port);
  if (!found) {
    Rebuild();
    found = Find(share_name, port);
  }
  if (!found) return FALSE;
  target = port;
  MapTarget(target);
  return TRUE;
}

}  // namespace wardex
