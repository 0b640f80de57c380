// A count with its noun, for the lines the tools print: "1 program",
// "0 programs", "2 programs".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace toolsupport {

// The count, a space and the noun: the singular for exactly 1, else the
// plural, which is the singular with "s" unless given ("brush", "brushes").
std::string Counted(std::uint64_t count, std::string_view singular, std::string_view plural = {});

}  // namespace toolsupport
