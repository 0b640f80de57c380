// The "PortGrp" reader over arbitrary profile text in portlist.inf.
#include <cstdint>
#include <fstream>

#include "platform/machine_root.h"
#include "tables/printer_port_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Static, so the folder layout is set up once, at the first input.
  static bool ready = platform::EnsureMachineRootLayout();
  (void)ready;
  {
    // The inner scope closes the stream, so the whole text is written out before InPortGroup runs.
    std::ofstream file(platform::SystemFolder() / "portlist.inf", std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  for (const char* port : {"USBP:", "usbp3", "LPT1:", "", ":", "Name01"}) wardex::PrinterPortTable::InPortGroup(port);
  return 0;
}
