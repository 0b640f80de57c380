// The Run value's command against trayvigil's path: arbitrary bytes, split at
// the first NUL into the registry data and the path. A command accepted must
// begin with the path (after one opening quote) and go on with a blank, a
// closing quote or nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/asciicase/ascii_case.h"
#include "hub/icon_restart.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t split = bytes.find('\0');
  const std::string_view command = bytes.substr(0, split);
  const std::string_view program = split == std::string_view::npos ? std::string_view() : bytes.substr(split + 1);
  if (!vigilhub::CommandRunsProgram(command, program)) return 0;
  const std::size_t start = !command.empty() && command.front() == '"' ? 1 : 0;
  if (program.empty() || command.size() < start + program.size() ||
      !status::EqualNoCase(command.substr(start, program.size()), program)) {
    std::abort();
  }
  const std::string_view rest = command.substr(start + program.size());
  if (!rest.empty() && rest.front() != ' ' && rest.front() != '\t' && !(start == 1 && rest.front() == '"')) std::abort();
  return 0;
}
