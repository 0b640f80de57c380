// Row loops are written for auto-vectorisation; GCC's -O2 cost model leaves
// most of them scalar, so this file asks for its full vectoriser.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")
#endif

#include "blit/blit_kernels.h"

namespace bandrast {

#define BANDRAST_KERNEL(name, expression)                                                                \
  void name(std::uint8_t* __restrict d, const std::uint8_t* __restrict s, const std::uint8_t* __restrict p, \
            std::size_t n) {                                                                           \
    for (std::size_t i = 0; i < n; ++i) {                                                              \
      const std::uint8_t D = d[i], S = s[i], P = p[i];                                                 \
      (void)D; (void)S;                                                                                       \
      (void)P;                                                                                         \
      d[i] = static_cast<std::uint8_t>(expression);                                                    \
    }                                                                                                  \
  }

BANDRAST_KERNEL(KernelNotSrcErase, ~(S | D))
BANDRAST_KERNEL(KernelSrcErase, S & ~D)
BANDRAST_KERNEL(KernelSrcInvert, S ^ D)
BANDRAST_KERNEL(KernelSrcAnd, S & D)
BANDRAST_KERNEL(KernelMergePaint, ~S | D)
BANDRAST_KERNEL(KernelSrcPaint, S | D)
BANDRAST_KERNEL(KernelPatInvert, P ^ D)
BANDRAST_KERNEL(KernelMergeCopy, P & S)
BANDRAST_KERNEL(KernelPatPaint, P | ~S | D)
BANDRAST_KERNEL(KernelDspdxax, (S & P) | (~S & D))

#undef BANDRAST_KERNEL

void InvertRow(std::uint8_t* __restrict d, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<std::uint8_t>(~d[i]);
}

void Rop3Row(std::uint8_t* __restrict d, const std::uint8_t* __restrict s, const std::uint8_t* __restrict p,
             std::size_t n, unsigned index) {
  // a[k] is all ones when bit k of the index is set; k = 4p + 2s + d.
  std::uint8_t a[8];
  for (unsigned k = 0; k < 8; ++k) a[k] = (index >> k) & 1 ? 0xFF : 0x00;
  const std::uint8_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3], a4 = a[4], a5 = a[5], a6 = a[6], a7 = a[7];
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t D = d[i], S = s[i], P = p[i];
    const std::uint8_t m11 = S & D, m10 = S & ~D, m01 = ~S & D, m00 = ~(S | D);
    const std::uint8_t whenPattern = (m00 & a4) | (m01 & a5) | (m10 & a6) | (m11 & a7);
    const std::uint8_t withoutPattern = (m00 & a0) | (m01 & a1) | (m10 & a2) | (m11 & a3);
    d[i] = static_cast<std::uint8_t>((P & whenPattern) | (~P & withoutPattern));
  }
}

}  // namespace bandrast
