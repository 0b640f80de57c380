// Port mappings come from the port list, which any program of the machine may
// write: the parser must refuse what it does not understand and never leave
// the machine root for a drive path.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/spooler/internal/port_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto split = text.find('\n');
  std::string_view port = split == std::string_view::npos ? std::string_view("LPT1:") : text.substr(0, split);
  std::string_view mapping = split == std::string_view::npos ? text : text.substr(split + 1);
  auto target = platform::spool::ParsePortTarget(port, mapping);
  if (target && target->kind == platform::spool::PortTarget::Kind::kTcp) {
    if (target->port == 0 || target->host.empty()) __builtin_trap();
  }
  if (target && target->kind == platform::spool::PortTarget::Kind::kPath) {
    for (const auto& part : target->path) {
      if (part == "..") __builtin_trap();
    }
  }
  auto file = platform::spool::DefaultPortFile(port);
  if (file.filename().string().find('/') != std::string::npos || file.filename() == "..") __builtin_trap();
  return 0;
}
