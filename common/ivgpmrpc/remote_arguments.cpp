/*
 * Splits server-qualified printer names and sizes item data for remote calls; the functions keep
 * no state.
 */
#include "common/ivgpmrpc/remote_arguments.h"

#include <cstring>

bool SplitRemotePrinterName(std::string_view printer, std::string& server, std::string& name) {
  if (printer.size() < 2 || printer[0] != '\\' || printer[1] != '\\') return false;
  auto slash = printer.find('\\', 2);
  if (slash == std::string_view::npos || slash == 2) return false;
  // For \\SRV\LP1 the slash is at 5, so the server is the 3 characters from 2 and the name starts
  // at 6.
  server = std::string(printer.substr(2, slash - 2));
  name = std::string(printer.substr(slash + 1));
  return true;
}

std::string RemotePrinterPart(std::string_view printer) {
  std::string server, name;
  if (!SplitRemotePrinterName(printer, server, name)) return std::string(printer);
  return name;
}

std::uint32_t RemoteItemLength(DWORD item, const void* data) {
  if (!data) return 0;
  switch (item) {
    case 0:
    // The data must end in a NUL, which is counted: "abc" gives 4.
    case 1: return static_cast<std::uint32_t>(std::strlen(static_cast<const char*>(data)) + 1);
    case 2: return 16;
    case 3:
    case 100:
    case 101:
    case 104:
    case 200:
    case 201: return 4;
    case 21: return 6;
    case 102:
    case 103: return 8;
    default: return 0;
  }
}
