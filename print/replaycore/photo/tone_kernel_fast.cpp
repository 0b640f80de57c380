// The tone and colour kernel made fast: its divisions by G1, B1 and the
// saturation's divisor become multiplications with exact reciprocals
// (for 0 <= n and n x d < 2^32, floor(n x ceil(2^32 / d) / 2^32) is
// floor(n / d)), and each pixel's blends are computed without copies.
// Same bytes as the plain kernel. Lines without memory-colour blends run
// eight pixels at a time (see ToneWithoutBlends).
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "stage_kernels.h"

namespace replaycore::photo {
namespace {

constexpr std::array<std::uint64_t, 511> MakeReciprocals() {
  std::array<std::uint64_t, 511> table{};
  for (std::uint64_t d = 1; d < 511; ++d) table[d] = ((std::uint64_t{1} << 32) + d - 1) / d;
  return table;
}
constexpr std::array<std::uint64_t, 511> kReciprocal = MakeReciprocals();

// n / d truncated toward zero, for |n| x d < 2^32 and 1 <= d <= 510.
inline int Quotient(int n, int d) {
  const std::uint64_t magnitude = static_cast<std::uint64_t>(n < 0 ? -n : n);
  const int q = static_cast<int>((magnitude * kReciprocal[d]) >> 32);
  return n < 0 ? -q : q;
}

inline int ClampByte(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

struct Tables {
  const std::uint8_t* const* green;
  const std::uint8_t* const* sky;
  const std::uint8_t* const* skin;
};

#if defined(__SSE2__)

// (38 r + 76 g + 14 b) >> 7 of eight channel triples of 0..255 (at most
// 32640 before the shift: no lane overflows).
inline __m128i LumaOf(__m128i r, __m128i g, __m128i b) {
  __m128i sum = _mm_add_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(38)), _mm_mullo_epi16(g, _mm_set1_epi16(76)));
  sum = _mm_add_epi16(sum, _mm_mullo_epi16(b, _mm_set1_epi16(14)));
  return _mm_srli_epi16(sum, 7);
}

// floor(numerator / divisor) for eight 16-bit lanes, numerator below 2^16
// and divisor 1..510: the quotient is at most 256, so the float division's
// rounding (below 2^-16) never reaches the next integer, which lies at least
// 1/510 away.
inline __m128i QuotientOf(__m128i numerator, __m128i divisor) {
  const __m128i zero = _mm_setzero_si128();
  __m128 low = _mm_div_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(numerator, zero)),
                          _mm_cvtepi32_ps(_mm_unpacklo_epi16(divisor, zero)));
  __m128 high = _mm_div_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(numerator, zero)),
                           _mm_cvtepi32_ps(_mm_unpackhi_epi16(divisor, zero)));
  return _mm_packs_epi32(_mm_cvttps_epi32(low), _mm_cvttps_epi32(high));
}

// The saturation step on eight pixels whose channels are 0..255, for an
// amount of 0..128, where every product fits a 16-bit lane: (s - 128)^2 is
// at most 16384 and k x (c - y) at most 128 x 255 in magnitude.
inline void SaturateEight(__m128i& r, __m128i& g, __m128i& b, __m128i amount, __m128i amount_times_4) {
  const __m128i high = _mm_max_epi16(_mm_max_epi16(r, g), b);
  const __m128i low = _mm_min_epi16(_mm_min_epi16(r, g), b);
  const __m128i sum = _mm_add_epi16(high, low);
  const __m128i below_256 = _mm_cmplt_epi16(sum, _mm_set1_epi16(256));
  __m128i divisor = _mm_or_si128(_mm_and_si128(below_256, sum),
                                 _mm_andnot_si128(below_256, _mm_sub_epi16(_mm_set1_epi16(510), sum)));
  // A grey (high = low) has saturation 0 whatever the divisor; 0 and 255
  // would give a divisor of 0.
  divisor = _mm_max_epi16(divisor, _mm_set1_epi16(1));
  const __m128i s = QuotientOf(_mm_slli_epi16(_mm_sub_epi16(high, low), 8), divisor);
  const __m128i distance = _mm_sub_epi16(s, _mm_set1_epi16(128));
  // ((s - 128)^2 x amount) >> 14 as the high half of (s - 128)^2 x 4 amount.
  const __m128i k = _mm_sub_epi16(amount, _mm_mulhi_epu16(_mm_mullo_epi16(distance, distance), amount_times_4));
  const __m128i y = LumaOf(r, g, b);
  g = _mm_add_epi16(g, _mm_srai_epi16(_mm_mullo_epi16(k, _mm_sub_epi16(g, y)), 8));
  b = _mm_add_epi16(b, _mm_srai_epi16(_mm_mullo_epi16(k, _mm_sub_epi16(b, y)), 8));
  r = _mm_add_epi16(r, _mm_srai_epi16(_mm_mullo_epi16(_mm_srli_epi16(k, 1), _mm_sub_epi16(r, y)), 8));
}

