// The colour 1-bit threshold kernel on vector lanes. Each pixel's six inks are
// chosen, and smoothed with the previous pixel's, in the bytes of one
// register; their levels go into 16-bit lanes, one lane per pixel of an output
// byte, and the six planes of those eight pixels are then a few lane
// comparisons and one mask per two planes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "kernels/kernel_frame.h"
#include "kernels/kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace inkdither {

#if defined(__x86_64__)

VectorLevel ProcessorVectorLevel() {
  // SSE2 is part of every x86-64 processor.
  return __builtin_cpu_supports("ssse3") ? VectorLevel::kSsse3 : VectorLevel::kSse2;
}

namespace {

constexpr std::uint32_t kMaxPeriod = 256;  // matrix widths go up to 256
// Pixels whose whiteness is found before they are dithered; a multiple of 8.
constexpr std::uint32_t kPiece = 2048;
constexpr std::uint64_t kEveryByte = 0x0101010101010101;

// What the kernel reads of the matrix at each column of a line. A phase takes
// column (x + offset) AND (w - 1), which depends only on x modulo the power of
// two above w - 1, the period. The pixel values are in column order; the lane
// values run backwards, so that eight entries load as the lanes of an output
// byte with its first pixel in the top lane, which becomes the byte's top bit.
// The pixel values repeat for seven columns past the period, so that the
// eight pixels of a byte read eight entries from the column of its first.
struct LineColumns {
  std::uint32_t mask;                       // period - 1
  std::uint32_t dither[kMaxPeriod + 7];     // phase A AND 0xFE: the node dither
  std::uint64_t odd[kMaxPeriod + 7];        // 1 in every byte where phase A is odd
  std::int16_t a[kMaxPeriod + 7], b[kMaxPeriod + 7], c[kMaxPeriod + 7];
  __m128i n, n1;                            // N and N + 1 in every lane

  // Where the lanes of the byte whose first slot stands at x begin.
  std::uint32_t lanes_at(std::uint32_t x) const { return (mask + 1 - 8 - x) & mask; }
};

void PrepareColumns(const HalftoneContext& ctx, std::uint32_t y, LineColumns& out) {
  const std::uint32_t width_mask = static_cast<std::uint32_t>(ctx.matrix_width) - 1;
  std::uint32_t period = 1;
  while (period <= width_mask) period <<= 1;
  out.mask = period - 1;
  const MatrixPhases phases(ctx, y);
  const std::int32_t n = ctx.matrix_cells - 1;
  out.n = _mm_set1_epi16(static_cast<std::int16_t>(n));
  out.n1 = _mm_set1_epi16(static_cast<std::int16_t>(n + 1));
  for (std::uint32_t x = 0; x < period + 7; ++x) {
    const std::uint32_t a = phases.a(x & out.mask);
    out.dither[x] = a & 0xFE;
    out.odd[x] = (a & 1) ? kEveryByte : 0;
  }
  // Matrix values fit 15 bits in a context whose lanes fit.
  for (std::uint32_t k = 0; k < period + 7; ++k) {
    const std::uint32_t x = (period - 1 - k) & out.mask;
    out.a[k] = static_cast<std::int16_t>(phases.a(x));
    out.b[k] = static_cast<std::int16_t>(phases.b(x));
    out.c[k] = static_cast<std::int16_t>(phases.c(x));
  }
}

// Marks white source pixels (all three bytes 255) with 1, others with 0.
void FindWhite(const std::uint8_t* p, std::ptrdiff_t step, std::uint32_t n, std::uint8_t* white) {
  for (std::uint32_t i = 0; i < n; ++i, p += step) white[i] = (p[0] & p[1] & p[2]) == 255;
}

// The same for three-byte pixels, eight at a time: the bytes of each channel
// gathered by two shuffles, the three ANDed and compared with 255.
__attribute__((target("ssse3"))) void FindWhiteSsse3(const std::uint8_t* p, std::uint32_t n, std::uint8_t* white) {
  const __m128i low[3] = {_mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
                          _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
                          _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)};
  const __m128i high[3] = {_mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, -1, -1, -1, -1, -1, -1, -1, -1),
                           _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, -1, -1, -1, -1, -1, -1, -1, -1),
                           _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, -1, -1, -1, -1, -1, -1, -1, -1)};
  const __m128i ones = _mm_set1_epi8(1), all = _mm_set1_epi8(-1);
  std::uint32_t i = 0;
  for (; n - i >= 8; i += 8, p += 24) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i last = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16));
    __m128i both = all;
    for (int c = 0; c < 3; ++c)
      both = _mm_and_si128(both, _mm_or_si128(_mm_shuffle_epi8(first, low[c]), _mm_shuffle_epi8(last, high[c])));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(white + i), _mm_and_si128(_mm_cmpeq_epi8(both, all), ones));
  }
  FindWhite(p, 3, n - i, white + i);
}

