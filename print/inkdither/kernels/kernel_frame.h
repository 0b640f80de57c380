// What the kernels share: argument checks, output packing, source reading,
// threshold-matrix phases and the choice of ink-grid nodes.
#pragma once

#include <algorithm>
#include <cstdint>

#include "halftone/halftone_context.h"

namespace inkdither {

// The checks every kernel makes, in order: option (where the kernel refuses
// one), line width, bits per pixel (where the kernel needs 2), enable.
inline DWORD CheckKernelArgs(const KernelArgs& a, bool refuses_option, bool needs_two_bits) {
  if (refuses_option && a.option != 0) return CM_ERR_OPTION;
  const std::uint32_t width = static_cast<std::uint32_t>(a.ctx->params.line_width);
  if (a.count > width || a.start_x > width - a.count) return CM_ERR_SEGMENT;
  if (needs_two_bits && a.ctx->params.bits_per_pixel != 2) return CM_ERR_BITS;
  if (a.enable == 0) return CM_ERR_ENABLE;
  return CM_OK;
}

// Packs 1- or 2-bit pixel values into up to six planes, most significant bit
// first. The bits of each plane's first byte above the first pixel are kept.
// All planes share one accumulator, eight bits per plane, so a pixel costs one
// shift whatever the number of planes.
template <int Bits, int Planes>
class PlanePacker {
  static_assert(Planes <= 8);

 public:
  PlanePacker(std::uint8_t* destination, std::ptrdiff_t stride, std::int32_t bit_position)
      : out_(destination), stride_(stride), filled_(bit_position * Bits) {
    if (filled_)
      for (int k = 0; k < Planes; ++k)
        acc_ |= static_cast<std::uint64_t>(out_[k * stride_] >> (8 - filled_)) << (8 * k);
  }
  // values[k] is the value of plane k.
  void put(const std::uint32_t* values) {
    std::uint64_t v = 0;
    for (int k = 0; k < Planes; ++k) v |= static_cast<std::uint64_t>(values[k]) << (8 * k);
    put_lanes(v);
  }
  void put1(std::uint32_t value) { put_lanes(value); }
  // One value per plane in lanes of eight bits (plane k in bits 8k and up).
  void put_lanes(std::uint64_t lanes) {
    acc_ = (acc_ << Bits) | lanes;
    filled_ += Bits;
    if (filled_ == 8) {
      for (int k = 0; k < Planes; ++k) out_[k * stride_] = static_cast<std::uint8_t>(acc_ >> (8 * k));
      acc_ = 0;
      filled_ = 0;
      ++out_;
    }
  }
  // Whether the next pixel starts an output byte.
  bool at_byte_start() const { return filled_ == 0; }
  // The pixels of a whole output byte at a byte start: one value per plane in
  // lanes of eight bits, the first pixel's in the top bits of each lane.
  void put_byte(std::uint64_t lanes) {
    for (int k = 0; k < Planes; ++k) out_[k * stride_] = static_cast<std::uint8_t>(lanes >> (8 * k));
    ++out_;
  }
  void finish() {
    if (filled_ == 0) return;
    for (int k = 0; k < Planes; ++k)
      out_[k * stride_] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(acc_ >> (8 * k)) << (8 - filled_));
  }

 private:
  std::uint8_t* out_;
  std::ptrdiff_t stride_;
  int filled_;
  std::uint64_t acc_ = 0;
};

// Reads source pixels for output pixels 0, 1, 2, ... of a segment: one per
// output pixel, one per two output pixels (replication 1), or two merged into
// one (replication -1, for kernels that merge pairs).
template <int Channels>
class SourceReader {
 public:
  SourceReader(const KernelArgs& a, bool merges_pairs, bool merge_takes_max)
      : p_(a.source),
        step_(a.ctx->bytes_per_source_pixel),
        replication_(a.ctx->params.replication),
        takes_max_(merge_takes_max),
        detects_complementary_(a.mode_flag == 1) {
    if (replication_ == -1 && !merges_pairs) replication_ = 0;
    if (replication_ != 1 && replication_ != -1) replication_ = 0;
  }

