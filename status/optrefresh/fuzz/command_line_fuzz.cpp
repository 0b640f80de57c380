// ParseParam sequences: the input split at NUL bytes into arguments, parsed
// and validated; every value lands in a slot whose flag was marked.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "commandline/opt_refresh_command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments(1);
  for (std::size_t i = 0; i < size && arguments.size() < 64; ++i) {
    if (data[i] == 0)
      arguments.emplace_back();
    else
      arguments.back() += static_cast<char>(data[i]);
  }
  optrefresh::COptRefreshCommandLine line;
  AfxParseArguments(arguments, line);
  for (int slot = 0; slot < optrefresh::COptRefreshCommandLine::kSlotCount; ++slot)
    if (!line.m_strValue[slot].IsEmpty() && !line.m_bAwaited[slot]) std::abort();
  if (line.Validate() && line.m_nD != 0 && line.m_nD != 1) std::abort();
  return 0;
}
