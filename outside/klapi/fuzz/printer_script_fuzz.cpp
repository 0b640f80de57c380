// Feeds arbitrary text to the simulated printers' script parser.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "printer_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  auto script = klapi::ParsePrinterScript(std::string_view(reinterpret_cast<const char*>(data), size), error);
  if (script) {
    // A port section is looked up with kind 0 and a printer section with kind 1, so both branches
    // of find run on parsed names.
    for (const auto& device : script->devices) script->find(device.is_port_section ? 0 : 1, device.name);
  }
  return 0;
}
