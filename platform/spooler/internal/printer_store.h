// Printer and port records as the spooler keeps them. Every reader and writer
// of these records goes through this file, so that where they live (the
// registry keys of the printers, the port list) is one implementation.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/win_types.h"

namespace platform::spool {

struct PrinterRecord {
  std::string name;
  std::string share_name;
  std::string port;
  std::string driver;
  std::string print_processor = "WinPrint";
  std::string datatype = "RAW";
  std::string comment;
  std::string location;
  DWORD attributes = 0;
  DWORD status = 0;
  DWORD priority = 1;
  std::vector<BYTE> devmode;  // the printer's default device mode ("Default DevMode"), empty when none
};

struct PortRecord {
  std::string name;
  std::string target;  // what the port is mapped to; see port_target.h
};

// Every printer, in name order. ERROR_SUCCESS with none when the machine never
// had one; the registry's error when the printers cannot be read.
DWORD ListPrinters(std::vector<PrinterRecord>& printers);
// A printer by its name or, when shared, its share name.
std::optional<PrinterRecord> FindPrinterOrShare(const std::string& name);
// The same in the registry of another machine root, read only.
std::optional<PrinterRecord> FindPrinterOrShareInRoot(const std::filesystem::path& root, const std::string& name);
std::optional<PrinterRecord> FindPrinter(const std::string& name);
// Each returns a Windows error number, ERROR_SUCCESS when done.
DWORD AddPrinterRecord(const PrinterRecord& record);
DWORD UpdatePrinterRecord(const PrinterRecord& record);
DWORD DeletePrinterRecord(const std::string& name);

// A value of the printer's driver data.
struct DriverValue {
  DWORD type = 0;
  std::vector<BYTE> data;
};
DWORD GetDriverValue(const std::string& printer, const std::string& value, DriverValue& out);
DWORD SetDriverValue(const std::string& printer, const std::string& value, DWORD type, const BYTE* data, DWORD size);

// The ports: the built-in ones ("FILE:", "LPT1:" to "LPT3:", "COM1:", "COM2:")
// and those added or mapped, in name order after the built-in ones; the
// registry's error when the added ones cannot be read.
DWORD ListPorts(std::vector<PortRecord>& ports);
std::optional<PortRecord> FindPort(const std::string& name);
DWORD SetPortRecord(const PortRecord& record);  // adds or re-maps
DWORD DeletePortRecord(const std::string& name);

}  // namespace platform::spool
