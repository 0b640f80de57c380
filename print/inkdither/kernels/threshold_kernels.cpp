// Threshold dithering: dots placed by comparing the threshold matrix with tone
// levels alone, with no error carried between pixels.
#include <algorithm>

#include "kernels/error_diffusion.h"
#include "kernels/kernel_frame.h"
#include "kernels/kernels.h"

namespace inkdither {

DWORD ThresholdDitherGrey(const KernelArgs& a) {
  if (DWORD code = CheckKernelArgs(a, true, false); code != CM_OK) return code;
  HalftoneContext& ctx = *a.ctx;
  const std::uint32_t* levels = ctx.levels();
  MatrixPhases phases(ctx, a.line_y);
  SourceReader<1> reader(a, true, false);
  PlanePacker<1, 1> packer(a.destination, a.plane_stride, a.bit_position);
  std::uint32_t level = 0;
  for (std::uint32_t i = 0; i < a.count; ++i) {
    std::uint8_t v;
    if (reader.next(i, &v)) level = levels[v];
    packer.put1(level != 0 && phases.a(a.start_x + i) < level ? 1 : 0);
  }
  packer.finish();
  ctx.previous_line = a.line_y;
  return CM_OK;
}

DWORD ThresholdDither1BitColour(const KernelArgs& a) {
  if (DWORD code = CheckKernelArgs(a, false, false); code != CM_OK) return code;
  const HalftoneContext& ctx = *a.ctx;
  if (ctx.threshold_lanes_fit && ctx.params.replication != 1 && static_cast<std::uint32_t>(a.bit_position) < 8 &&
      ctx.vector_level >= static_cast<std::int32_t>(VectorLevel::kSse2))
    return ThresholdDither1BitColourLanes(a, static_cast<VectorLevel>(ctx.vector_level));
  const std::uint32_t* L = ctx.levels();
  // Levels and the cell count stay below 2^17, so their sums fit 32 bits.
  const std::int32_t n = ctx.matrix_cells - 1;
  MatrixPhases phases(ctx, a.line_y);
  const InkGridSteps grid(ctx);
  SourceReader<3> reader(a, false, false);
  PlanePacker<1, 6> packer(a.destination, a.plane_stride, a.bit_position);
  std::uint8_t v[3] = {};
  std::uint64_t previous_nodes = kNoPreviousNodes;
  std::int32_t previous[6] = {};
  for (std::uint32_t i = 0; i < a.count; ++i) {
    const std::uint32_t x = a.start_x + i;
    reader.next(i, v);
    if (v[0] + v[1] + v[2] == 765) {
      packer.put_lanes(0);
      continue;
    }
    const std::uint32_t av = phases.a(x), bv = phases.b(x), cv = phases.c(x);
    const PackedPick pick = grid.pick(v, av & 0xFE);
    // A neighbour takes the mean with the previous smoothed amounts; a
    // pixel that is none keeps its own (the mean of the amount with itself).
    const bool neighbour = IsNeighbour(pick.nodes, previous_nodes);
    const std::int32_t r = static_cast<std::int32_t>(neighbour & ((av & 1) == 0));
    std::int32_t l[6];
    for (int k = 0; k < 6; ++k) {
      const std::int32_t own = pick.inks[k];
      const std::int32_t ink = (own + SelectWithoutBranch(neighbour, previous[k], own) + r) >> 1;
      previous[k] = ink;
      l[k] = static_cast<std::int32_t>(L[ink]);
    }
    previous_nodes = pick.nodes;
    // An ink whose stretch would run past the top of the range takes the top
    // instead.
    const std::int32_t A = static_cast<std::int32_t>(av), B = static_cast<std::int32_t>(bv);
    const std::int32_t top_a = n - A, top_b = n - B;
    auto in_stretch = [n](std::int32_t m, std::int32_t top, std::int32_t from, std::int32_t length) {
      const std::int32_t to = from + length;
      return static_cast<std::uint32_t>(to > n ? top < length : (from <= m) & (m < to));
    };
    const std::uint32_t dot5 = A < l[5];
    const std::uint32_t dot0 = in_stretch(A, top_a, l[5], l[0]);
    const std::uint32_t dot1 = in_stretch(A, top_a, l[5] + l[0], l[1]);
    const std::uint32_t dot2 = B < l[2];
    const std::uint32_t dot3 = in_stretch(B, top_b, l[2], l[3]);
    const std::uint32_t dot4 = static_cast<std::int32_t>(cv) < l[4];
    packer.put_lanes(InkLanes(dot0, dot1, dot2, dot3, dot4, dot5));
  }
  packer.finish();
  return CM_OK;
}

namespace {

// Four lanes of 16 bits, each holding 1.
constexpr std::uint64_t kToneLanes = 0x0001000100010001;

// What the colour 2-bit kernel reads of the matrix at one column of a line:
// the node dither (the phase-A value AND 0xFE) and, per phase, 256 - rank in
// every lane. Added to a record's tones, a lane reaches 256 exactly where its
// tone reaches the rank, which is where the dot size reaches the cell.
struct RankColumn {
  std::uint64_t a, b, c, d;
  std::uint32_t dither;
};

// Room for the columns of any matrix width, and three more, so that the four
// pixels of an output byte read their columns one after the other.
constexpr std::uint32_t kColumnRoom = 256 + 3;

// Fills the columns that x = start .. start + count - 1 take, indexed by x
// AND the returned mask (with the three after them). A phase takes column
// (x + offset) AND (w - 1), which depends only on the bits of x up to the
// highest of w - 1, so the columns repeat with the power of two above w - 1
// (w itself for a power of two).
std::uint32_t PrepareRankColumns(const HalftoneContext& ctx, std::uint32_t y, std::uint32_t start,
                                 std::uint32_t count, RankColumn columns[kColumnRoom]) {
  const std::uint32_t w = static_cast<std::uint32_t>(ctx.matrix_width);
  const std::uint32_t h = static_cast<std::uint32_t>(ctx.matrix_height);
  const std::uint32_t mask = w - 1;
  std::uint32_t period = 1;
  while (period <= mask) period <<= 1;
  const std::uint32_t row_a = (y % h) * w, row_b = ((y + h / 2) % h) * w;
  const std::uint16_t* matrix = ctx.matrix();
  const std::uint16_t* ranks = ctx.matrix_ranks;
  auto lanes = [](std::uint16_t rank) { return (256 - std::uint64_t{rank}) * kToneLanes; };
  auto fill = [&](std::uint32_t at, std::uint32_t x) {
    columns[at] = {lanes(ranks[row_a + (x & mask)]), lanes(ranks[row_b + ((x + w / 2) & mask)]),
                   lanes(ranks[row_a + ((x + 3 * w / 4) & mask)]), lanes(ranks[row_a + ((x + w / 4) & mask)]),
                   matrix[row_a + (x & mask)] & 0xFEu};
  };
  for (std::uint32_t i = 0; i < std::min(count, period); ++i) {
    const std::uint32_t x = (start + i) & (period - 1);
    fill(x, x);
  }
  for (std::uint32_t i = 0; i < 3; ++i) fill(period + i, i);
  return period - 1;
}

// Bit 8 of the lanes of large, large + medium and total; with the lane of a
// following ink's start (see FollowingDot) also bit 8 of the top lane.
constexpr std::uint64_t kDotFlags = 0x0000010001000100;
constexpr std::uint64_t kFollowingFlags = 0x0100010001000100;

// The number of flags set in lanes, ANDed with 3, in byte Plane of the
// packer's lanes. Each flag is a byte of 0 or 1, and the multiplication adds
// all bytes up in the top one (one multiply instead of the shifts and adds a
// sum over the lanes would take).
template <int Plane>
inline std::uint64_t DotInPlane(std::uint64_t lanes, std::uint64_t flags) {
  constexpr std::uint64_t kByteSum = 0x0101010101010101;
  return (((lanes & flags) * kByteSum) >> (56 - 8 * Plane)) & (std::uint64_t{3} << (8 * Plane));
}

// The dot of a record at a column's phase.
template <int Plane>
inline std::uint64_t RankDot(std::uint64_t tones, std::uint64_t phase) {
  return DotInPlane<Plane>(tones + phase, kDotFlags);
}

// The following ink of a pair: its tones start at k, where the leading ink's
// end, or early enough to end by 255, and a cell whose rank k reaches takes no
// dot. With k itself in the bottom lane and the record's tones moved up by k,
// such a cell sets all four flags, and 4 AND 3 is none. Every lane stays below
// 512: k + total <= 255. (Lanes of equal values compare as their values, so k
// is taken in every lane at once.)
template <int Plane>
inline std::uint64_t FollowingDot(std::uint64_t lead_total, std::uint64_t follow, std::uint64_t follow_room,
                                  std::uint64_t phase) {
  const std::uint64_t k = std::min(lead_total, follow_room);
  return DotInPlane<Plane>((follow << 16) + k + phase, kFollowingFlags);
}

// The pixel decisions of the colour 2-bit kernel in tones: the grid node
// choice, the records of the six inks (with the previous pixel's amounts for a
// neighbour) and their dots at the column's ranks.
class RankDither {
 public:
  explicit RankDither(const HalftoneContext& ctx) : grid_(ctx), ctx_(ctx), previous_inks_(ctx.ink_grid()) {}

