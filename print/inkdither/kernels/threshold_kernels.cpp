// Threshold dithering: dots placed by comparing the threshold matrix with tone
// levels alone, with no error carried between pixels.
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
  const std::int64_t n = ctx.matrix_cells - 1;
  MatrixPhases phases(ctx, a.line_y);
  const InkGridView grid(ctx);
  SourceReader<3> reader(a, false, false);
  PlanePacker<1, 6> packer(a.destination, a.plane_stride, a.bit_position);
  std::uint8_t v[3] = {};
  NodeTriple previous_nodes;
  std::int32_t previous[6] = {};
  for (std::uint32_t i = 0; i < a.count; ++i) {
    const std::uint32_t x = a.start_x + i;
    reader.next(i, v);
    std::uint32_t planes[6] = {};
    if (v[0] + v[1] + v[2] != 765) {
      const std::uint32_t av = phases.a(x), bv = phases.b(x), cv = phases.c(x);
      const InkPick pick = grid.pick(v, av & 0xFE);
      std::int32_t ink[6];
      const bool neighbour = IsNeighbour(pick.nodes, previous_nodes);
      const std::int32_t r = (av & 1) ? 0 : 1;
      for (int k = 0; k < 6; ++k) {
        ink[k] = pick.inks[k];
        if (neighbour) ink[k] = (ink[k] + previous[k] + r) >> 1;
        previous[k] = ink[k];
      }
      previous_nodes = pick.nodes;
      const std::int64_t l0 = L[ink[0]], l1 = L[ink[1]], l2 = L[ink[2]], l3 = L[ink[3]], l4 = L[ink[4]],
                         l5 = L[ink[5]];
      const std::int64_t A = av, B = bv;
      const bool dot5 = A < l5;
      const bool dot0 = l5 + l0 > n ? n - A < l0 : (l5 <= A && A < l5 + l0);
      const bool dot1 = l5 + l0 + l1 > n ? n - A < l1 : (l5 + l0 <= A && A < l5 + l0 + l1);
      const bool dot2 = B < l2;
      const bool dot3 = l2 + l3 > n ? n - B < l3 : (l2 <= B && B < l2 + l3);
      const bool dot4 = static_cast<std::int64_t>(cv) < l4;
      planes[0] = dot0;
      planes[1] = dot2;
      planes[2] = dot4;
      planes[3] = dot5;
      planes[4] = dot1;
      planes[5] = dot3;
    }
    packer.put(planes);
  }
  packer.finish();
  return CM_OK;
}

DWORD ThresholdDither2BitColour(const KernelArgs& a) {
  if (DWORD code = CheckKernelArgs(a, false, true); code != CM_OK) return code;
  const HalftoneContext& ctx = *a.ctx;
  const std::uint32_t* L = ctx.levels();
  const DotSplit* split = ctx.dot_split();
  const bool monotone = ctx.levels_monotone;
  MatrixPhases phases(ctx, a.line_y);
  const InkGridView grid(ctx);
  SourceReader<3> reader(a, true, false);
  PlanePacker<2, 6> packer(a.destination, a.plane_stride, a.bit_position);
  std::uint8_t v[3] = {};
  NodeTriple previous_nodes;
  std::int32_t previous[6] = {};
  for (std::uint32_t i = 0; i < a.count; ++i) {
    const std::uint32_t x = a.start_x + i;
    reader.next(i, v);
    const bool complementary = reader.complementary();
    const std::uint32_t av = phases.a(x), bv = phases.b(x), cv = phases.c(x), dv = phases.d(x);
    const InkPick pick = grid.pick(v, av & 0xFE);
    const bool neighbour = IsNeighbour(pick.nodes, previous_nodes);
    DotSplit rec[6];
    for (int k = 0; k < 6; ++k) {
      const std::int32_t amount = pick.inks[k];
      rec[k] = split[neighbour ? amount + previous[k] : 2 * amount];
      previous[k] = amount;
    }
    previous_nodes = pick.nodes;
    // A pair's leading ink and the following ink, whose stretch starts where
    // the leading ink's ends, or early enough to fit below the top of the range.
    auto pair = [&](const DotSplit& p0, const DotSplit& p1, std::uint32_t m, std::uint32_t& lead,
                    std::uint32_t& follow) {
      lead = SplitDot(m, L, p0.large, p0.medium, p0.total, monotone);
      const std::int32_t k = p0.total + p1.total <= 255 ? p0.total : 255 - p1.total;
      follow = m >= L[k] ? SplitDot(m, L, k + p1.large, p1.medium, k + p1.total, monotone) : kNoDot;
    };
    std::uint32_t d0, d1, d2, d3;
    pair(rec[0], rec[1], av, d0, d1);
    pair(rec[2], rec[3], bv, d2, d3);
    const std::uint32_t d4 = SplitDot(cv, L, rec[4].large, rec[4].medium, rec[4].total, monotone);
    const std::uint32_t d5 =
        complementary ? kSmall : SplitDot(dv, L, rec[5].large, rec[5].medium, rec[5].total, monotone);
    packer.put_lanes(InkLanes(d0, d1, d2, d3, d4, d5));
  }
  packer.finish();
  return CM_OK;
}

}  // namespace inkdither
