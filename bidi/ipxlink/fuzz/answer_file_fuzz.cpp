// The answer file reader on arbitrary contents; the first line of the input
// is the queue path asked for.
#include <cstddef>
#include <cstdint>
#include <string>

#include "netware/helper_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t line_end = input.find('\n');
  const std::string queue = input.substr(0, line_end == std::string::npos ? 0 : line_end);
  ipxlink::BlockFile file;
  if (file.OpenText(line_end == std::string::npos ? input : input.substr(line_end + 1)) != 1) return 0;
  ipxlink::LinkedPrintServer answer;
  if (ipxlink::ReadAnswerBlocks(file, queue, &answer) && answer.port > 0xFF) __builtin_trap();
  return 0;
}