  // Reads the source of output pixel i when it has a new one; false when the
  // pixel repeats the previous source pixel.
  bool next(std::uint32_t i, std::uint8_t v[Channels]) {
    complementary_ = false;
    if (replication_ == 1 && (i & 1)) return false;
    if (replication_ == -1) {
      const std::uint8_t* q = p_ + step_;
      bool complementary = detects_complementary_;
      for (int c = 0; c < Channels; ++c) {
        const std::uint8_t x = p_[c], y = q[c];
        v[c] = takes_max_ ? std::max(x, y) : std::min(x, y);
        if ((x ^ y) != 255 || std::min(x, y) != 0) complementary = false;
      }
      complementary_ = complementary;
      p_ += 2 * step_;
      return true;
    }
    for (int c = 0; c < Channels; ++c) v[c] = p_[c];
    p_ += step_;
    return true;
  }
  bool complementary() const { return complementary_; }

 private:
  const std::uint8_t* p_;
  std::ptrdiff_t step_;
  std::int32_t replication_;
  bool takes_max_;
  bool detects_complementary_;
  bool complementary_ = false;
};

// Threshold-matrix values of the phases at x on line y.
class MatrixPhases {
 public:
  MatrixPhases(const HalftoneContext& ctx, std::uint32_t y)
      : w_(static_cast<std::uint32_t>(ctx.matrix_width)),
        mask_(w_ - 1),
        cell_mask_(static_cast<std::uint32_t>(ctx.matrix_cells) - 1),
        matrix_(ctx.matrix()) {
    const std::uint32_t h = static_cast<std::uint32_t>(ctx.matrix_height);
    row_a_ = matrix_ + (y % h) * w_;
    row_b_ = matrix_ + ((y + h / 2) % h) * w_;
    flat_offset_ = (y * w_ + 10) & cell_mask_;
  }
  std::uint32_t a(std::uint32_t x) const { return row_a_[x & mask_]; }
  std::uint32_t b(std::uint32_t x) const { return row_b_[(x + w_ / 2) & mask_]; }
  std::uint32_t c(std::uint32_t x) const { return row_a_[(x + 3 * w_ / 4) & mask_]; }
  std::uint32_t d(std::uint32_t x) const { return row_a_[(x + w_ / 4) & mask_]; }
  std::uint32_t at(std::uint32_t x, std::uint32_t offset) const { return row_a_[(x + offset) & mask_]; }
  std::uint32_t flat(std::uint32_t x) const { return matrix_[(x + flat_offset_) & cell_mask_]; }

 private:
  std::uint32_t w_, mask_, cell_mask_;
  const std::uint16_t* matrix_;
  const std::uint16_t* row_a_;
  const std::uint16_t* row_b_;
  std::uint32_t flat_offset_;
};

// Shift that brings a matrix value into the 0..255 range of node dithers.
inline int NodeDitherShift(std::int32_t cells) {
  std::uint32_t v = (static_cast<std::uint32_t>(cells) + 1) >> 9;
  int s = 0;
  while (v) {
    ++s;
    v >>= 1;
  }
  return s;
}

// Chooses the ink-grid node of each channel with dither d and returns the
// node's six ink amounts. The tables are taken from the context once per call,
// so the pixel loop does not reload them after every output byte.
struct NodeTriple {
  std::int32_t n0 = -2, n1 = -2, n2 = -2;  // -2: no previous pixel, never a neighbour
};

struct InkPick {
  NodeTriple nodes;
  const std::uint8_t* inks;
};

class InkGridView {
 public:
  explicit InkGridView(const HalftoneContext& ctx)
      : table_(ctx.grid_nodes()), grid_(ctx.ink_grid()), n_(ctx.lut.node_counts[0]) {}
  InkPick pick(const std::uint8_t v[3], std::uint32_t d) const {
    const GridNode g0 = table_[v[0]], g1 = table_[v[1]], g2 = table_[v[2]];
    InkPick p;
    p.nodes.n0 = g0.node + (d >= g0.fraction ? 1 : 0);
    p.nodes.n1 = g1.node + (d >= g1.fraction ? 1 : 0);
    p.nodes.n2 = g2.node + (d >= g2.fraction ? 1 : 0);
    p.inks = grid_ + ((static_cast<std::size_t>(p.nodes.n2) * n_ + p.nodes.n1) * n_ + p.nodes.n0) * 6;
    return p;
  }

 private:
  const GridNode* table_;
  const std::uint8_t* grid_;
  std::size_t n_;
};

