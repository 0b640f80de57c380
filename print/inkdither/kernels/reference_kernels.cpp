// The plain forms of all fourteen kernels: each decision written out as the
// kernels are described, pixel by pixel, with helpers of their own. They share
// nothing with the fast forms but the context's tables (no packer, source
// reader, matrix phases, grid look-up, split levels, spread table or error-line
// reset), so a fault in one of those shows as a difference. A context whose
// process has INKDITHER_REFERENCE_KERNELS set runs these instead, and the
// tests compare both on seeded random input.
#include <cstdint>

#include "kernels/kernels.h"

namespace inkdither::reference {
namespace {

// ---- The frame ----

DWORD CheckArguments(const KernelArgs& a, bool refusesOption, bool needsTwoBits) {
  // The first failing test decides the code, so a bad option hides a bad segment, and enable is
  // looked at last. Each kernel calls this before it builds a Planes or resets an error line,
  // which is what leaves the output and the context untouched on a refusal.
  if (refusesOption && a.option != 0) return CM_ERR_OPTION;
  // The sum is taken in 64 bits so that it can't wrap: start_x 0xFFFFFFFF with count 2 would
  // become 1 in 32 bits and pass. A segment that ends exactly at line_width is accepted.
  const std::uint64_t end = std::uint64_t{a.start_x} + a.count;
  if (end > static_cast<std::uint64_t>(static_cast<std::uint32_t>(a.ctx->params.line_width))) return CM_ERR_SEGMENT;
  if (needsTwoBits && a.ctx->params.bits_per_pixel != 2) return CM_ERR_BITS;
  if (a.enable == 0) return CM_ERR_ENABLE;
  return CM_OK;
}

// The numbers are used as values: Planes::Put indexes kSizeBits with them, and the diffusion code
// treats kNone as zero when it asks whether a dot was set.
constexpr std::uint32_t kNone = 0, kSmallDot = 1, kMediumDot = 2, kLargeDot = 3;

// Output packing: one accumulator per plane, a moving pixel mask, a byte
// stored whenever its last pixel is done and the partial byte at the end.
class Planes {
 public:
  Planes(const KernelArgs& a, int bits, int planes)
      : out_(a.destination), stride_(a.plane_stride), bits_(bits), planes_(planes) {
    start_ = bits == 1 ? 0x80 : 0xC0;
    // bit_position counts pixels, not bits, from the top of the byte. For 2-bit output at position
    // 1 the mask is 0xC0 >> 2 = 0x30.
    mask_ = bits == 1 ? start_ >> a.bit_position : start_ >> (2 * a.bit_position);
    const unsigned above = bits == 1 ? a.bit_position : 2 * a.bit_position;
    // Selects the bits left of the first pixel, which belong to dots already in the byte. With
    // three bits above, 0xFF00 >> 3 is 0x1FE0 and the low byte 0xE0 keeps the top three. At
    // position 0 the destination is not read and the accumulators start from zero.
    const unsigned keep = (0xFF00u >> above) & 0xFF;
    if (above != 0)
      for (int k = 0; k < planes; ++k) acc_[k] = static_cast<std::uint8_t>(out_[k * stride_] & keep);
  }
  // value[k] for plane k: 0 or 1, or 0 to 3 for 2-bit output.
  void Put(const std::uint32_t* value) {
    for (int k = 0; k < planes_; ++k) {
      if (bits_ == 1) {
        if (value[k]) acc_[k] |= mask_;
      } else {
        // Each entry repeats its 2-bit value across the byte, so the pixel mask cuts it out in the
        // right place without a shift. Value 2 at mask 0x30 gives 0xAA & 0x30 = 0x20.
        static const unsigned kSizeBits[4] = {0x00, 0x55, 0xAA, 0xFF};
        acc_[k] |= static_cast<std::uint8_t>(mask_ & kSizeBits[value[k]]);
      }
    }
    mask_ >>= bits_;
    if (mask_ == 0) {
      for (int k = 0; k < planes_; ++k) {
        out_[k * stride_] = acc_[k];
        acc_[k] = 0;
      }
      ++out_;
      mask_ = start_;
    }
  }
  void Finish() {
    // A mask back at its start means the last byte was already stored, and writing again would
    // touch a byte beyond the segment. In a partial byte the pixels right of the last one are
    // stored as 0, so segments that share a byte have to be run from left to right.
    if (mask_ == start_) return;
    for (int k = 0; k < planes_; ++k) out_[k * stride_] = acc_[k];
  }