// The kernel for lines without memory colours (colour type 0, not
// monochrome): the base curves are read pixel by pixel into planes, the
// saturation, clamping and luminance run on eight pixels at once, and the
// planes are laid out again.
void ToneWithoutBlends(const std::uint8_t* const base[4], bool saturate, int amount, const std::uint8_t* in,
                       std::int32_t count, std::uint8_t* bytes, std::int32_t* ints) {
  constexpr std::int32_t kChunk = 64;
  alignas(16) std::int16_t planes[3][kChunk];
  alignas(16) std::uint8_t clamped[3][kChunk];
  alignas(16) std::int16_t luma[kChunk];
  const std::uint8_t* ar = base[1];
  const std::uint8_t* ag = base[2];
  const std::uint8_t* ab = base[3];
  const __m128i amount_lanes = _mm_set1_epi16(static_cast<std::int16_t>(amount));
  const __m128i amount_times_4 = _mm_set1_epi16(static_cast<std::int16_t>(4 * amount));
  for (std::int32_t start = 0; start < count; start += kChunk) {
    const std::int32_t n = count - start < kChunk ? count - start : kChunk;
    const std::uint8_t* pixel = in + 3 * start;
    for (std::int32_t i = 0; i < n; ++i, pixel += 3) {
      planes[0][i] = ar[pixel[0]];
      planes[1][i] = ag[pixel[1]];
      planes[2][i] = ab[pixel[2]];
    }
    for (std::int32_t i = n; i % 8 != 0; ++i) planes[0][i] = planes[1][i] = planes[2][i] = 0;
    for (std::int32_t i = 0; i < n; i += 8) {  // lanes past n are unused
      __m128i r = _mm_load_si128(reinterpret_cast<const __m128i*>(planes[0] + i));
      __m128i g = _mm_load_si128(reinterpret_cast<const __m128i*>(planes[1] + i));
      __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(planes[2] + i));
      if (saturate) SaturateEight(r, g, b, amount_lanes, amount_times_4);
      // The pack clamps each channel to 0..255.
      const __m128i rg = _mm_packus_epi16(r, g);
      const __m128i bb = _mm_packus_epi16(b, b);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(clamped[0] + i), rg);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(clamped[1] + i), _mm_srli_si128(rg, 8));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(clamped[2] + i), bb);
      if (ints) {
        const __m128i zero = _mm_setzero_si128();
        _mm_store_si128(reinterpret_cast<__m128i*>(luma + i),
                        LumaOf(_mm_unpacklo_epi8(rg, zero), _mm_unpackhi_epi8(rg, zero), _mm_unpacklo_epi8(bb, zero)));
      }
    }
    if (bytes) {
      std::uint8_t* out = bytes + 3 * start;
      for (std::int32_t i = 0; i < n; ++i, out += 3) {
        out[0] = clamped[0][i];
        out[1] = clamped[1][i];
        out[2] = clamped[2][i];
      }
    }
    if (ints) {
      std::int32_t* out = ints + 3 * start;
      for (std::int32_t i = 0; i < n; ++i, out += 3) {
        out[0] = luma[i];
        out[1] = clamped[0][i] - luma[i];
        out[2] = clamped[2][i] - luma[i];
      }
    }
  }
}

#endif

}  // namespace