  // The six dots of the next source pixel in the packer's lanes (plane order:
  // inks 0, 2, 4, 5, 1, 3); inlined into each of the kernel's loops.
  template <typename Pixels>
  [[gnu::always_inline]] std::uint64_t next(Pixels& pixels, const RankColumn& m) {
    const std::uint8_t* v = pixels.next();
    return pixel(v, m, pixels.complementary());
  }

 private:
  [[gnu::always_inline]] std::uint64_t pixel(const std::uint8_t* v, const RankColumn& m, bool complementary) {
    const PackedPick pick = grid_.pick(v, m.dither);
    // The grid stays put during a call, so the previous amounts are read where
    // they lie.
    const std::uint8_t* partner = SelectByMask(NeighbourMask(pick.nodes, previous_nodes_), previous_inks_, pick.inks);
    previous_nodes_ = pick.nodes;
    previous_inks_ = pick.inks;
    auto record = [&](int k) { return std::uint32_t{pick.inks[k]} + partner[k]; };
    const std::uint32_t r0 = record(0), r1 = record(1), r2 = record(2), r3 = record(3), r4 = record(4), r5 = record(5);
    // The tables through the context, so that one register reaches them all.
    const std::uint64_t *tones = ctx_.tone_split, *totals = ctx_.tone_totals, *rooms = ctx_.tone_rooms;
    const std::uint64_t ink5 = complementary ? std::uint64_t{kSmall} << 24 : RankDot<3>(tones[r5], m.d);
    return RankDot<0>(tones[r0], m.a) | FollowingDot<4>(totals[r0], tones[r1], rooms[r1], m.a) |
           RankDot<1>(tones[r2], m.b) | FollowingDot<5>(totals[r2], tones[r3], rooms[r3], m.b) |
           RankDot<2>(tones[r4], m.c) | ink5;
  }