 private:
  std::uint8_t* out_;
  std::ptrdiff_t stride_;
  int bits_, planes_;
  unsigned start_, mask_;
  std::uint8_t acc_[6] = {};
};

// Colour kernels write inks to planes in this order.
void PutInks(Planes& out, const std::uint32_t ink[6]) {
  // Planes 0 to 3 take inks 0, 2, 4 and 5, and inks 1 and 3 come last. The kernels index their dot
  // arrays by ink and leave the reordering to this one place.
  const std::uint32_t plane[6] = {ink[0], ink[2], ink[4], ink[5], ink[1], ink[3]};
  out.Put(plane);
}

// Source reading: the pixel of output pixel i, as replication mode 1 (one
// source pixel for two output pixels), -1 (two merged into one, for the
// kernels that merge) or 0 (one for one) has it.
struct SourcePixel {
  std::uint8_t value[3] = {};
  bool fresh = false;          // a new source pixel was read for this output pixel
  bool complementary = false;  // a merged pair of 0 and 255 in every channel (mode flag 1)
};

enum class Merge { kNone, kMinimum, kMaximum };

// Source positions count from the segment's first pixel, so a.source points at that pixel's data
// and start_x plays no part. The dither phases, in contrast, use the absolute x.
SourcePixel ReadSource(const KernelArgs& a, std::uint32_t i, int channels, Merge merge) {
  const HalftoneContext& ctx = *a.ctx;
  const std::size_t step = static_cast<std::size_t>(ctx.bytes_per_source_pixel);
  std::int32_t mode = ctx.params.replication;
  // A kernel that passes kNone does not merge, so mode -1 is read one for one there.
  if (mode == -1 && merge == Merge::kNone) mode = 0;
  SourcePixel p;
  if (mode == 1) {
    // Output pixels 4 and 5 both read source pixel 2, and only pixel 4 is fresh. Pixel 0 is fresh
    // too, so callers that hold a value between pixels have it filled before its first use.
    p.fresh = i % 2 == 0;
    for (int c = 0; c < channels; ++c) p.value[c] = a.source[(i / 2) * step + c];
    return p;
  }
  p.fresh = true;
  if (mode == -1) {
    // Output pixel i merges source pixels 2i and 2i + 1, so a segment reads twice its count of
    // source pixels.
    const std::uint8_t* first = a.source + 2 * std::size_t{i} * step;
    const std::uint8_t* second = first + step;
    p.complementary = a.mode_flag == 1;
    for (int c = 0; c < channels; ++c) {
      const int x = first[c], y = second[c];
      const int low = x < y ? x : y, high = x < y ? y : x;
      p.value[c] = static_cast<std::uint8_t>(merge == Merge::kMaximum ? high : low);
      // The exclusive or alone is not enough: 15 and 240 also give 255. Requiring the lower value
      // to be 0 leaves only the pair 0 and 255, in either order, and one channel that fails clears
      // the flag for the whole pixel.
      if ((x ^ y) != 255 || low != 0) p.complementary = false;
    }
    return p;
  }
  for (int c = 0; c < channels; ++c) p.value[c] = a.source[std::size_t{i} * step + c];
  return p;
}

// The threshold-matrix value of a phase: row (y + rowShift) mod h, column
// (x + columnShift) masked with w - 1.
std::uint32_t MatrixAt(const HalftoneContext& ctx, std::uint32_t x, std::uint32_t y, std::uint32_t columnShift,
                       std::uint32_t rowShift) {
  const std::uint32_t w = static_cast<std::uint32_t>(ctx.matrix_width);
  const std::uint32_t h = static_cast<std::uint32_t>(ctx.matrix_height);
  // The column wraps by a mask, so matrix_width has to be a power of two; the row wraps by a
  // remainder, so the height need not be. With width 16, x = 20 reads column 4.
  return ctx.matrix()[((y + rowShift) % h) * w + ((x + columnShift) & (w - 1))];
}
std::uint32_t PhaseA(const HalftoneContext& ctx, std::uint32_t x, std::uint32_t y) { return MatrixAt(ctx, x, y, 0, 0); }
std::uint32_t PhaseB(const HalftoneContext& ctx, std::uint32_t x, std::uint32_t y) {
  // Inks tested on different phases meet different thresholds at the same pixel. For a matrix 64
  // wide this phase is 32 columns across and half the height down, while PhaseC is 48 and PhaseD
  // 16 columns across on the same row.
  return MatrixAt(ctx, x, y, static_cast<std::uint32_t>(ctx.matrix_width) / 2,
                  static_cast<std::uint32_t>(ctx.matrix_height) / 2);
}
std::uint32_t PhaseC(const HalftoneContext& ctx, std::uint32_t x, std::uint32_t y) {
  return MatrixAt(ctx, x, y, 3 * static_cast<std::uint32_t>(ctx.matrix_width) / 4, 0);
}
std::uint32_t PhaseD(const HalftoneContext& ctx, std::uint32_t x, std::uint32_t y) {
  return MatrixAt(ctx, x, y, static_cast<std::uint32_t>(ctx.matrix_width) / 4, 0);
}
// The flat phase of the 2-bit colour diffusion kernels.
std::uint32_t PhaseFlat(const HalftoneContext& ctx, std::uint32_t x, std::uint32_t y) {
  const std::uint32_t w = static_cast<std::uint32_t>(ctx.matrix_width);
  const std::uint32_t cells = static_cast<std::uint32_t>(ctx.matrix_cells);
  // Here the matrix is one ring of cells, so x runs on into the following rows instead of wrapping
  // within its own, and matrix_cells has to be a power of two. With width 64 and 4096 cells, y = 1
  // gives offset 74, and x = 60 reads cell 134, which is row 2, column 6.
  return ctx.matrix()[(x + ((y * w + 10) & (cells - 1))) & (cells - 1)];
}

// The shift that brings a diffusion kernel's node dither into 0..255: the bit
// length of (cells + 1) >> 9.
int CellShift(std::int32_t cells) {
  int s = 0;
  // For 4096 cells, 4097 >> 9 is 8, whose bit length is 4, and the largest value 4095 >> 4 is 255.
  // For 256 cells the shift is 0.
  for (std::uint32_t v = (static_cast<std::uint32_t>(cells) + 1) >> 9; v != 0; v >>= 1) ++s;
  return s;
}

// The ink grid node of a pixel and its six ink amounts.
struct GridPixel {
  std::int32_t node[3] = {-2, -2, -2};  // -2 before the first pixel: never a neighbour
  std::int32_t ink[6] = {};
};

// Each channel is rounded to one of two grid nodes by the dither, so the grid is looked up at a
// single node and the mixing between nodes happens across neighbouring pixels.
GridPixel InksOf(const HalftoneContext& ctx, const std::uint8_t value[3], std::uint32_t dither) {
  GridPixel p;
  for (int c = 0; c < 3; ++c) {
    const GridNode g = ctx.grid_nodes()[value[c]];
    // With fraction 100, dithers below 100 stay on the node and the rest step up. Callers pass
    // even dithers of at most 254, so a fraction above 254 never steps; a value already on the
    // last node needs that, or the index would run past the grid.
    p.node[c] = g.node + (dither >= g.fraction ? 1 : 0);
  }
  const std::size_t n = ctx.lut.node_counts[0];
  // The first node count serves all three axes, and channel 0 varies fastest. With 9 nodes a side,
  // nodes 2, 1, 3 give (3 * 9 + 1) * 9 + 2 = 254, and the six amounts start at entry 1524.
  const std::size_t index = (static_cast<std::size_t>(p.node[2]) * n + static_cast<std::size_t>(p.node[1])) * n +
                            static_cast<std::size_t>(p.node[0]);
  for (int k = 0; k < 6; ++k) p.ink[k] = ctx.ink_grid()[index * 6 + k];
  return p;
}

bool Neighbours(const GridPixel& now, const GridPixel& before) {
  // Two pixels count as neighbours when no channel differs by more than one node, which is as far
  // as the dither can part two pixels of equal colour. Only then do the kernels blend ink amounts,
  // so sharp edges are not smeared.
  for (int c = 0; c < 3; ++c)
    if (now.node[c] - before.node[c] > 1 || before.node[c] - now.node[c] > 1) return false;
  return true;
}

// The dot size of a split record {large, large + medium, total} at matrix
// value m, tested in order.
std::uint32_t DotSize(const std::uint32_t* L, std::uint32_t m, std::int32_t large, std::int32_t largeMedium,
                      std::int32_t total) {
  // The three indices are running sums, so the levels must not fall as the index rises. With large
  // 10, medium 20 and total 60, a value below L[10] gives a large dot, below L[30] a medium one
  // and below L[60] a small one.
  if (m < L[large]) return kLargeDot;
  if (m < L[largeMedium]) return kMediumDot;
  if (m < L[total]) return kSmallDot;
  return kNone;
}
// Leaves out the small-dot band: the 2-bit diffusion kernels use this for the larger sizes and let
// the error decide whether a small dot is set where it answers kNone.
std::uint32_t LargeOrMediumSize(const std::uint32_t* L, std::uint32_t m, std::int32_t large, std::int32_t largeMedium) {
  if (m < L[large]) return kLargeDot;
  if (m < L[largeMedium]) return kMediumDot;
  return kNone;
}

// ---- Error lines and spread shapes ----

constexpr int kHalf = -1;  // a weight of half the error: e >> 1

struct Taps {
  int from, to, weight;  // offsets from..to, each weight thirty-seconds of e
};

// In kNarrowA the taps take 8 + 4 + 4 + 4, the own entry 8 and the carry 4, together 32
// thirty-seconds, the whole error. A change to one weight needs a matching change elsewhere in the
// same shape.
struct Shape {
  Taps taps[12];
  int count;
  int own;    // the pixel's own entry (next line, offset 0)
  int carry;  // offset +1 of the next line, held back for the next pixel
};

// The shapes as the table lists them: current-line taps (+k), next-line taps
// (-k), own entry and carry.
constexpr Shape kNarrowA{{{1, 1, 8}, {2, 2, 4}, {-2, -2, 4}, {-1, -1, 4}}, 4, 8, 4};
constexpr Shape kNarrowBEven{{{1, 2, 4}, {3, 5, 2}, {-4, -2, 2}, {-1, -1, 4}}, 4, 4, 4};
constexpr Shape kNarrowBOdd{{{1, 2, 4}, {3, 4, 2}, {-4, -2, 2}, {-1, -1, 4}}, 4, 6, 4};
constexpr Shape kNarrowC{{{1, 3, 3}, {4, 7, 1}, {-7, -6, 1}, {-5, -2, 2}, {-1, -1, 3}}, 5, 3, 3};
constexpr Shape kNarrowDEven{{{1, 4, 2}, {5, 9, 1}, {10, 10, 1}, {-10, -5, 1}, {-4, -1, 2}}, 5, 2, 2};
constexpr Shape kNarrowDOdd{{{1, 4, 2}, {5, 9, 1}, {11, 11, 1}, {-10, -5, 1}, {-4, -1, 2}}, 5, 2, 2};
constexpr Shape kNarrowEEven{{{1, 14, 1}, {-15, -15, 1}, {-13, -1, 1}}, 3, 1, 1};
constexpr Shape kNarrowEOdd{{{1, 14, 1}, {-14, -14, 1}, {-13, -1, 1}}, 3, 1, 1};
constexpr Shape kNarrowNoDot{{{1, 1, 8}, {2, 2, 4}, {-2, -2, 4}, {-1, -1, 8}}, 4, 8, 0};
constexpr Shape kWideA{{{1, 2, 4}, {3, 4, 2}, {-4, -3, 2}, {-2, -1, 4}}, 4, 4, 4};
constexpr Shape kWideB{{{1, 3, 3}, {4, 5, 2}, {6, 7, 1}, {-7, -6, 1}, {-5, -4, 2}, {-3, -1, 3}}, 6, 2, 0};
constexpr Shape kWideC{{{1, 5, 2}, {6, 10, 1}, {-10, -6, 1}, {-5, -1, 2}}, 4, 2, 0};
constexpr Shape kWideC11{{{1, 4, 2}, {5, 11, 1}, {-11, -5, 1}, {-4, -1, 2}}, 4, 2, 0};
constexpr Shape kWideD{{{1, 1, 2}, {2, 14, 1}, {-14, -2, 1}, {-1, -1, 2}}, 4, 1, 1};
// The halves let the error reach further without losing any: 14 halves ahead and 12 behind make 13
// parts, the whole taps 18, and own entry and carry one more, 32 in all.
constexpr Shape kWideE{{{1, 9, 1}, {10, 23, kHalf}, {-21, -10, kHalf}, {-9, -1, 1}}, 4, kHalf, kHalf};
constexpr Shape kWideNoDotEven{{{1, 1, 8}, {2, 2, 4}, {-3, -1, 4}}, 3, 8, 0};
constexpr Shape kWideNoDotOdd{{{1, 3, 4}, {-2, -2, 4}, {-1, -1, 8}}, 3, 8, 0};
constexpr Shape kCompactA{{{1, 2, 4}, {-1, -1, 8}}, 2, 8, 8};
constexpr Shape kCompactM{{{1, 2, 4}, {-2, -1, 4}}, 2, 12, 4};
constexpr Shape kCompactB{{{1, 4, 2}, {-4, -2, 2}, {-1, -1, 4}}, 3, 8, 6};
constexpr Shape kCompactC = kNarrowC;
constexpr Shape kCompactNoDot{{{1, 2, 4}, {-2, -1, 4}}, 2, 16, 0};

std::int32_t Weighted(int weight, std::int32_t e) { return weight == kHalf ? e >> 1 : weight * e; }

// Spreads e from pixel x and returns the carry for the next pixel.
std::int32_t SpreadError(std::int32_t* line, std::int32_t x, std::int32_t e, std::int32_t carry, const Shape& shape) {
  // One array serves two lines: entries right of x still hold error for this line, those left of
  // it already belong to the next. There is no bounds check, so the error line needs room on both
  // sides; kWideE reaches from x - 21 to x + 23.
  for (int t = 0; t < shape.count; ++t)
    for (int k = shape.taps[t].from; k <= shape.taps[t].to; ++k) line[x + k] += Weighted(shape.taps[t].weight, e);
  // Assigned rather than added, because the old entry was this line's error and the caller has
  // already used it. The share for x + 1 on the next line can't be stored yet, as that entry is
  // still to be read for this line, so it is returned and added one pixel later.
  line[x] = Weighted(shape.own, e) + carry;
  return Weighted(shape.carry, e);
}

// An ink not diffused at x: its own entry keeps only the carry, and the next carry is 0.
std::int32_t NotDiffused(std::int32_t* line, std::int32_t x, std::int32_t carry) {
  // The error that had reached x on this line is dropped here, while the next line still receives
  // the share held back by the previous pixel.
  line[x] = carry;
  return 0;
}

// The resets of the colour diffusion kernels before a call's first pixel.
void ResetLines(HalftoneContext& ctx, int lines, const KernelArgs& a) {
  const std::uint32_t width = static_cast<std::uint32_t>(ctx.params.line_width);
  const std::uint32_t y = a.line_y, previousY = ctx.previous_line;
  // A previous segment that reached the right edge counts as ending at 0, so it leaves no
  // unfinished stretch for the tests below.
  const std::uint32_t previousEnd = ctx.previous_segment_end == width ? 0 : ctx.previous_segment_end;
  auto clear = [&](std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t x = from; x < to && x < width; ++x)
      for (int k = 1; k <= lines; ++k) ctx.error_line(k)[x] = 0;
  };
  // At least one line was skipped, so the stored error belongs to no adjacent line and the full
  // width is cleared.
  if (previousY + 1 < y) {
    clear(0, width);
  } else if (y == previousY + 1 && y % 16 == 15 && a.start_x > 0) {
    clear(0, a.start_x);
  } else if (y == previousY && previousEnd < a.start_x) {
    // A gap between two segments of the same line is cleared whole only on lines where y % 16 is
    // 15. Elsewhere just its two edge entries are: a previous end of 100 and a start of 200 clear
    // entries 100 and 199.
    if (y % 16 == 15) {
      clear(previousEnd, a.start_x);
    } else {
      clear(previousEnd, previousEnd + 1);
      clear(a.start_x - 1, a.start_x);
    }
  } else if (y == previousY + 1 && y % 16 == 0 && previousEnd > 0) {
    clear(previousEnd, width);
  }
  // Both are stored whether or not anything was cleared, since the next call measures its gap from
  // this segment. Storing them earlier would make the tests above compare the segment with itself.
  ctx.previous_line = y;
  ctx.previous_segment_end = a.start_x + a.count;
}

// Jitter of the grey kernels from the low byte of the phase-A value.
std::int32_t GreyJitterOf(std::uint32_t m) {
  // Low bytes 0 to 7 raise the threshold by 24, 8 to 128 by 20; 129 to 247 lower it by 20 and 248
  // to 255 by 24. This breaks up the regular patterns that plain error diffusion leaves in even
  // tones.
  const std::uint32_t b = m & 0xFF;
  if (b <= 128) return b < 8 ? 24 : 20;
  return b > 247 ? -24 : -20;
}

// Grey tones are read from the curve within 0..255.
std::int32_t Tone(const HalftoneContext& ctx, int v) {
  // The result indexes the threshold, dot-value and split tables, so a curve entry outside 0..255
  // has to be clamped before it is used.
  const std::int32_t t = ctx.grey_curve()[v];
  return t < 0 ? 0 : t > 255 ? 255 : t;
}

// ---- Threshold dithering ----

DWORD ThresholdGrey(const KernelArgs& a) {
  if (DWORD code = CheckArguments(a, true, false); code != CM_OK) return code;
  HalftoneContext& ctx = *a.ctx;
  Planes out(a, 1, 1);
  std::uint32_t level = 0;
  for (std::uint32_t i = 0; i < a.count; ++i) {
    const SourcePixel p = ReadSource(a, i, 1, Merge::kMinimum);
    // The level is held for the second pixel of a replicated pair, but the matrix is read for each
    // output pixel, so the two can still differ.
    if (p.fresh) level = ctx.levels()[p.value[0]];
    const std::uint32_t dot = level != 0 && PhaseA(ctx, a.start_x + i, a.line_y) < level ? 1 : 0;
    out.Put(&dot);
  }
  out.Finish();
  ctx.previous_line = a.line_y;
  return CM_OK;
}

DWORD Threshold1BitColour(const KernelArgs& a) {
  if (DWORD code = CheckArguments(a, false, false); code != CM_OK) return code;
  const HalftoneContext& ctx = *a.ctx;
  const std::uint32_t* L = ctx.levels();
  const std::int64_t N = ctx.matrix_cells - 1;
  Planes out(a, 1, 6);
  GridPixel previous;
  for (std::uint32_t i = 0; i < a.count; ++i) {
    const std::uint32_t x = a.start_x + i, y = a.line_y;
    const SourcePixel p = ReadSource(a, i, 3, Merge::kNone);
    std::uint32_t dot[6] = {};
    // Three bytes add up to 765 only when each is 255. Such a pixel sets no dots and leaves
    // previous alone, so the next inked pixel is compared with the last inked one, even across a
    // run of white.
    if (p.value[0] + p.value[1] + p.value[2] == 765) {
      PutInks(out, dot);
      continue;
    }
    const std::int64_t A = PhaseA(ctx, x, y), B = PhaseB(ctx, x, y), C = PhaseC(ctx, x, y);
    GridPixel now = InksOf(ctx, p.value, static_cast<std::uint32_t>(A) & 0xFE);
    if (Neighbours(now, previous)) {
      // The rounding of a half follows the matrix value's parity, which avoids a steady drift:
      // amounts 3 and 4 average to 4 on an even value and to 3 on an odd one.
      const std::int32_t r = A % 2 == 0 ? 1 : 0;
      for (int k = 0; k < 6; ++k) now.ink[k] = (now.ink[k] + previous.ink[k] + r) >> 1;
    }
    // Stores the averaged amounts, so blending runs on along the line: 100 followed by zeros gives
    // 50, then 25. The 2-bit kernels keep the raw amounts instead.
    previous = now;
    std::int64_t l[6];
    for (int k = 0; k < 6; ++k) l[k] = L[now.ink[k]];
    dot[5] = A < l[5];
    // Inks 5, 0 and 1 take consecutive bands of A, so they stay apart while they fit. With N =
    // 4095, l[5] = 1000 and l[0] = 500, ink 0 prints at 1000 to 1499. With 3000 and 2000 the sum
    // passes N, so ink 0 is counted from the top, at 2096 to 4095, and overlaps ink 5.
    dot[0] = l[5] + l[0] > N ? N - A < l[0] : (l[5] <= A && A < l[5] + l[0]);
    dot[1] = l[5] + l[0] + l[1] > N ? N - A < l[1] : (l[5] + l[0] <= A && A < l[5] + l[0] + l[1]);
    dot[2] = B < l[2];
    dot[3] = l[2] + l[3] > N ? N - B < l[3] : (l[2] <= B && B < l[2] + l[3]);
    dot[4] = C < l[4];
    PutInks(out, dot);
  }
  out.Finish();
  return CM_OK;
}

// The split record of an ink: index twice its amount, or its amount plus the
// previous pixel's raw amount for a neighbour.
DotSplit RecordOf(const HalftoneContext& ctx, std::int32_t amount, std::int32_t previousAmount, bool neighbour) {
  // The table is indexed on a doubled scale, so the mean of two pixels keeps its half: amounts 3
  // and 4 read entry 7, between 6 and 8. It has to reach twice the largest amount.
  return ctx.dot_split()[neighbour ? amount + previousAmount : 2 * amount];
}

DWORD Threshold2BitColour(const KernelArgs& a) {
  if (DWORD code = CheckArguments(a, false, true); code != CM_OK) return code;
  const HalftoneContext& ctx = *a.ctx;
  const std::uint32_t* L = ctx.levels();
  Planes out(a, 2, 6);
  GridPixel previous;
  for (std::uint32_t i = 0; i < a.count; ++i) {
    const std::uint32_t x = a.start_x + i, y = a.line_y;
    const SourcePixel p = ReadSource(a, i, 3, Merge::kMinimum);
    const std::uint32_t A = PhaseA(ctx, x, y), B = PhaseB(ctx, x, y), C = PhaseC(ctx, x, y), D = PhaseD(ctx, x, y);
    const GridPixel now = InksOf(ctx, p.value, A & 0xFE);
    const bool neighbour = Neighbours(now, previous);
    DotSplit r[6];
    for (int k = 0; k < 6; ++k) r[k] = RecordOf(ctx, now.ink[k], previous.ink[k], neighbour);
    previous = now;
    std::uint32_t dot[6] = {};
    auto pair = [&](int lead, int follow, std::uint32_t v) {
      const DotSplit& p0 = r[lead];
      const DotSplit& p1 = r[follow];
      dot[lead] = DotSize(L, v, p0.large, p0.large + p0.medium, p0.total);
      // The follower starts where the lead ends, or further back if both don't fit in 255. Totals
      // 100 and 60 give k = 100; totals 200 and 100 give k = 155, so the follower fills 155 to 255
      // and overlaps the lead from 155 to 200.
      const std::int32_t k = p0.total + p1.total <= 255 ? p0.total : 255 - p1.total;
      if (v >= L[k]) dot[follow] = DotSize(L, v, k + p1.large, k + p1.large + p1.medium, k + p1.large + p1.medium + p1.small);
    };
    pair(0, 1, A);
    pair(2, 3, B);
    dot[4] = DotSize(L, C, r[4].large, r[4].large + r[4].medium, r[4].total);
    // The minimum of such a pair is 0 in every channel, the same as for a solid dark pixel, so the
    // flag is what tells them apart and sets a small dot of ink 5.
    dot[5] = p.complementary ? kSmallDot : DotSize(L, D, r[5].large, r[5].large + r[5].medium, r[5].total);
    PutInks(out, dot);
  }
  out.Finish();
  return CM_OK;
}

// ---- Grey error diffusion ----

enum class Member { kNarrow, kWide, kCompact, kNarrow720x360 };

DWORD Grey1Bit(const KernelArgs& a, Member member) {
  if (DWORD code = CheckArguments(a, true, false); code != CM_OK) return code;
  HalftoneContext& ctx = *a.ctx;
  const std::int32_t T1 = ctx.tone_limits[0], T2 = ctx.tone_limits[1], T3 = ctx.tone_limits[2],
                     T4 = ctx.tone_limits[3];
  std::int32_t* line = ctx.error_line(1);
  Planes out(a, 1, 1);
  std::int32_t tone = 0, carry = 0;
  for (std::uint32_t i = 0; i < a.count; ++i) {
    const std::int32_t x = static_cast<std::int32_t>(a.start_x + i);
    const SourcePixel p = ReadSource(a, i, 1, Merge::kMaximum);
    if (p.fresh) tone = Tone(ctx, p.value[0]);
    std::uint32_t dot = 0;
    if (tone == 0) {
      // A blank tone also ends the diffusion: error that reached it and the held-back share are
      // both discarded, so no stray dots appear in empty areas.
      line[x] = 0;
      carry = 0;
      out.Put(&dot);
      continue;
    }
    const std::uint32_t m = PhaseA(ctx, static_cast<std::uint32_t>(x), a.line_y);
    const bool even = m % 2 == 0;
    const std::int32_t s = tone + (line[x] >> 5);
    dot = s >= ctx.thresholds()[tone] + GreyJitterOf(m) ? 1 : 0;
    // A dot uses up the table's dot value for this tone; without a dot the whole sum is passed on.
    // The >> 5 above turns the stored thirty-seconds back into tone units.
    const std::int32_t e = dot ? s - ctx.dot_values()[tone] : s;
    const Shape* shape;
    if (member == Member::kNarrow) {
      // In the narrow family the darkest band is tested before the missing dot, in the wide one
      // after it, so the order of the tests decides the shape of a dark pixel without a dot. The
      // kNarrowD band takes in tone T4 itself on even matrix values only.
      if (tone > T1) shape = &kNarrowA;
      else if (!dot) shape = &kNarrowNoDot;
      else if (tone > T2) shape = even ? &kNarrowBEven : &kNarrowBOdd;
      else if (tone > T3) shape = &kNarrowC;
      else if (tone > (even ? T4 - 1 : T4)) shape = even ? &kNarrowDEven : &kNarrowDOdd;
      else shape = even ? &kNarrowEEven : &kNarrowEOdd;
    } else {
      if (!dot) shape = even ? &kWideNoDotEven : &kWideNoDotOdd;
      else if (tone > T1) shape = &kWideA;
      else if (tone > T2) shape = &kWideB;
      else if (tone > T3) shape = &kWideC;
      else if (tone > T4) shape = &kWideD;
      else shape = &kWideE;
    }
    carry = SpreadError(line, x, e, carry, *shape);
    out.Put(&dot);
  }
  out.Finish();
  ctx.previous_line = a.line_y;
  return CM_OK;
}

DWORD Grey2Bit(const KernelArgs& a, Member member) {
  if (DWORD code = CheckArguments(a, false, false); code != CM_OK) return code;
  HalftoneContext& ctx = *a.ctx;
  const std::uint32_t* L = ctx.levels();
  const std::int32_t T1 = ctx.tone_limits[0], T2 = ctx.tone_limits[1], T3 = ctx.tone_limits[2],
                     T4 = ctx.tone_limits[3];
  std::int32_t* line = ctx.error_line(1);
  Planes out(a, 2, 1);
  std::int32_t carry = 0, index = 0, bandTone = 0;
  SourcePixel p;
  for (std::uint32_t i = 0; i < a.count; ++i) {
    const std::int32_t x = static_cast<std::int32_t>(a.start_x + i);
    const std::uint32_t m = PhaseA(ctx, static_cast<std::uint32_t>(x), a.line_y);
    const SourcePixel read = ReadSource(a, i, 1, Merge::kMinimum);
    if (read.fresh) {
      p = read;
      const int v = p.value[0];
      // Shifts the grey value by -2 to 1, or by -4 to 3 for light values of the wide member,
      // before the curve is read. It is done once per source pixel, so a replicated pair shares
      // one index.
      int dither = static_cast<int>(m & 3) - 2;
      if (member == Member::kWide && v >= 161) dither = static_cast<int>(m & 7) - 4;
      const int dithered = v + dither < 0 ? 0 : v + dither > 255 ? 255 : v + dither;
      index = Tone(ctx, dithered);
      // The wide member picks thresholds and shapes by the undithered tone, so the dither moves
      // only its split record.
      bandTone = member == Member::kWide ? Tone(ctx, v) : index;
    }
    const int v = p.value[0];
    std::uint32_t dot = kNone;
    if (v == 255 || p.complementary) {
      carry = NotDiffused(line, x, carry);
      dot = p.complementary ? kSmallDot : kNone;
      out.Put(&dot);
      continue;
    }
    // The index is the tone itself here, not doubled as in RecordOf.
    const DotSplit r = ctx.dot_split()[index];
    std::int32_t entry = line[x];
    // Adding 31 makes the shift round negative entries toward zero: -1 becomes 30 and gives 0, -32
    // becomes -1 and gives -1. For values above 250 a positive entry gets 10 more, so 22 already
    // counts as one whole step.
    if (entry < 0) entry += 31;
    else if (v > 250) entry += 10;
    const std::int32_t s = r.total + (entry >> 5);
    dot = LargeOrMediumSize(L, m, r.large, r.large + r.medium);
    if (dot == kNone && s >= ctx.thresholds()[bandTone] + GreyJitterOf(m)) dot = kSmallDot;
    // The same 255 is taken off for each dot size, because s starts from the record's total, which
    // counts dots of all sizes.
    const std::int32_t e = dot != kNone ? s - 255 : s;
    const bool even = m % 2 == 0;
    const std::int32_t t = bandTone;
    const Shape* shape;
    if (member == Member::kNarrow) {
      if (t > T1) shape = &kNarrowA;
      else if (dot == kNone) shape = &kNarrowNoDot;
      else if (t > T2) shape = even ? &kNarrowBEven : &kNarrowBOdd;
      else if (t > T3) shape = &kNarrowC;
      else shape = even ? &kNarrowDEven : &kNarrowDOdd;
    } else if (member == Member::kWide) {
      if (dot == kNone) shape = even ? &kWideNoDotEven : &kWideNoDotOdd;
      else if (t > T1) shape = &kWideA;
      else if (t > T2) shape = &kWideB;
      else if (t > T3) shape = &kWideC;
      else if (t > T4) shape = &kWideD;
      else shape = &kWideE;
    } else {
      // kCompactM takes what the other tests leave: tones above T2 up to T1, and lighter ones
      // where no dot was set.
      if (t > T1) shape = &kCompactA;
      else if (dot != kNone && t <= T2) shape = t > T3 ? &kCompactB : &kCompactC;
      else shape = &kCompactM;
    }
    carry = SpreadError(line, x, e, carry, *shape);
    out.Put(&dot);
  }
  out.Finish();
  ctx.previous_line = a.line_y;
  return CM_OK;
}

// ---- Colour error diffusion ----

DWORD Colour1Bit(const KernelArgs& a, Member member) {
  if (DWORD code = CheckArguments(a, false, false); code != CM_OK) return code;
  HalftoneContext& ctx = *a.ctx;
  // Has to follow the argument check and precede the first pixel, since it clears entries the loop
  // reads and records this segment as the previous one.
  ResetLines(ctx, 2, a);
  const std::uint32_t* L = ctx.levels();
  const std::int16_t* D = ctx.thresholds();
  const std::int64_t N = ctx.matrix_cells - 1;
  const std::int32_t T1 = ctx.tone_limits[0], T2 = ctx.tone_limits[1], T3 = ctx.tone_limits[2];
  const int shift = CellShift(ctx.matrix_cells);
  const std::int32_t dotValue = member == Member::kNarrow720x360 ? 255 : 254;
  std::int32_t* line[2] = {ctx.error_line(1), ctx.error_line(2)};
  Planes out(a, 1, 6);
  GridPixel previous;
  std::int32_t carry[2] = {0, 0};
  // Each register counts down the pixels since the follower ink was last present: bit 5 is set on
  // an inked pixel and shifted right once per pixel. From 33 it goes 16, 8, 4, 2, 1, so diffusion
  // goes on for four pixels after the ink ends. The start value 31 gives the first four pixels the
  // same.
  std::uint32_t reg[2] = {31, 31};
  // The threshold table has 512 entries; heavier inks read its last.
  auto threshold = [D](std::int32_t index) { return D[index > 511 ? 511 : index]; };
  for (std::uint32_t i = 0; i < a.count; ++i) {
    const std::uint32_t ux = a.start_x + i, y = a.line_y;
    const std::int32_t x = static_cast<std::int32_t>(ux);
    const SourcePixel p = ReadSource(a, i, 3, Merge::kNone);
    std::uint32_t dot[6] = {};
    if (p.value[0] + p.value[1] + p.value[2] == 765) {
      line[0][x] = line[1][x] = 0;
      carry[0] = carry[1] = 0;
      PutInks(out, dot);
      continue;
    }
    const std::uint32_t w = static_cast<std::uint32_t>(ctx.matrix_width);
    const std::int64_t A = PhaseA(ctx, ux, y);
    const std::int64_t G = ctx.matrix()[(y % static_cast<std::uint32_t>(ctx.matrix_height)) * w + ((ux + 48) & (w - 1))];
    const std::uint32_t n =
        (ctx.matrix()[(y % static_cast<std::uint32_t>(ctx.matrix_height)) * w + ((ux + 24) & (w - 1))] >> shift) & 0xFE;
    // n is even, so these limits form the same four bands as GreyJitterOf.
    const std::int32_t j = n > 128 ? (n < 247 ? -20 : -24) : (n < 8 ? 24 : 20);
    const bool even = A % 2 == 0;
    GridPixel now = InksOf(ctx, p.value, n);
    // Tested before the averaging below, which could give a pixel without this ink a share of the
    // previous one and keep the register alive.
    if (now.ink[1] != 0) reg[0] |= 32;
    if (now.ink[3] != 0) reg[1] |= 32;
    if (Neighbours(now, previous)) {
      // Ink 4 is left out of the averaging when the previous pixel had more than 11 of it, and
      // then keeps its own amount.
      const std::int32_t r = even ? 1 : 0;
      for (int k = 0; k < 6; ++k)
        if (k != 4 || previous.ink[4] <= 11) now.ink[k] = (now.ink[k] + previous.ink[k] + r) >> 1;
    }
    previous = now;
    const std::int32_t* ink = now.ink;
    const std::int64_t L0 = L[ink[0]], L2 = L[ink[2]], L4 = L[ink[4]], L5 = L[ink[5]];
    dot[5] = A < L5;
    if (dot[5]) {
      // Where ink 5 prints, inks 0 and 2 stay off unless one of them can't fit beside it within
      // 255. Then both are counted from the top of the matrix range.
      if (ink[0] + ink[5] > 255 || ink[2] + ink[5] > 255) {
        dot[0] = N - A < L0;
        dot[2] = N - A < L2;
      }
    } else {
      dot[0] = A < L5 + L0;
      dot[2] = L5 + L0 + L2 > N ? N - A < L2 : (L5 + L0 <= A && A < L5 + L0 + L2);
    }
    dot[4] = G < L4;
    // Ink 1 on line 1 after ink 0, ink 3 on line 2 after ink 2.
    for (int pairIndex = 0; pairIndex < 2; ++pairIndex) {
      const int lead = pairIndex == 0 ? 0 : 2, follow = lead + 1;
      const std::int32_t jitter = pairIndex == 0 ? j : -j;
      std::int32_t* errors = line[pairIndex];
      if (reg[pairIndex] < 2) {
        carry[pairIndex] = NotDiffused(errors, x, carry[pairIndex]);
        continue;
      }
      // The sum holds the lead ink's amount as well, so the follower's error knows of the dots the
      // lead has set and the two share the coverage. Dividing by 32 rounds toward zero, unlike the
      // shift in the 1-bit grey kernel.
      const std::int32_t V = ink[follow] + errors[x] / 32 + ink[lead];
      std::int32_t e;
      if (member == Member::kNarrow720x360) {
        // In this member both inks of a pair can print on one pixel, each taking 255 off the
        // error. In the others a lead dot rules out a follower dot, and one dot value is taken
        // off.
        e = V;
        if (ink[follow] > 0 && V >= threshold(ink[lead] + ink[follow]) + jitter) {
          dot[follow] = 1;
          e -= 255;
        }
        if (dot[lead]) e -= 255;
      } else if (dot[lead]) {
        e = V - dotValue;
      } else if (ink[follow] > 0 && V >= threshold(2 * (ink[lead] + ink[5]) + ink[follow]) + jitter) {
        dot[follow] = 1;
        e = V - dotValue;
      } else {
        e = V;
      }
      // The shape follows the follower ink alone: its own amount picks the band, and a lead dot
      // does not count as a dot, except that it selects kNarrowA for the 720x360 member.
      const std::int32_t t = ink[follow];
      const bool own = dot[follow] != 0;
      const Shape* shape;
      if (member == Member::kWide) {
        if (!own) shape = even ? &kWideNoDotEven : &kWideNoDotOdd;
        else if (t > T1) shape = &kWideA;
        else if (t > T2) shape = &kWideB;
        else if (t > T3) shape = &kWideC;
        else shape = &kWideD;
      } else {
        if (t > T1 || (member == Member::kNarrow720x360 && dot[lead])) shape = &kNarrowA;
        else if (!own) shape = &kNarrowNoDot;
        else if (t > T2) shape = even ? &kNarrowBEven : &kNarrowBOdd;
        else shape = &kNarrowC;
      }
      carry[pairIndex] = SpreadError(errors, x, e, carry[pairIndex], *shape);
    }
    // White pixels leave the loop body earlier, so the registers do not run down across them.
    reg[0] >>= 1;
    reg[1] >>= 1;
    PutInks(out, dot);
  }
  out.Finish();
  return CM_OK;
}

DWORD Colour2Bit(const KernelArgs& a, Member member) {
  if (DWORD code = CheckArguments(a, false, true); code != CM_OK) return code;
  HalftoneContext& ctx = *a.ctx;
  ResetLines(ctx, 3, a);
  const std::uint32_t* L = ctx.levels();
  const std::int16_t* D = ctx.thresholds();
  const std::int32_t T1 = ctx.tone_limits[0], T2 = ctx.tone_limits[1], T3 = ctx.tone_limits[2];
  const int shift = CellShift(ctx.matrix_cells);
  // The register works as in Colour1Bit but lasts longer: from 128 diffusion goes on for six
  // pixels after the last small dots, from 2048 for ten, in keeping with the longer wide shapes.
  const std::uint32_t active = member == Member::kWide ? 2048 : 128;
  std::int32_t* line[3] = {ctx.error_line(1), ctx.error_line(2), ctx.error_line(3)};
  Planes out(a, 2, 6);
  GridPixel previous;
  std::int32_t carry[3] = {0, 0, 0};
  std::uint32_t reg[3] = {active - 1, active - 1, active - 1};
  for (std::uint32_t i = 0; i < a.count; ++i) {
    const std::uint32_t ux = a.start_x + i, y = a.line_y;
    const std::int32_t x = static_cast<std::int32_t>(ux);
    // Only the compact member merges source pairs, so p.complementary can be set for it alone.
    const SourcePixel p = ReadSource(a, i, 3, member == Member::kCompact ? Merge::kMinimum : Merge::kNone);
    const std::uint32_t A = PhaseA(ctx, ux, y), B = PhaseB(ctx, ux, y), C = PhaseC(ctx, ux, y), Dm = PhaseD(ctx, ux, y);
    const std::uint32_t dither = (PhaseFlat(ctx, ux, y) >> shift) & 0xFE;
    const std::int32_t j = A % 2 == 1 ? 20 : -20;
    const bool even = A % 2 == 0;
    const GridPixel now = InksOf(ctx, p.value, dither);
    const bool neighbour = Neighbours(now, previous);
    DotSplit r[6];
    for (int k = 0; k < 6; ++k) r[k] = RecordOf(ctx, now.ink[k], previous.ink[k], neighbour);
    previous = now;
    // The registers follow the small-dot share of the split record, as large and medium dots come
    // from the matrix and need no diffusion.
    if (r[1].small != 0) reg[0] |= active;
    if (r[3].small != 0) reg[1] |= active;
    if (r[5].small != 0) reg[2] |= active;
    std::uint32_t dot[6] = {};

    // Small dots of ink k diffused on line l.
    auto diffuse = [&](int l, int k, std::int32_t jitter) {
      if (reg[l] < 2) {
        carry[l] = NotDiffused(line[l], x, carry[l]);
        return;
      }
      const std::int32_t t = r[k].total;
      const std::int32_t s = t + line[l][x] / 32;
      // A small dot is added only where the matrix set nothing, and the sum has to exceed the
      // threshold, not just reach it. A larger dot already set still takes its 255 off the error
      // below.
      if (dot[k] == kNone && s > D[t] + jitter) dot[k] = kSmallDot;
      const bool any = dot[k] != kNone;
      const std::int32_t e = any ? s - 255 : s;
      const Shape* shape;
      if (member == Member::kNarrow) {
        if (t > T1) shape = &kNarrowA;
        else if (!any) shape = &kNarrowNoDot;
        else if (t > T2) shape = even ? &kNarrowBEven : &kNarrowBOdd;
        else shape = &kNarrowC;
      } else if (member == Member::kCompact) {
        if (t > T1) shape = &kCompactA;
        else if (t > T2) shape = &kCompactM;
        else if (!any) shape = &kCompactNoDot;
        else if (t > T3) shape = &kCompactB;
        else shape = &kCompactC;
      } else {
        if (!any) shape = even ? &kWideNoDotEven : &kWideNoDotOdd;
        else if (t > T1) shape = &kWideA;
        else if (t > T2) shape = &kWideB;
        else shape = &kWideC11;
      }
      carry[l] = SpreadError(line[l], x, e, carry[l], *shape);
    };

    dot[4] = DotSize(L, C, r[4].large, r[4].large + r[4].medium, r[4].total);
    if (p.complementary) {
      dot[5] = kSmallDot;
      carry[2] = NotDiffused(line[2], x, carry[2]);
    } else {
      dot[5] = LargeOrMediumSize(L, Dm, r[5].large, r[5].large + r[5].medium);
      diffuse(2, 5, -j);
    }
    auto pair = [&](int lead, int follow, std::uint32_t v) {
      const DotSplit& p0 = r[lead];
      const DotSplit& p1 = r[follow];
      if (p0.total == 0) {
        dot[follow] = LargeOrMediumSize(L, v, p1.large, p1.large + p1.medium);
      } else if (p0.total + p1.medium + p1.large > 255) {
        dot[lead] = DotSize(L, v, p0.large, p0.large + p0.medium, p0.total);
        // When the lead's total and the follower's larger dots pass 255, the follower's bands are
        // laid back from 255. With a lead total of 200, large 30 and medium 40, its large dots
        // fall between levels 185 and 215 and its medium ones between 215 and 255.
        if (L[255 - p1.medium - p1.large] <= v && v < L[255 - p1.medium]) dot[follow] = kLargeDot;
        else if (L[255 - p1.medium] <= v && v < L[255]) dot[follow] = kMediumDot;
      } else {
        dot[lead] = DotSize(L, v, p0.large, p0.large + p0.medium, p0.total);
        if (v >= L[p0.total])
          dot[follow] = LargeOrMediumSize(L, v, p0.total + p1.large, p0.total + p1.large + p1.medium);
      }
    };
    pair(0, 1, A);
    // Runs after pair because it reads dot[1] to see whether a larger dot is already there. The
    // opposite jitter for ink 3 keeps the two inks' small dots from favouring the same pixels.
    diffuse(0, 1, j);
    pair(2, 3, B);
    diffuse(1, 3, -j);
    for (auto& bits : reg) bits >>= 1;
    PutInks(out, dot);
  }
  out.Finish();
  return CM_OK;
}

}  // namespace

