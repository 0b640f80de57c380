// Threshold dithering: dots placed by comparing the threshold matrix with tone
// levels alone, with no error carried between pixels.
#include <algorithm>
#include <cstring>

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

DWORD ThresholdDither2BitColour(const KernelArgs& a) {
  if (DWORD code = CheckKernelArgs(a, false, true); code != CM_OK) return code;
  const HalftoneContext& ctx = *a.ctx;
  const std::uint32_t* L = ctx.levels();
  const SplitLevels* split = ctx.split_levels;
  MatrixPhases phases(ctx, a.line_y);
  const InkGridSteps grid(ctx);
  SourceReader<3> reader(a, true, false);
  PlanePacker<2, 6> packer(a.destination, a.plane_stride, a.bit_position);
  std::uint8_t v[3] = {};
  std::uint64_t previous_nodes = kNoPreviousNodes;
  // A record index is 2 x amount, or amount + previous amount for a
  // neighbour: the amount plus the amounts of one row or the other.
  std::uint8_t previous[6] = {};
  for (std::uint32_t i = 0; i < a.count; ++i) {
    const std::uint32_t x = a.start_x + i;
    reader.next(i, v);
    const bool complementary = reader.complementary();
    const std::uint32_t av = phases.a(x), bv = phases.b(x), cv = phases.c(x), dv = phases.d(x);
    const PackedPick pick = grid.pick(v, av & 0xFE);
    const std::uint8_t* partner = SelectWithoutBranch(IsNeighbour(pick.nodes, previous_nodes), previous, pick.inks);
    auto rec = [&](int k) -> const SplitLevels& { return split[pick.inks[k] + partner[k]]; };
    const SplitLevels &r0 = rec(0), &r1 = rec(1), &r2 = rec(2), &r3 = rec(3), &r4 = rec(4), &r5 = rec(5);
    std::memcpy(previous, pick.inks, 6);
    previous_nodes = pick.nodes;
    // The following ink's stretch starts where the leading ink's ends, or
    // early enough to fit below the top of the range.
    auto follow = [&](const SplitLevels& p0, const SplitLevels& p1, std::uint32_t m) {
      const std::int32_t k = std::min<std::int32_t>(p0.total, 255 - p1.total);
      const std::uint32_t dot = StretchDot(m, L, k + p1.large, p1.medium, k + p1.total);
      return m >= L[k] ? dot : kNoDot;
    };
    const std::uint32_t d0 = SplitDot(av, r0), d1 = follow(r0, r1, av);
    const std::uint32_t d2 = SplitDot(bv, r2), d3 = follow(r2, r3, bv);
    const std::uint32_t d4 = SplitDot(cv, r4);
    const std::uint32_t d5 = complementary ? kSmall : SplitDot(dv, r5);
    packer.put_lanes(InkLanes(d0, d1, d2, d3, d4, d5));
  }
  packer.finish();
  return CM_OK;
}

}  // namespace inkdither
