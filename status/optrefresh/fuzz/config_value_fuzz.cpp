// QNCNF2Data values of any size read into the 48-byte record: never more than
// 48 bytes are handed over, and the bytes behind the record stay untouched.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

#include "platform/machine_root.h"
#include "registry/printer_registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    platform::EnsureMachineRootLayout();
    return optrefresh::CPrinterDriverDataReg().CreateDriverDataKey("Fuzz");
  }();
  if (!ready) std::abort();
  optrefresh::CPrinterDriverDataReg driver_data;
  if (!driver_data.WriteConfig(data, static_cast<DWORD>(std::min<std::size_t>(size, 4096)), "Fuzz")) return 0;
  std::array<BYTE, 64> record;
  record.fill(0xEE);
  DWORD asked = 48;
  if (!driver_data.ReadConfig(record.data(), &asked, "Fuzz")) std::abort();
  const std::size_t stored = std::min<std::size_t>(size, 4096);
  if (asked != std::min<std::size_t>(stored, 48)) std::abort();
  for (std::size_t i = 0; i < 64; ++i) {
    const BYTE expected = i < asked ? data[i] : 0xEE;
    if (record[i] != expected) std::abort();
  }
  return 0;
}