// The entry points just bind a shared body to a family member; the bodies hold all checks, so a
// refusal code passes straight through.
DWORD ThresholdDitherGrey(const KernelArgs& a) { return ThresholdGrey(a); }
DWORD ThresholdDither1BitColour(const KernelArgs& a) { return Threshold1BitColour(a); }
DWORD ThresholdDither2BitColour(const KernelArgs& a) { return Threshold2BitColour(a); }
DWORD DiffuseGrey1Bit(const KernelArgs& a) { return Grey1Bit(a, Member::kNarrow); }
DWORD DiffuseGrey1BitWide(const KernelArgs& a) { return Grey1Bit(a, Member::kWide); }
DWORD DiffuseGrey2Bit(const KernelArgs& a) { return Grey2Bit(a, Member::kNarrow); }
DWORD DiffuseGrey2BitWide(const KernelArgs& a) { return Grey2Bit(a, Member::kWide); }
DWORD DiffuseGrey2BitCompact(const KernelArgs& a) { return Grey2Bit(a, Member::kCompact); }
DWORD DiffuseColour1Bit(const KernelArgs& a) { return Colour1Bit(a, Member::kNarrow); }
DWORD DiffuseColour1Bit720x360(const KernelArgs& a) { return Colour1Bit(a, Member::kNarrow720x360); }
DWORD DiffuseColour1BitWide(const KernelArgs& a) { return Colour1Bit(a, Member::kWide); }
DWORD DiffuseColour2Bit(const KernelArgs& a) { return Colour2Bit(a, Member::kNarrow); }
// The compact member, the one form of Colour2Bit that halves the source under replication -1 and
// honours the mode flag.
DWORD DiffuseColour2BitMode(const KernelArgs& a) { return Colour2Bit(a, Member::kCompact); }
DWORD DiffuseColour2BitWide(const KernelArgs& a) { return Colour2Bit(a, Member::kWide); }

}  // namespace inkdither::reference
