// Command lines come from other programs: splitting any line must be safe,
// and quoting what it gives back must reproduce the same arguments.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/processes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  auto arguments = platform::SplitCommandLine(line);
  if (arguments.empty()) return 0;
  std::string joined = "\"" + arguments[0] + "\"";
  for (std::size_t i = 1; i < arguments.size(); ++i) joined += " " + platform::QuoteCommandLineArgument(arguments[i]);
  if (platform::SplitCommandLine(joined) != arguments) std::abort();
  // Any text at all is one argument once quoted.
  std::string single = "p " + platform::QuoteCommandLineArgument(line);
  auto back = platform::SplitCommandLine(single);
  if (back.size() != 2 || back[1] != line) std::abort();
  return 0;
}
