// Row loops are written for auto-vectorisation; GCC's -O2 cost model leaves
// most of them scalar, so this file asks for its full vectoriser.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")
#endif

#include "blit/blit_kernels.h"

#include <cstring>

#include "blit/blit_op.h"
#include "internal/row_kernel.h"

namespace bandrast {

#define BANDRAST_KERNEL(name, expression)                                                                \
  BANDRAST_ROW_KERNEL void name(std::uint8_t* __restrict d, const std::uint8_t* __restrict s, const std::uint8_t* __restrict p, \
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

BANDRAST_ROW_KERNEL void InvertRow(std::uint8_t* __restrict d, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<std::uint8_t>(~d[i]);
}

BANDRAST_ROW_KERNEL void Rop3Row(std::uint8_t* __restrict d, const std::uint8_t* __restrict s,
                                 const std::uint8_t* __restrict p, std::size_t n, unsigned index) {
  // The index as a polynomial over GF(2): the result is the exclusive-or of
  // the monomials 1, D, S, SD (coefficients c) plus P times the exclusive-or of
  // the same monomials (coefficients e). Each coefficient is a byte mask.
  auto bit = [index](unsigned k) -> unsigned { return (index >> k) & 1; };
  auto mask = [](unsigned b) -> std::uint8_t { return b ? 0xFF : 0x00; };
  auto anf = [&](unsigned base, std::uint8_t out[4]) {
    const unsigned t0 = bit(base), t1 = bit(base + 1), t2 = bit(base + 2), t3 = bit(base + 3);
    out[0] = mask(t0);
    out[1] = mask(t0 ^ t1);
    out[2] = mask(t0 ^ t2);
    out[3] = mask(t0 ^ t1 ^ t2 ^ t3);
  };
  std::uint8_t c[4], c1[4];
  anf(0, c);
  anf(4, c1);
  const std::uint8_t c0 = c[0], cD = c[1], cS = c[2], cSD = c[3];
  const std::uint8_t e0 = c[0] ^ c1[0], eD = c[1] ^ c1[1], eS = c[2] ^ c1[2], eSD = c[3] ^ c1[3];
  // Without the pattern the index's two halves are equal, so the P term
  // vanishes; without the source the S terms do (cS, cSD, eS, eSD are 0).
  if (!p && !s) {
    for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<std::uint8_t>(c0 ^ (cD & d[i]));
    return;
  }
  if (!p) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t D = d[i], S = s[i];
      d[i] = static_cast<std::uint8_t>(c0 ^ (cD & D) ^ (cS & S) ^ (cSD & S & D));
    }
    return;
  }
  if (!s) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t D = d[i], P = p[i];
      d[i] = static_cast<std::uint8_t>(c0 ^ (cD & D) ^ (P & (e0 ^ (eD & D))));
    }
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t D = d[i], S = s[i], P = p[i], SD = S & D;
    const std::uint8_t without = c0 ^ (cD & D) ^ (cS & S) ^ (cSD & SD);
    const std::uint8_t difference = e0 ^ (eD & D) ^ (eS & S) ^ (eSD & SD);
    d[i] = static_cast<std::uint8_t>(without ^ (P & difference));
  }
}

BANDRAST_ROW_KERNEL void Rop3UnaryRow(std::uint8_t* __restrict d, std::size_t n, unsigned index, unsigned weight) {
  const std::uint8_t whereZero = (index & 1) ? 0xFF : 0x00;
  const std::uint8_t whereOne = ((index >> weight) & 1) ? 0xFF : 0x00;
  if (weight == 0 || whereZero == whereOne) {
    std::memset(d, whereZero, n);
    return;
  }
  if (whereOne == 0xFF) return;  // the operand itself, already in place
  for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<std::uint8_t>(~d[i]);
}

int SingleOperandWeight(unsigned index) {
  const bool pattern = RopUsesPattern(index), source = RopUsesSource(index), destination = RopUsesDestination(index);
  if (pattern + source + destination > 1) return -1;
  return pattern ? 4 : source ? 2 : destination ? 1 : 0;
}

}  // namespace bandrast