// One output byte's eight pixels in lanes: each pixel's node choice, smoothing
// and levels, then the dots of all six planes at once.
class LaneDither {
 public:
  LaneDither(const HalftoneContext& ctx, const LineColumns& columns)
      : grid_(ctx), levels_(ctx.levels()), columns_(columns) {}

  // The non-white pixel v at a column (x AND the mask, or up to seven past
  // it), into lane Lane (slot 7 - Lane).
  template <int Lane>
  [[gnu::always_inline]] void Pixel(const std::uint8_t* v, std::uint32_t column) {
    const PackedPick pick = grid_.pick(v, columns_.dither[column]);
    const std::uint64_t neighbour = NeighbourMask(pick.nodes, previous_nodes_);
    previous_nodes_ = pick.nodes;
    std::uint32_t head;
    std::uint16_t tail;
    std::memcpy(&head, pick.inks, 4);
    std::memcpy(&tail, pick.inks + 4, 2);
    const __m128i own = _mm_insert_epi16(_mm_cvtsi32_si128(static_cast<int>(head)), tail, 2);
    // A neighbour takes the mean with the previous smoothed amounts, rounded up
    // where phase A is even; a pixel that is none keeps its own (its mean with
    // itself). The byte average rounds up; an odd phase takes back the half.
    // The inks fill the low eight bytes; the high ones stay 0.
    const __m128i take = _mm_cvtsi64_si128(static_cast<long long>(neighbour));
    const __m128i partner = _mm_or_si128(_mm_and_si128(take, previous_), _mm_andnot_si128(take, own));
    const __m128i half = _mm_and_si128(_mm_xor_si128(own, partner),
                                       _mm_cvtsi64_si128(static_cast<long long>(columns_.odd[column])));
    previous_ = _mm_sub_epi8(_mm_avg_epu8(own, partner), half);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&inks_[Lane]), previous_);
  }

  // Pixel at a slot known only at run time (the partial bytes at the ends).
  void PixelAtSlot(std::uint32_t slot, const std::uint8_t* v, std::uint32_t x) {
    const std::uint32_t column = x & columns_.mask;
    switch (slot) {
      case 0: Pixel<7>(v, column); break;
      case 1: Pixel<6>(v, column); break;
      case 2: Pixel<5>(v, column); break;
      case 3: Pixel<4>(v, column); break;
      case 4: Pixel<3>(v, column); break;
      case 5: Pixel<2>(v, column); break;
      case 6: Pixel<1>(v, column); break;
      default: Pixel<0>(v, column); break;
    }
  }

  // The six planes' bits of the byte whose slot 0 stands at x, plane k in
  // byte k. Lanes of slots without a pixel this call hold stale levels.
  [[gnu::always_inline]] std::uint64_t Dots(std::uint32_t x) {
    // The levels of each ink in its lanes, looked up once the byte's pixels are known.
    LevelLanes(std::make_index_sequence<8>());
    const std::uint32_t at = columns_.lanes_at(x);
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns_.a + at));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns_.b + at));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns_.c + at));
    // An ink's stretch [from, from + length) of the matrix range, or its top
    // cells (m > N - length) when the stretch would run past N. Both are
    // m >= min(from, N + 1 - length), and below from + length unless that
    // passes N.
    const __m128i n = columns_.n, n1 = columns_.n1;
    auto stretch = [&](__m128i m, __m128i from, __m128i length) {
      const __m128i to = _mm_add_epi16(from, length);
      const __m128i low = _mm_min_epi16(from, _mm_sub_epi16(n1, length));
      return _mm_andnot_si128(_mm_cmpgt_epi16(low, m), _mm_or_si128(_mm_cmpgt_epi16(to, n), _mm_cmpgt_epi16(to, m)));
    };
    const __m128i dot5 = _mm_cmpgt_epi16(l5_, a);
    const __m128i dot0 = stretch(a, l5_, l0_);
    const __m128i dot1 = stretch(a, _mm_add_epi16(l5_, l0_), l1_);
    const __m128i dot2 = _mm_cmpgt_epi16(l2_, b);
    const __m128i dot3 = stretch(b, l2_, l3_);
    const __m128i dot4 = _mm_cmpgt_epi16(l4_, c);
    // Plane order: inks 0, 2, 4, 5, 1, 3.
    auto planes = [](__m128i first, __m128i second) {
      return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(first, second))));
    };
    return planes(dot0, dot2) | planes(dot4, dot5) << 16 | planes(dot1, dot3) << 32;
  }

 private:
  template <int Lane>
  [[gnu::always_inline]] void LevelLane() {
    const std::uint8_t* inks = reinterpret_cast<const std::uint8_t*>(&inks_[Lane]);
    l0_ = _mm_insert_epi16(l0_, static_cast<int>(levels_[inks[0]]), Lane);
    l1_ = _mm_insert_epi16(l1_, static_cast<int>(levels_[inks[1]]), Lane);
    l2_ = _mm_insert_epi16(l2_, static_cast<int>(levels_[inks[2]]), Lane);
    l3_ = _mm_insert_epi16(l3_, static_cast<int>(levels_[inks[3]]), Lane);
    l4_ = _mm_insert_epi16(l4_, static_cast<int>(levels_[inks[4]]), Lane);
    l5_ = _mm_insert_epi16(l5_, static_cast<int>(levels_[inks[5]]), Lane);
  }
  template <std::size_t... Lane>
  [[gnu::always_inline]] void LevelLanes(std::index_sequence<Lane...>) {
    (LevelLane<static_cast<int>(Lane)>(), ...);
  }

  InkGridSteps grid_;
  const std::uint32_t* levels_;
  const LineColumns& columns_;
  std::uint64_t previous_nodes_ = kNoPreviousNodes;
  __m128i previous_ = _mm_setzero_si128();
  __m128i l0_ = _mm_setzero_si128(), l1_ = l0_, l2_ = l0_, l3_ = l0_, l4_ = l0_, l5_ = l0_;
  // The smoothed inks of each lane's pixel; lanes without a pixel this call
  // hold 0 or a pixel of an earlier byte.
  std::uint64_t inks_[8] = {};
};

