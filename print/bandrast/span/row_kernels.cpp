// Row loops are written for auto-vectorisation; GCC's -O2 cost model leaves
// most of them scalar, so this file asks for its full vectoriser.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")
#endif

#include "span/row_kernels.h"

#include <cstring>

namespace bandrast {
namespace {

// A block of 192 bytes holds a whole number of periods for every period that
// divides it (1, 3, 8, 24, 48, ... bytes), so it can be stored again and again.
constexpr std::size_t kBlock = 192;

inline std::uint8_t Mask(unsigned table, unsigned bit) { return (table >> bit) & 1 ? 0xFF : 0x00; }

}  // namespace

void PeriodicFill(std::uint8_t* dst, std::size_t n, const std::uint8_t* period, std::size_t periodBytes) {
  if (n == 0 || periodBytes == 0) return;
  if (kBlock % periodBytes == 0) {
    alignas(32) std::uint8_t block[kBlock];
    for (std::size_t i = 0; i < kBlock; i += periodBytes) std::memcpy(block + i, period, periodBytes);
    while (n >= kBlock) {
      std::memcpy(dst, block, kBlock);
      dst += kBlock;
      n -= kBlock;
    }
    std::memcpy(dst, block, n);
    return;
  }
  while (n >= periodBytes) {
    std::memcpy(dst, period, periodBytes);
    dst += periodBytes;
    n -= periodBytes;
  }
  std::memcpy(dst, period, n);
}

void Rop2Row(std::uint8_t* __restrict dst, const std::uint8_t* __restrict p, std::size_t n, unsigned table) {
  const std::uint8_t t0 = Mask(table, 0), t1 = Mask(table, 1), t2 = Mask(table, 2), t3 = Mask(table, 3);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t pi = p[i], di = dst[i];
    dst[i] = static_cast<std::uint8_t>((t0 & ~pi & ~di) | (t1 & ~pi & di) | (t2 & pi & ~di) | (t3 & pi & di));
  }
}

void Rop2RowMasked(std::uint8_t* __restrict dst, const std::uint8_t* __restrict p,
                   const std::uint8_t* __restrict mask, std::size_t n, unsigned table) {
  const std::uint8_t t0 = Mask(table, 0), t1 = Mask(table, 1), t2 = Mask(table, 2), t3 = Mask(table, 3);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t pi = p[i], di = dst[i], m = mask[i];
    std::uint8_t r = static_cast<std::uint8_t>((t0 & ~pi & ~di) | (t1 & ~pi & di) | (t2 & pi & ~di) | (t3 & pi & di));
    dst[i] = static_cast<std::uint8_t>((r & m) | (di & ~m));
  }
}

void XorRow(std::uint8_t* __restrict dst, const std::uint8_t* __restrict p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) dst[i] ^= p[i];
}

}  // namespace bandrast
