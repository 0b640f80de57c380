// Row loops are written for auto-vectorisation; GCC's -O2 cost model leaves
// most of them scalar, so this file asks for its full vectoriser.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")
#endif

#include "span/row_kernels.h"

#include "internal/row_kernel.h"

#include <algorithm>
#include <cstring>

namespace bandrast {
namespace {

// Copies stay within the part of the row that is still in the first-level cache.
constexpr std::size_t kChunkLimit = 8192;

inline std::uint8_t Mask(unsigned table, unsigned bit) { return (table >> bit) & 1 ? 0xFF : 0x00; }

}  // namespace

void PeriodicFill(std::uint8_t* dst, std::size_t n, const std::uint8_t* run, std::size_t runBytes,
                  std::size_t periodBytes) {
  if (n == 0 || periodBytes == 0) return;
  // A period of one repeated byte (a gray or solid gray colour) is a memset.
  if (periodBytes <= 64 && std::all_of(run + 1, run + periodBytes, [&](std::uint8_t b) { return b == run[0]; })) {
    std::memset(dst, run[0], n);
    return;
  }
  // The prepared run, then the filled part copied after itself: every copy
  // starts on a period boundary, and each is a long memcpy once the part has grown.
  std::size_t have = std::min(n, runBytes);
  std::memcpy(dst, run, have);
  const std::size_t chunkLimit = periodBytes * std::max<std::size_t>(1, kChunkLimit / periodBytes);
  while (have < n) {
    const std::size_t chunk = std::min({have, n - have, chunkLimit});
    std::memcpy(dst + have, dst, chunk);
    have += chunk;
  }
}

BANDRAST_ROW_KERNEL void Rop2Row(std::uint8_t* __restrict dst, const std::uint8_t* __restrict p, std::size_t n, unsigned table) {
  const std::uint8_t t0 = Mask(table, 0), t1 = Mask(table, 1), t2 = Mask(table, 2), t3 = Mask(table, 3);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t pi = p[i], di = dst[i];
    dst[i] = static_cast<std::uint8_t>((t0 & ~pi & ~di) | (t1 & ~pi & di) | (t2 & pi & ~di) | (t3 & pi & di));
  }
}

BANDRAST_ROW_KERNEL void Rop2RowMasked(std::uint8_t* __restrict dst, const std::uint8_t* __restrict p,
                   const std::uint8_t* __restrict mask, std::size_t n, unsigned table) {
  const std::uint8_t t0 = Mask(table, 0), t1 = Mask(table, 1), t2 = Mask(table, 2), t3 = Mask(table, 3);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t pi = p[i], di = dst[i], m = mask[i];
    std::uint8_t r = static_cast<std::uint8_t>((t0 & ~pi & ~di) | (t1 & ~pi & di) | (t2 & pi & ~di) | (t3 & pi & di));
    dst[i] = static_cast<std::uint8_t>((r & m) | (di & ~m));
  }
}

BANDRAST_ROW_KERNEL void XorRow(std::uint8_t* __restrict dst, const std::uint8_t* __restrict p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) dst[i] ^= p[i];
}

}  // namespace bandrast
