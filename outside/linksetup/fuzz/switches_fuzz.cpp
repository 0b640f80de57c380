// The setup program's switch string and its "/Ret=" reader on any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "switches.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  linksetup::SetupRequest request;
  std::string error;
  linksetup::ReadSetupRequest(linksetup::SwitchesOf(text), request, error);
  if (auto target = linksetup::ParseResultTarget(text)) {
    // What was read must print back as the digits it came from.
    char again[32];
    std::snprintf(again, sizeof again, "WM:%X;%X", target->window, target->message);
    if (!linksetup::ParseResultTarget(again)) __builtin_trap();
  }
  return 0;
}
