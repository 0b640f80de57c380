/*
 * Divides unsigned magnitudes and puts the sign back afterwards, so one rounding step serves both
 * signs.
 */
#include "platform/mul_div.h"

#include <cstdint>
#include <cstdlib>

int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  std::int64_t product = static_cast<std::int64_t>(number) * numerator;
  bool negative = (product < 0) != (denominator < 0);
  std::uint64_t magnitude = static_cast<std::uint64_t>(product < 0 ? -product : product);
  std::uint64_t divisor = static_cast<std::uint64_t>(denominator < 0 ? -static_cast<std::int64_t>(denominator) : denominator);
  // Half the divisor is added before the truncating division: 7 over 2 gives (7 + 1) / 2 = 4.
  std::uint64_t quotient = (magnitude + divisor / 2) / divisor;
  if (negative) {
    // The negative range reaches one further, so a magnitude of 2147483648 still fits here.
    if (quotient > 0x80000000ull) return -1;
    return static_cast<int>(-static_cast<std::int64_t>(quotient));
  }
  if (quotient > 0x7FFFFFFFull) return -1;
  return static_cast<int>(quotient);
}