// Stores one byte in each of the six planes: the bits of keep from what is
// there, the rest from bits (plane k in byte k).
inline void StoreByte(std::uint8_t* out, std::ptrdiff_t stride, std::uint64_t bits, std::uint8_t keep) {
  for (int k = 0; k < 6; ++k) {
    std::uint8_t& byte = out[k * stride];
    byte = static_cast<std::uint8_t>((byte & keep) | (bits >> (8 * k)));
  }
}

inline void StoreWholeByte(std::uint8_t* out, std::ptrdiff_t stride, std::uint64_t bits) {
  for (int k = 0; k < 6; ++k) out[k * stride] = static_cast<std::uint8_t>(bits >> (8 * k));
}

template <std::size_t... Slot>
[[gnu::always_inline]] inline void EightPixels(LaneDither& dither, const std::uint8_t* v, std::ptrdiff_t step,
                                               std::uint32_t column, std::index_sequence<Slot...>) {
  (dither.Pixel<7 - static_cast<int>(Slot)>(v + static_cast<std::ptrdiff_t>(Slot) * step, column + Slot), ...);
}

}  // namespace

DWORD ThresholdDither1BitColourLanes(const KernelArgs& a, VectorLevel level) {
  const HalftoneContext& ctx = *a.ctx;
  const std::ptrdiff_t step = ctx.bytes_per_source_pixel;
  const std::ptrdiff_t stride = a.plane_stride;
  const std::uint32_t first_slot = static_cast<std::uint32_t>(a.bit_position) & 7;
  std::uint8_t* const out = a.destination;
  if (a.count == 0) {
    // Only the bits above the first pixel stay in a byte the segment begins.
    if (first_slot != 0) StoreByte(out, stride, 0, static_cast<std::uint8_t>(0xFF00u >> first_slot));
    return CM_OK;
  }
  LineColumns columns;
  PrepareColumns(ctx, a.line_y, columns);
  LaneDither dither(ctx, columns);
  const bool shuffles = level >= VectorLevel::kSsse3 && step == 3;
  std::uint8_t white[kPiece + 8];
  const std::uint8_t* source = a.source;
  std::uint32_t i = 0;
  while (i < a.count) {
    // Pieces end on byte boundaries.
    const std::uint32_t piece = std::min(a.count - i, kPiece - ((first_slot + i) & 7));
    if (shuffles) FindWhiteSsse3(source, piece, white);
    else FindWhite(source, step, piece, white);
    std::memset(white + piece, 0, 8);
    const std::uint32_t end = i + piece;
    const std::uint8_t* flags = white;
    while (i < end) {
      const std::uint32_t slot = (first_slot + i) & 7;
      const std::uint32_t n = std::min(8 - slot, end - i);
      const std::uint32_t x = a.start_x + i - slot;  // the byte's slot 0
      std::uint8_t* byte = out + (first_slot + i) / 8;
      if (n == 8) {
        std::uint64_t whites;
        std::memcpy(&whites, flags, 8);
        if (whites == 0) {
          EightPixels(dither, source, step, x & columns.mask, std::make_index_sequence<8>());
          StoreWholeByte(byte, stride, dither.Dots(x));
        } else if (whites == kEveryByte) {
          // White pixels set no dot and leave the previous pixel as it was.
          StoreWholeByte(byte, stride, 0);
        } else {
          std::uint32_t white_bits = 0;
          for (std::uint32_t s = 0; s < 8; ++s) {
            if (flags[s]) white_bits |= 0x80u >> s;
            else dither.PixelAtSlot(s, source + s * step, x + s);
          }
          StoreWholeByte(byte, stride, dither.Dots(x) & ~(white_bits * 0x0000010101010101));
        }
      } else {
        // A byte the segment begins or ends inside: the bits above its first
        // pixel are kept, those below its last are cleared.
        std::uint32_t pixel_bits = 0, white_bits = 0;
        for (std::uint32_t s = slot; s < slot + n; ++s) {
          pixel_bits |= 0x80u >> s;
          if (flags[s - slot]) white_bits |= 0x80u >> s;
          else dither.PixelAtSlot(s, source + (s - slot) * step, x + s);
        }
        const std::uint64_t set = pixel_bits & ~white_bits;
        const std::uint64_t bits = set ? dither.Dots(x) & (set * 0x0000010101010101) : 0;
        StoreByte(byte, stride, bits, static_cast<std::uint8_t>(0xFF00u >> slot));
      }
      source += static_cast<std::ptrdiff_t>(n) * step;
      flags += n;
      i += n;
    }
  }
  return CM_OK;
}

#else

VectorLevel ProcessorVectorLevel() { return VectorLevel::kPortable; }

// Never chosen without the vector forms.
DWORD ThresholdDither1BitColourLanes(const KernelArgs& a, VectorLevel) { return reference::ThresholdDither1BitColour(a); }

#endif

}  // namespace inkdither