  InkGridSteps grid_;
  const HalftoneContext& ctx_;
  std::uint64_t previous_nodes_ = kNoPreviousNodes;
  const std::uint8_t* previous_inks_;
};

// The kernel's source pixels by replication mode: next() gives the channels
// of the next output pixel, complementary() whether it merged a complementary
// pair.
class PlainPixels {
 public:
  PlainPixels(const std::uint8_t* p, std::ptrdiff_t step) : p_(p), step_(step) {}
  const std::uint8_t* next() {
    const std::uint8_t* v = p_;
    p_ += step_;
    return v;
  }
  static constexpr bool complementary() { return false; }

 private:
  const std::uint8_t* p_;
  std::ptrdiff_t step_;
};

// Replication 1: each source pixel serves two output pixels.
class DoubledPixels {
 public:
  DoubledPixels(const std::uint8_t* p, std::ptrdiff_t step) : p_(p), step_(step) {}
  const std::uint8_t* next() {
    const std::uint8_t* v = p_;
    p_ += second_ ? step_ : 0;
    second_ = !second_;
    return v;
  }
  static constexpr bool complementary() { return false; }

 private:
  const std::uint8_t* p_;
  std::ptrdiff_t step_;
  bool second_ = false;
};

// Replication -1: two source pixels merged into one by their per-channel
// minimum; a complementary pair counts only with the mode flag.
class MergedPixels {
 public:
  MergedPixels(const std::uint8_t* p, std::ptrdiff_t step, bool detects_complementary)
      : p_(p), step_(step), detects_(detects_complementary) {}
  const std::uint8_t* next() {
    const std::uint8_t* q = p_ + step_;
    complementary_ = detects_;
    for (int c = 0; c < 3; ++c) {
      v_[c] = std::min(p_[c], q[c]);
      complementary_ &= (p_[c] ^ q[c]) == 255 && v_[c] == 0;
    }
    p_ += 2 * step_;
    return v_;
  }
  bool complementary() const { return complementary_; }