// A pixel's grid nodes and ink offset in one word, its key: the node of
// channel c in a lane of 11 bits at bit 11c, the byte offset of the node's
// inks from bit 33. Node keys add up: a pixel's key is the sum of its
// channels' node keys along their axes, so that the node choice is a few
// additions and the neighbour test a few whole-word operations.
constexpr int kInkOffsetShift = 33;
constexpr std::uint64_t kNodeLanes = 1 | (std::uint64_t{1} << 11) | (std::uint64_t{1} << 22);
constexpr std::uint64_t kNoPreviousNodes = 300 * kNodeLanes;  // never within 1 of a node

// The key of node 1 along an axis: the axis's lane and the axis's stride of
// ink bytes. Offsets stay below 2^31 for any node count up to 256.
inline std::uint64_t NextNodeKey(const HalftoneContext& ctx, int axis) {
  std::uint64_t stride = 6;
  for (int k = 0; k < axis; ++k) stride *= ctx.lut.node_counts[0];
  return (std::uint64_t{1} << (11 * axis)) | (stride << kInkOffsetShift);
}

// All ones when every node lane of now lies within 1 of the same lane of
// before (the offsets play no part), else 0. With guard bit 9, a lane holds
// 2^9 + now - before + 1, which must lie in 2^9 .. 2^9 + 2: below, its guard
// bit is clear; above, adding 2^9 - 3 sets bit 10. Nodes are at most 256, so
// no lane borrows or carries.
inline std::uint64_t NeighbourMask(std::uint64_t now, std::uint64_t before) {
  constexpr std::uint64_t kGuard = (std::uint64_t{1} << 9) * kNodeLanes;
  const std::uint64_t y = now + kGuard + kNodeLanes - before;
  const std::uint64_t outside = ((y & kGuard) ^ kGuard) | ((y + kGuard - 3 * kNodeLanes) & (kGuard << 1));
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(outside - 1) >> 63);
}
inline bool IsNeighbour(std::uint64_t now, std::uint64_t before) { return NeighbourMask(now, before) != 0; }

struct PackedPick {
  std::uint64_t nodes;  // the pixel's key
  const std::uint8_t* inks;
};

// InkGridView through the prepared grid steps: the pixel's key is the sum of
// the chosen nodes' keys, which shortens each pixel's chain of dependent
// look-ups. The nodes come packed in the key.
class InkGridSteps {
 public:
  explicit InkGridSteps(const HalftoneContext& ctx)
      : keys_(ctx.grid_keys),
        fractions_(ctx.grid_fractions),
        grid_(ctx.ink_grid()),
        next0_(NextNodeKey(ctx, 0)),
        next1_(NextNodeKey(ctx, 1)),
        next2_(NextNodeKey(ctx, 2)) {}
  PackedPick pick(const std::uint8_t v[3], std::uint32_t d) const {
    // The next node's key by a mask of the comparison: the dither is as random
    // as the matrix, and a branch on it would be mispredicted half the time.
    const std::uint32_t reach = d + 256;
    auto next = [reach](std::uint32_t fraction, std::uint64_t key) {
      return key & (0 - std::uint64_t{fraction < reach});
    };
    PackedPick p;
    p.nodes = keys_[0][v[0]] + keys_[1][v[1]] + keys_[2][v[2]] + next(fractions_[0][v[0]], next0_) +
              next(fractions_[1][v[1]], next1_) + next(fractions_[2][v[2]], next2_);
    p.inks = grid_ + (p.nodes >> kInkOffsetShift);
    return p;
  }

 private:
  const std::uint64_t (*keys_)[256];
  const std::uint32_t (*fractions_)[256];
  const std::uint8_t* grid_;
  std::uint64_t next0_, next1_, next2_;
};

// A pixel is a neighbour of the previous one when no node differs by more than 1.
inline bool IsNeighbour(const NodeTriple& a, const NodeTriple& b) {
  // Combined without branches, as unsigned values.
  auto close = [](std::int32_t x, std::int32_t y) -> unsigned { return static_cast<std::uint32_t>(x - y + 1) <= 2u; };
  return (close(a.n0, b.n0) & close(a.n1, b.n1) & close(a.n2, b.n2)) != 0;
}

