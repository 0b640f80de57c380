/*
 * Turns one source row into band bytes for a blit, by three independent routes: two-colour bits,
 * three-byte pixels and gray samples. The three-byte route chains its loops from widest to
 * narrowest, each returning how many pixels it finished so that the next starts there, and a
 * scalar loop completes the row. Nothing is kept between calls except two processor feature flags.
 */
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")
#endif

#include "blit/source_fetch.h"

#include "internal/row_kernel.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace bandrast {

// Bit 7 of a byte is its leftmost pixel. With firstBit 10, pixel 0 comes from byte 1, shifted
// right by 5. A bpp other than 1 writes three bytes per pixel.
void FetchMonoRow(std::uint8_t* out, const std::uint8_t* row, long long firstBit, std::size_t pixels,
                  const std::uint8_t* zero, const std::uint8_t* one, int bpp) {
  if (bpp == 1) {
    // The local copy spares reloading the colours, since byte writes through out could alias zero
    // and one.
    const std::uint8_t colours[2] = {zero[0], one[0]};
    for (std::size_t i = 0; i < pixels; ++i) {
      const long long bit = firstBit + static_cast<long long>(i);
      out[i] = colours[(row[bit >> 3] >> (7 - (bit & 7))) & 1];
    }
    return;
  }
  for (std::size_t i = 0; i < pixels; ++i) {
    const long long bit = firstBit + static_cast<long long>(i);
    const std::uint8_t* colour = (row[bit >> 3] >> (7 - (bit & 7))) & 1 ? one : zero;
    out[3 * i] = colour[0];
    out[3 * i + 1] = colour[1];
    out[3 * i + 2] = colour[2];
  }
}

#if defined(__x86_64__)
// Five pixels per step: one unaligned 16-byte load, one byte shuffle, one
// 16-byte store whose last byte the next step overwrites. Returns the pixels done.
__attribute__((target("ssse3"))) static std::size_t FetchRgbRowSsse3(std::uint8_t* out, const std::uint8_t* src,
                                                                     std::size_t pixels) {
  // Bytes 0 and 2 of each triple trade places. Byte 15 belongs to the sixth pixel and passes
  // through unswapped.
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  std::size_t i = 0;
  // Six pixels are 18 bytes, so the 16-byte load and store stay inside the row; five would be one
  // byte short. Sixteen pixels take three steps and return 15.
  for (; pixels - i >= 6; i += 5) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * i), _mm_shuffle_epi8(v, order));
  }
  return i;
}
#endif

#if defined(__x86_64__)
#if !defined(__clang__)
// GCC's own header trips its uninitialised-value warning in the permutation.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Twenty-one pixels per step with one full 64-byte byte permutation.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) static std::size_t FetchRgbRowVbmi(std::uint8_t* out,
                                                                                         const std::uint8_t* src,
                                                                                         std::size_t pixels) {
  alignas(64) std::uint8_t indexes[64];
  // Index k names the source byte for output byte k: 3, 4, 5 give 5, 4, 3.
  for (int k = 0; k < 63; ++k) indexes[k] = static_cast<std::uint8_t>(3 * (k / 3) + 2 - k % 3);
  indexes[63] = 63;
  const __m512i order = _mm512_load_si512(indexes);
  std::size_t i = 0;
  // A step touches 64 bytes, more than 21 pixels (63) but within 22 (66).
  for (; pixels - i >= 22; i += 21) {
    const __m512i v = _mm512_loadu_si512(src + 3 * i);
    _mm512_storeu_si512(out + 3 * i, _mm512_permutexvar_epi8(order, v));
  }
  return i;
}
#endif

void FetchRgbRow(std::uint8_t* out, const std::uint8_t* src, std::size_t pixels) {
  std::size_t i = 0;
#if defined(__x86_64__)
  static const bool vbmi = __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw");
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  if (vbmi && pixels >= 22) i = FetchRgbRowVbmi(out, src, pixels);
  // Of 50 pixels the wide loop does 42, this one 5, and the scalar loop 3.
  if (ssse3 && pixels - i >= 6) i += FetchRgbRowSsse3(out + 3 * i, src + 3 * i, pixels - i);
#endif
  for (; i < pixels; ++i) {
    out[3 * i] = src[3 * i + 2];
    out[3 * i + 1] = src[3 * i + 1];
    out[3 * i + 2] = src[3 * i];
  }
}

void FetchGrayRow(std::uint8_t* out, const std::uint8_t* row, long long firstX, int bitsPixel, std::size_t pixels) {
  if (bitsPixel == 8) {
    std::memcpy(out, row + firstX, pixels);
    return;
  }
  for (std::size_t i = 0; i < pixels; ++i) out[i] = row[((firstX + static_cast<long long>(i)) * bitsPixel) / 8];
}

}  // namespace bandrast
