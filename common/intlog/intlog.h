// Integer natural logarithm and power-law tables, without floating point.
#pragma once

#include <cstdint>

namespace intlog {

// 5000 x ln(n), rounded per prime factor: the sum of the rounded logarithms of
// n's prime factors. Exact for 1..520 and for any n whose prime factors above
// 23 are at most one prime below 510; a larger leftover cofactor adds nothing.
// n <= 0 gives 0.
std::int32_t IntLn5000(std::int32_t n);

// Fills table[0..255] with 255 x (i / 255)^(g / 2048), within one of the rounded
// value: table[0] = 0, table[255] = 255, non-decreasing.
void PowerCurveTable(std::int32_t g, std::uint8_t table[256]);

}  // namespace intlog