 private:
  const std::uint8_t* p_;
  std::ptrdiff_t step_;
  bool detects_;
  bool complementary_ = false;
  std::uint8_t v_[3] = {};
};

// Dithers the segment: single pixels up to the first whole output byte, then
// the four pixels of each byte together, then single pixels again.
template <typename Pixels>
void DitherSegment(const KernelArgs& a, const RankColumn* columns, std::uint32_t mask, Pixels pixels,
                   PlanePacker<2, 6>& packer) {
  RankDither dither(*a.ctx);
  std::uint32_t x = a.start_x;
  const std::uint32_t end = a.start_x + a.count;
  for (; x < end && !packer.at_byte_start(); ++x) packer.put_lanes(dither.next(pixels, columns[x & mask]));
  for (; end - x >= 4; x += 4) {
    const RankColumn* column = columns + (x & mask);
    std::uint64_t lanes = dither.next(pixels, column[0]);
    lanes = lanes << 2 | dither.next(pixels, column[1]);
    lanes = lanes << 2 | dither.next(pixels, column[2]);
    lanes = lanes << 2 | dither.next(pixels, column[3]);
    packer.put_byte(lanes);
  }
  for (; x < end; ++x) packer.put_lanes(dither.next(pixels, columns[x & mask]));
}

}  // namespace

// Runs on the context's tone ranks (RunKernel keeps the plain form for levels
// that ever decrease): each dot size is a comparison of small tones, with no
// level look-up and no branch on the matrix.
DWORD ThresholdDither2BitColour(const KernelArgs& a) {
  if (DWORD code = CheckKernelArgs(a, false, true); code != CM_OK) return code;
  const HalftoneContext& ctx = *a.ctx;
  RankColumn columns[kColumnRoom];
  const std::uint32_t mask = PrepareRankColumns(ctx, a.line_y, a.start_x, a.count, columns);
  PlanePacker<2, 6> packer(a.destination, a.plane_stride, a.bit_position);
  const std::ptrdiff_t step = ctx.bytes_per_source_pixel;
  switch (ctx.params.replication) {
    case 1: DitherSegment(a, columns, mask, DoubledPixels(a.source, step), packer); break;
    case -1: DitherSegment(a, columns, mask, MergedPixels(a.source, step, a.mode_flag == 1), packer); break;
    default: DitherSegment(a, columns, mask, PlainPixels(a.source, step), packer); break;
  }
  packer.finish();
  return CM_OK;
}

}  // namespace inkdither
