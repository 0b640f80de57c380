// The tone and colour kernel made fast: its divisions by G1, B1 and the
// saturation's divisor become multiplications with exact reciprocals
// (for 0 <= n and n x d < 2^32, floor(n x ceil(2^32 / d) / 2^32) is
// floor(n / d)), and each pixel's blends are computed without copies.
// Same bytes as the plain kernel. Lines without memory-colour blends run
// eight pixels at a time (see ToneWithoutBlends), and lay their results out
// with byte shuffles where the processor has them.
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

#include "channel_order.h"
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

// Three planes of `n` bytes laid out as n (R, G, B) pixels.
void InterleavePlain(const std::uint8_t* r, const std::uint8_t* g, const std::uint8_t* b, std::int32_t n,
                     std::uint8_t* out) {
  for (std::int32_t i = 0; i < n; ++i, out += 3) {
    out[0] = r[i];
    out[1] = g[i];
    out[2] = b[i];
  }
}

#if defined(__x86_64__)
// The same, sixteen pixels a step with byte shuffles: byte k of the step's
// 48 comes from plane k % 3, pixel k / 3. Returns the pixels done.
__attribute__((target("ssse3"))) std::int32_t InterleaveShuffled(const std::uint8_t* r, const std::uint8_t* g,
                                                                 const std::uint8_t* b, std::int32_t n,
                                                                 std::uint8_t* out) {
  alignas(16) std::int8_t order[3][3][16];  // [output block][plane][byte]
  for (int block = 0; block < 3; ++block)
    for (int plane = 0; plane < 3; ++plane)
      for (int k = 0; k < 16; ++k) {
        const int byte = 16 * block + k;
        order[block][plane][k] = static_cast<std::int8_t>(byte % 3 == plane ? byte / 3 : -1);
      }
  __m128i masks[3][3];
  for (int block = 0; block < 3; ++block)
    for (int plane = 0; plane < 3; ++plane)
      masks[block][plane] = _mm_load_si128(reinterpret_cast<const __m128i*>(order[block][plane]));
  std::int32_t i = 0;
  for (; n - i >= 16; i += 16, out += 48) {
    const __m128i vr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + i));
    const __m128i vg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + i));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    for (int block = 0; block < 3; ++block) {
      const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(vr, masks[block][0]), _mm_shuffle_epi8(vg, masks[block][1])),
                                     _mm_shuffle_epi8(vb, masks[block][2]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * block), v);
    }
  }
  return i;
}
#endif

// The fastest interleaving the processor has.
void InterleaveBytes(const std::uint8_t* r, const std::uint8_t* g, const std::uint8_t* b, std::int32_t n,
                     std::uint8_t* out, bool shuffle) {
  std::int32_t done = 0;
#if defined(__x86_64__)
  if (shuffle) done = InterleaveShuffled(r, g, b, n, out);
#else
  (void)shuffle;
#endif
  InterleavePlain(r + done, g + done, b + done, n - done, out + 3 * done);
}

#if defined(__SSE2__)
// Four pixels' (Y, U, V) 32-bit lanes laid out as Y0 U0 V0 Y1 | U1 V1 Y2 U2 |
// V2 Y3 U3 V3.
inline void StoreTriples(__m128i y, __m128i u, __m128i v, std::int32_t* out) {
  const __m128 yu_low = _mm_castsi128_ps(_mm_unpacklo_epi32(y, u));   // y0 u0 y1 u1
  const __m128 yu_high = _mm_castsi128_ps(_mm_unpackhi_epi32(y, u));  // y2 u2 y3 u3
  const __m128 uv_low = _mm_castsi128_ps(_mm_unpacklo_epi32(u, v));   // u0 v0 u1 v1
  const __m128 uv_high = _mm_castsi128_ps(_mm_unpackhi_epi32(u, v));  // u2 v2 u3 v3
  const __m128 vy_low = _mm_castsi128_ps(_mm_unpacklo_epi32(v, y));   // v0 y0 v1 y1
  const __m128 vy_high = _mm_castsi128_ps(_mm_unpackhi_epi32(v, y));  // v2 y2 v3 y3
  _mm_storeu_ps(reinterpret_cast<float*>(out), _mm_shuffle_ps(yu_low, vy_low, _MM_SHUFFLE(3, 0, 1, 0)));
  _mm_storeu_ps(reinterpret_cast<float*>(out + 4), _mm_shuffle_ps(uv_low, yu_high, _MM_SHUFFLE(1, 0, 3, 2)));
  _mm_storeu_ps(reinterpret_cast<float*>(out + 8), _mm_shuffle_ps(vy_high, uv_high, _MM_SHUFFLE(3, 2, 3, 0)));
}

// Eight 16-bit lanes widened to two sets of four 32-bit lanes, sign kept.
inline void Widen(__m128i lanes, __m128i& low, __m128i& high) {
  low = _mm_srai_epi32(_mm_unpacklo_epi16(lanes, lanes), 16);
  high = _mm_srai_epi32(_mm_unpackhi_epi16(lanes, lanes), 16);
}

// n pixels' (Y, R - Y, B - Y) from the luminance and the red and blue bytes.
void StoreLumaLines(const std::int16_t* luma, const std::uint8_t* r, const std::uint8_t* b, std::int32_t n,
                    std::int32_t* out) {
  const __m128i zero = _mm_setzero_si128();
  std::int32_t i = 0;
  for (; n - i >= 8; i += 8, out += 24) {
    const __m128i y = _mm_load_si128(reinterpret_cast<const __m128i*>(luma + i));
    const __m128i u = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + i)), zero), y);
    const __m128i v = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + i)), zero), y);
    __m128i y_low, y_high, u_low, u_high, v_low, v_high;
    Widen(y, y_low, y_high);
    Widen(u, u_low, u_high);
    Widen(v, v_low, v_high);
    StoreTriples(y_low, u_low, v_low, out);
    StoreTriples(y_high, u_high, v_high, out + 12);
  }
  for (; i < n; ++i, out += 3) {
    out[0] = luma[i];
    out[1] = r[i] - luma[i];
    out[2] = b[i] - luma[i];
  }
}
#endif

// The kernel for lines without memory colours (colour type 0, not
// monochrome): the base curves are read pixel by pixel into planes, the
// saturation, clamping and luminance run on eight pixels at once, and the
// planes are laid out again.
void ToneWithoutBlends(const std::uint8_t* const base[4], bool saturate, int amount, const std::uint8_t* in,
                       std::int32_t count, std::uint8_t* bytes, std::int32_t* ints, bool shuffle) {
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
    if (bytes) InterleaveBytes(clamped[0], clamped[1], clamped[2], n, bytes + 3 * start, shuffle);
    if (ints) StoreLumaLines(luma, clamped[0], clamped[2], n, ints + 3 * start);
  }
}

#endif

}  // namespace

void ToneKernelFast(const ToneSettings& settings, const std::uint8_t* in, std::int32_t count, std::uint8_t* bytes,
                    std::int32_t* ints) {
  ToneKernelFast(settings, in, count, bytes, ints, FastestShuffleWay());
}

void ToneKernelFast(const ToneSettings& settings, const std::uint8_t* in, std::int32_t count, std::uint8_t* bytes,
                    std::int32_t* ints, ShuffleWay way) {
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
    const bool shuffle = way == ShuffleWay::kByteShuffle && ProcessorHas(way);
    ToneWithoutBlends(curves.tables[kBaseCurves], saturate, amount, in, count, bytes, ints, shuffle);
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
