// The progress program's parameter-file reader over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "parameter_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  auto parsed = progview::ParseProgressParameters(std::string_view(reinterpret_cast<const char*>(data), size), error);
  // ParseLine refuses empty values, so a successful parse must fill both; the trap turns a breach
  // into a crash the fuzzer reports.
  if (parsed && (parsed->printer.empty() || parsed->output.empty())) __builtin_trap();
  return 0;
}
