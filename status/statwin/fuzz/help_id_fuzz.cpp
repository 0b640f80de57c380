// Help topics of tips read from arbitrary strings.
#include <cstddef>
#include <cstdint>
#include <string>

#include "controls/tip_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)statwin::ParseHelpId(text.c_str());
  return 0;
}