// a when choose is true (or mask all ones), else b, by masks: the choice is as
// random as the picture, and a branch on it would be mispredicted half the
// time.
template <typename T>
inline const T* SelectWithoutBranch(bool choose, const T* a, const T* b) {
  const std::uintptr_t mask = 0 - static_cast<std::uintptr_t>(choose);
  return reinterpret_cast<const T*>((reinterpret_cast<std::uintptr_t>(a) & mask) |
                                    (reinterpret_cast<std::uintptr_t>(b) & ~mask));
}
template <typename T>
inline const T* SelectByMask(std::uint64_t mask, const T* a, const T* b) {
  const std::uintptr_t x = reinterpret_cast<std::uintptr_t>(a), y = reinterpret_cast<std::uintptr_t>(b);
  return reinterpret_cast<const T*>(y ^ ((x ^ y) & mask));
}
inline std::int32_t SelectWithoutBranch(bool choose, std::int32_t a, std::int32_t b) {
  const std::int32_t mask = -static_cast<std::int32_t>(choose);
  return (a & mask) | (b & ~mask);
}

// Plane order of the colour kernels: plane k shows ink kPlaneInk[k].
constexpr int kPlaneInk[6] = {0, 2, 4, 5, 1, 3};

// The six inks' values in the packer's plane lanes.
inline std::uint64_t InkLanes(std::uint64_t i0, std::uint64_t i1, std::uint64_t i2, std::uint64_t i3, std::uint64_t i4,
                              std::uint64_t i5) {
  return i0 | (i2 << 8) | (i4 << 16) | (i5 << 24) | (i1 << 32) | (i3 << 40);
}

// 2-bit dot values.
constexpr std::uint32_t kNoDot = 0, kSmall = 1, kMedium = 2, kLarge = 3;

// The dot of a split record at matrix value m: large below L(large), medium
// below L(large + medium), small below L(total). With non-decreasing levels
// (every colour set-up) the three tests add up to the same answer without
// branches, which the random matrix values would mispredict.
inline std::uint32_t SplitDot(std::uint32_t m, const std::uint32_t* L, std::int32_t large, std::int32_t medium,
                              std::int32_t total, bool monotone) {
  if (monotone)
    return static_cast<std::uint32_t>(m < L[total]) + static_cast<std::uint32_t>(m < L[large + medium]) +
           static_cast<std::uint32_t>(m < L[large]);
  if (m < L[large]) return kLarge;
  if (m < L[large + medium]) return kMedium;
  if (m < L[total]) return kSmall;
  return kNoDot;
}

// Large below L(large), medium below L(large + medium), else none.
inline std::uint32_t LargeOrMedium(std::uint32_t m, const std::uint32_t* L, std::int32_t large, std::int32_t medium,
                                   bool monotone) {
  if (monotone)
    return 2 * static_cast<std::uint32_t>(m < L[large + medium]) + static_cast<std::uint32_t>(m < L[large]);
  if (m < L[large]) return kLarge;
  if (m < L[large + medium]) return kMedium;
  return kNoDot;
}

// The dot of a prepared split record at matrix value m; equal to SplitDot
// with the record's own levels, monotone or not.
inline std::uint32_t SplitDot(std::uint32_t m, const SplitLevels& r) {
  return static_cast<std::uint32_t>(m < r.any_level) + static_cast<std::uint32_t>(m < r.medium_level) +
         static_cast<std::uint32_t>(m < r.large_level);
}

// Large or medium by a prepared split record; equal to LargeOrMedium.
inline std::uint32_t LargeOrMedium(std::uint32_t m, const SplitLevels& r) {
  return 2 * static_cast<std::uint32_t>(m < r.medium_level) + static_cast<std::uint32_t>(m < r.large_level);
}

// SplitDot and LargeOrMedium without branches for any level table: each
// bound is raised to at least the one before, which changes no answer of the
// ordered tests.
inline std::uint32_t StretchDot(std::uint32_t m, const std::uint32_t* L, std::int32_t large, std::int32_t medium,
                                std::int32_t total) {
  const std::uint32_t a = L[large], b = std::max(a, L[large + medium]), c = std::max(b, L[total]);
  return static_cast<std::uint32_t>(m < c) + static_cast<std::uint32_t>(m < b) + static_cast<std::uint32_t>(m < a);
}
inline std::uint32_t StretchLargeOrMedium(std::uint32_t m, const std::uint32_t* L, std::int32_t large,
                                          std::int32_t medium) {
  const std::uint32_t a = L[large], b = std::max(a, L[large + medium]);
  return 2 * static_cast<std::uint32_t>(m < b) + static_cast<std::uint32_t>(m < a);
}

}  // namespace inkdither
