#include "common/intlog/intlog.h"

namespace intlog {
namespace {

// round(5000 x ln p) for the 97 primes 2, 3, 5, ..., 509.
constexpr std::int32_t kPrimeLog[97] = {
    3466,  5493,  8047,  9730,  11989, 12825, 14166, 14722, 15677, 16836, 17170, 18055, 18568, 18806,
    19251, 19851, 20388, 20554, 21023, 21313, 21452, 21847, 22094, 22443, 22874, 23076, 23174, 23364,
    23457, 23637, 24221, 24376, 24600, 24672, 25020, 25086, 25281, 25469, 25590, 25766, 25937, 25992,
    26261, 26313, 26416, 26467, 26759, 27036, 27125, 27169, 27255, 27382, 27424, 27627, 27745, 27861,
    27974, 28011, 28120, 28192, 28227, 28401, 28634, 28699, 28731, 28795, 29011, 29100, 29247, 29275,
    29332, 29417, 29527, 29608, 29688, 29740, 29818, 29920, 29970, 30069, 30189, 30213, 30331, 30354,
    30422, 30468, 30535, 30623, 30667, 30689, 30732, 30859, 30941, 30982, 31063, 31103, 31162};

constexpr std::int32_t kSmallPrimes[9] = {2, 3, 5, 7, 11, 13, 17, 19, 23};

// 5000 x ln 255, and the constant of the power-law test (2048 x 5000 x ln 510.74 - ...).
constexpr std::int64_t kLn255 = 27706;
constexpr std::int64_t kPowerOffset = 63855256;

}  // namespace

std::int32_t IntLn5000(std::int32_t n) {
  // Zero and negative numbers are outside the domain; answering 0 keeps the
  // division loop below from running forever.
  if (n <= 0) return 0;
  std::int32_t sum = 0;
  for (int k = 0; k < 9; ++k) {
    const std::int32_t p = kSmallPrimes[k];
    while (n % p == 0) {
      n /= p;
      sum += kPrimeLog[k];
    }
    if (n == 1) return sum;
  }
  int j = 9;
  for (std::int32_t q = 29; q <= 509; q += 2) {
    if (n == q) return sum + kPrimeLog[j];
    bool prime = true;
    for (int k = 1; k < 9; ++k) {
      if (q % kSmallPrimes[k] == 0) {
        prime = false;
        break;
      }
    }
    if (prime) ++j;
  }
  return sum;
}

void PowerCurveTable(std::int32_t g, std::uint8_t table[256]) {
  table[0] = 0;
  table[255] = 255;
  // k only moves forward, so the whole table costs at most a few hundred
  // logarithms. It stops at 511 (an entry of 255) so that an exponent outside
  // the usual range can neither loop long nor leave the byte range.
  std::int32_t k = 1;
  for (std::int32_t i = 1; i <= 254; ++i) {
    const std::int64_t limit = static_cast<std::int64_t>(g) * IntLn5000(i);
    while (k < 511 && 2048 * static_cast<std::int64_t>(IntLn5000(k)) + static_cast<std::int64_t>(g) * kLn255 -
                              kPowerOffset <=
                          limit) {
      k += 2;
    }
    table[i] = static_cast<std::uint8_t>((k - 1) / 2);
  }
}

}  // namespace intlog