void ToneKernelFast(const ToneSettings& settings, const std::uint8_t* in, std::int32_t count, std::uint8_t* bytes,
                    std::int32_t* ints) {
  const PexCurveTables& curves = *settings.curves;
  const std::uint32_t* lr = settings.luminance->red;
  const std::uint32_t* lg = settings.luminance->green;
  const std::uint32_t* lb = settings.luminance->blue;
  const std::uint8_t* ar = curves.tables[kBaseCurves][1];
  const std::uint8_t* ag = curves.tables[kBaseCurves][2];
  const std::uint8_t* ab = curves.tables[kBaseCurves][3];
  const bool monochrome = settings.scene_mode == 3 || settings.scene_mode == 4;
  const int type = settings.colour_type > 7 || settings.colour_type < 0 ? 0 : settings.colour_type;
  const bool use_green = type & 1, use_sky = type & 2, use_skin = type & 4;
  const int blends = use_green + use_sky + use_skin;
  const Tables sets{curves.tables[kGreenCurves], curves.tables[kSkyCurves], curves.tables[kSkinCurves]};
  const int amount = curves.saturation_amount;
  const bool saturate = settings.saturation && !monochrome;
#if defined(__SSE2__)
  if (!monochrome && blends == 0 && (!saturate || (amount >= 0 && amount <= 128)) && HasStandardWeights(*settings.luminance)) {
    ToneWithoutBlends(curves.tables[kBaseCurves], saturate, amount, in, count, bytes, ints);
    return;
  }
#endif

  for (std::int32_t i = 0; i < count; ++i, in += 3) {
    const int R = in[0], G = in[1], B = in[2];
    int r, g, b;
    if (monochrome) {
      const int y = static_cast<int>((lr[R] + lg[G] + lb[B]) >> 7);
      r = ar[y];
      g = ag[y];
      b = ab[y];
    } else {
      const int r1 = ar[R], g1 = ag[G], b1 = ab[B];
      if (blends == 0) {
        r = r1, g = g1, b = b1;
      } else {
        int sr = 0, sg = 0, sb = 0;
        if (use_green) {
          int w = g1 == 0 ? 0 : Quotient((2 * g1 - r1 - b1) * 128, g1);
          if (w > 256) w = 256;
          if (w > 0) {
            sr += ((256 - w) * r1 + w * sets.green[1][R]) >> 8;
            sg += ((256 - w) * g1 + w * sets.green[2][G]) >> 8;
            sb += ((256 - w) * b1 + w * sets.green[3][B]) >> 8;
          } else {
            sr += r1, sg += g1, sb += b1;
          }
        }
        if (use_sky) {
          int w = b1 == 0 ? 0 : Quotient((2 * b1 - r1 - g1) * 192, b1);
          if (w > 256) w = 256;
          if (w > 0) {
            sr += ((256 - w) * r1 + w * sets.sky[1][R]) >> 8;
            sg += ((256 - w) * g1 + w * sets.sky[2][G]) >> 8;
            sb += ((256 - w) * b1 + w * sets.sky[3][B]) >> 8;
          } else {
            sr += r1, sg += g1, sb += b1;
          }
        }
        if (use_skin) {
          if (r1 > 128) {
            const int t = r1 - 128;
            sr += ((128 - t) * r1 + t * sets.skin[1][R]) >> 7;
            sg += ((128 - t) * g1 + t * sets.skin[2][G]) >> 7;
            sb += ((128 - t) * b1 + t * sets.skin[3][B]) >> 7;
          } else {
            sr += r1, sg += g1, sb += b1;
          }
        }
        if (blends == 1) r = sr, g = sg, b = sb;
        else if (blends == 2) r = sr >> 1, g = sg >> 1, b = sb >> 1;
        else r = sr / 3, g = sg / 3, b = sb / 3;
      }
      if (saturate) {
        const int high = r > g ? (r > b ? r : b) : (g > b ? g : b);
        const int low = r < g ? (r < b ? r : b) : (g < b ? g : b);
        int s = 0;
        if (high != low) {
          const int sum = high + low;
          s = Quotient((high - low) << 8, sum < 256 ? sum : 510 - sum);
        }
        const int k = amount - (((s - 128) * (s - 128) * amount) >> 14);
        const int y = static_cast<int>((lr[r] + lg[g] + lb[b]) >> 7);
        g += (k * (g - y)) >> 8;
        b += (k * (b - y)) >> 8;
        r += ((k / 2) * (r - y)) >> 8;
      }
      r = ClampByte(r);
      g = ClampByte(g);
      b = ClampByte(b);
    }
    if (bytes) {
      bytes[3 * i] = static_cast<std::uint8_t>(r);
      bytes[3 * i + 1] = static_cast<std::uint8_t>(g);
      bytes[3 * i + 2] = static_cast<std::uint8_t>(b);
    }
    if (ints) {
      const int y = static_cast<int>((lr[r] + lg[g] + lb[b]) >> 7);
      ints[3 * i] = y;
      ints[3 * i + 1] = r - y;
      ints[3 * i + 2] = b - y;
    }
  }
}

}  // namespace replaycore::photo
