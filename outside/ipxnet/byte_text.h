// Byte strings written as text, as the device scripts give them: hexadecimal
// pairs (blanks, commas and colons between them are skipped) and quoted text
// ("" inside quotes is one double quote). 01 A0 "AB" gives 01 A0 41 42, and a
// lone digit before a blank is one byte: 1 2 gives 01 02.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace ipxnet {

std::vector<std::uint8_t> BytesFromText(std::string_view text);

}  // namespace ipxnet
