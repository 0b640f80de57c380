// The shared printers of this machine, as the agent turns a share name from a
// client machine into the request router's target: the printer's port name,
// or "UFName:" + the printer's name for the parallel ports LPT1: to LPT4: and
// the ports of the port group in "portlist.inf". The list is rebuilt from the
// spooler at most once a second, and once more for a share it does not know;
// the port group is read again with each rebuild.
#pragma once

#include <string>
#include <vector>

#include "platform/framework/sync_objects.h"
#include "platform/win_types.h"
#include "tables/port_group.h"

namespace wardex {

class PrinterPortTable {
 public:
  // The spooler's EnumPrintersA; tests count the calls through their own.
  using EnumPrintersFunction = BOOL (*)(DWORD flags, LPCSTR name, DWORD level, LPBYTE buffer, DWORD size,
                                        LPDWORD needed, LPDWORD returned);
  explicit PrinterPortTable(EnumPrintersFunction enum_printers = nullptr);

  // TRUE when the share was found; target is then its port or the "UFName:" form.
  BOOL Lookup(const std::string& share_name, std::string& target);

  // Whether a port (with or without its trailing ":") belongs to the port group of "portlist.inf".
  static bool InPortGroup(const std::string& port_name);

 private:
  struct Printer {
    std::string share_name;
    std::string port_name;
    std::string printer_name;
  };
  void Rebuild();
  bool Find(const std::string& share_name, std::string& port_name);
  void MapTarget(std::string& target);

  EnumPrintersFunction enum_printers_;
  std::vector<Printer> printers_;
  PortGroup port_group_;
  CMutex mutex_;
  bool built_ = false;
  DWORD rebuilt_at_ = 0;
};

}  // namespace wardex
