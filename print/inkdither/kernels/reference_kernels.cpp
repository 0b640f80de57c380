// The straightforward forms of the kernels that have faster ones: the
// decisions written out as plainly as possible. The fast forms must give the
// same planes and error lines bit for bit; a context whose process has
// INKDITHER_REFERENCE_KERNELS set runs these instead, and the tests compare
// both on random input.
#include <algorithm>

#include "kernels/error_diffusion.h"
#include "kernels/kernel_frame.h"
#include "kernels/kernels.h"

namespace inkdither::reference {
namespace {

using namespace shapes;

// Colour kernels divide an entry by 32, truncating toward zero.
inline std::int32_t ReadError(const std::int32_t* line, std::int32_t x) { return line[x] / 32; }

enum class Grey2 { kNarrow, kWide, kCompact };

template <Grey2 Member>
DWORD DiffuseGrey2(const KernelArgs& a) {
  if (DWORD code = CheckKernelArgs(a, false, false); code != CM_OK) return code;
  HalftoneContext& ctx = *a.ctx;
  const std::int16_t* curve = ctx.grey_curve();
  const std::uint32_t* L = ctx.levels();
  const std::int16_t* thresholds = ctx.thresholds();
  const DotSplit* split = ctx.dot_split();
  const bool monotone = ctx.levels_monotone;
  const std::int32_t t1 = ctx.tone_limits[0], t2 = ctx.tone_limits[1], t3 = ctx.tone_limits[2],
                     t4 = ctx.tone_limits[3];
  std::int32_t* line = ctx.error_line(1);
  MatrixPhases phases(ctx, a.line_y);
  SourceReader<1> reader(a, true, false);
  PlanePacker<2, 1> packer(a.destination, a.plane_stride, a.bit_position);
  std::int32_t carry = 0;
  std::uint8_t v = 0;
  std::int32_t index = 0, tone = 0;
  bool complementary = false;
  for (std::uint32_t i = 0; i < a.count; ++i) {
    const std::int32_t x = static_cast<std::int32_t>(a.start_x + i);
    const std::uint32_t m = phases.a(x);
    if (reader.next(i, &v)) {
      complementary = reader.complementary();
      std::int32_t dither = static_cast<std::int32_t>(m & 3) - 2;
      if constexpr (Member == Grey2::kWide) {
        if (v >= 161) dither = static_cast<std::int32_t>(m & 7) - 4;
        tone = std::clamp<std::int32_t>(curve[v], 0, 255);
      }
      index = std::clamp<std::int32_t>(curve[std::clamp(v + dither, 0, 255)], 0, 255);
      if constexpr (Member != Grey2::kWide) tone = index;
    }
    if (v == 255 || complementary) {
      carry = SkipDiffusion(line, x, carry);
      packer.put1(complementary ? kSmall : kNoDot);
      continue;
    }
    const DotSplit& rec = split[index];
    std::int32_t entry = line[x];
    if (entry < 0)
      entry += 31;
    else if (v > 250)
      entry += 10;
    const std::int32_t s = rec.total + (entry >> 5);
    // Large and medium dots by the matrix alone; small ones by the diffusion.
    std::uint32_t dot = LargeOrMedium(m, L, rec.large, rec.medium, monotone);
    if (dot == kNoDot && s >= thresholds[tone] + GreyJitter(m)) dot = kSmall;
    const std::int32_t e = dot != kNoDot ? s - 255 : s;
    const bool even = (m & 1) == 0;
    const SpreadShape* shape;
    if constexpr (Member == Grey2::kNarrow) {
      if (tone > t1) shape = &kNarrowA;
      else if (dot == kNoDot) shape = &kNarrowNoDot;
      else if (tone > t2) shape = even ? &kNarrowBEven : &kNarrowBOdd;
      else if (tone > t3) shape = &kNarrowC;
      else shape = even ? &kNarrowDEven : &kNarrowDOdd;
    } else if constexpr (Member == Grey2::kWide) {
      if (dot == kNoDot) shape = even ? &kWideNoDotEven : &kWideNoDotOdd;
      else if (tone > t1) shape = &kWideA;
      else if (tone > t2) shape = &kWideB;
      else if (tone > t3) shape = &kWideC;
      else if (tone > t4) shape = &kWideD;
      else shape = &kWideE;
    } else {
      if (tone > t1) shape = &kCompactA;
      else if (dot != kNoDot && tone <= t2) shape = tone > t3 ? &kCompactB : &kCompactC;
      else shape = &kCompactM;
    }
    carry = Spread(line, x, e, carry, *shape);
    packer.put1(dot);
  }
  packer.finish();
  ctx.previous_line = a.line_y;
  return CM_OK;
}

enum class Colour2 { kNarrow, kMode, kWide };

template <Colour2 Member>
DWORD DiffuseColour2(const KernelArgs& a) {
  if (DWORD code = CheckKernelArgs(a, false, true); code != CM_OK) return code;
  HalftoneContext& ctx = *a.ctx;
  ResetColourErrorLines(ctx, 3, a.line_y, a.start_x, a.count);
  const std::uint32_t* L = ctx.levels();
  const std::int16_t* D = ctx.thresholds();
  const DotSplit* split = ctx.dot_split();
  const bool monotone = ctx.levels_monotone;
  const std::int32_t t1 = ctx.tone_limits[0], t2 = ctx.tone_limits[1], t3 = ctx.tone_limits[2];
  const int shift = NodeDitherShift(ctx.matrix_cells);
  std::int32_t* lines[3] = {ctx.error_line(1), ctx.error_line(2), ctx.error_line(3)};
  MatrixPhases phases(ctx, a.line_y);
  const InkGridView grid(ctx);
  SourceReader<3> reader(a, Member == Colour2::kMode, false);
  PlanePacker<2, 6> packer(a.destination, a.plane_stride, a.bit_position);
  constexpr std::uint32_t kActive = Member == Colour2::kWide ? 2048 : 128;
  std::uint8_t v[3] = {};
  NodeTriple previous_nodes;
  std::int32_t previous[6] = {};
  std::int32_t carry[3] = {};
  std::uint32_t reg[3] = {kActive - 1, kActive - 1, kActive - 1};

  auto shape_for = [&](std::int32_t t, bool dot, bool even) -> const SpreadShape& {
    if constexpr (Member == Colour2::kNarrow) {
      if (t > t1) return kNarrowA;
      if (!dot) return kNarrowNoDot;
      if (t > t2) return even ? kNarrowBEven : kNarrowBOdd;
      return kNarrowC;
    } else if constexpr (Member == Colour2::kMode) {
      if (t > t1) return kCompactA;
      if (t > t2) return kCompactM;
      if (!dot) return kCompactNoDot;
      if (t > t3) return kCompactB;
      return kCompactC;
    } else {
      if (!dot) return even ? kWideNoDotEven : kWideNoDotOdd;
      if (t > t1) return kWideA;
      if (t > t2) return kWideB;
      return kWideC11;
    }
  };

  for (std::uint32_t i = 0; i < a.count; ++i) {
    const std::int32_t x = static_cast<std::int32_t>(a.start_x + i);
    reader.next(i, v);
    const bool complementary = reader.complementary();
    const std::uint32_t av = phases.a(x), bv = phases.b(x), cv = phases.c(x), dv = phases.d(x);
    const std::uint32_t node_dither = (phases.flat(x) >> shift) & 0xFE;
    const std::int32_t j = (av & 1) ? 20 : -20;
    const bool even = (av & 1) == 0;
    const InkPick pick = grid.pick(v, node_dither);
    const bool neighbour = IsNeighbour(pick.nodes, previous_nodes);
    DotSplit rec[6];
    for (int k = 0; k < 6; ++k) {
      const std::int32_t amount = pick.inks[k];
      rec[k] = split[neighbour ? amount + previous[k] : 2 * amount];
      previous[k] = amount;
    }
    previous_nodes = pick.nodes;
    if (rec[1].small != 0) reg[0] |= kActive;
    if (rec[3].small != 0) reg[1] |= kActive;
    if (rec[5].small != 0) reg[2] |= kActive;

    std::uint32_t dot[6] = {};
    // Ink 4 by the matrix alone.
    dot[4] = SplitDot(cv, L, rec[4].large, rec[4].medium, rec[4].total, monotone);

    // Small dots of a diffused ink: s = total + error, compared with its threshold.
    auto diffuse_small = [&](int line, int ink, std::int32_t jitter) {
      const DotSplit& r = rec[ink];
      if (reg[line] < 2) {
        carry[line] = SkipDiffusion(lines[line], x, carry[line]);
        return;
      }
      const std::int32_t s = r.total + ReadError(lines[line], x);
      if (dot[ink] == kNoDot && s > D[r.total] + jitter) dot[ink] = kSmall;
      const std::int32_t e = dot[ink] != kNoDot ? s - 255 : s;
      carry[line] = Spread(lines[line], x, e, carry[line], shape_for(r.total, dot[ink] != kNoDot, even));
    };

    // Ink 5: large and medium by the matrix, small by diffusion on line 3.
    if (complementary) {
      dot[5] = kSmall;
      carry[2] = SkipDiffusion(lines[2], x, carry[2]);
    } else {
      dot[5] = LargeOrMedium(dv, L, rec[5].large, rec[5].medium, monotone);
      diffuse_small(2, 5, -j);
    }

    auto pair = [&](int lead, int follow, std::uint32_t m, int line, std::int32_t jitter) {
      const DotSplit& p0 = rec[lead];
      const DotSplit& p1 = rec[follow];
      if (p0.total == 0) {
        dot[follow] = LargeOrMedium(m, L, p1.large, p1.medium, monotone);
      } else if (p0.total + p1.medium + p1.large > 255) {
        // Both inks may print here: the following ink takes the top of the range.
        dot[lead] = SplitDot(m, L, p0.large, p0.medium, p0.total, monotone);
        if (L[255 - p1.medium - p1.large] <= m && m < L[255 - p1.medium]) dot[follow] = kLarge;
        else if (L[255 - p1.medium] <= m && m < L[255]) dot[follow] = kMedium;
      } else {
        dot[lead] = SplitDot(m, L, p0.large, p0.medium, p0.total, monotone);
        if (m >= L[p0.total]) dot[follow] = LargeOrMedium(m, L, p0.total + p1.large, p1.medium, monotone);
      }
      diffuse_small(line, follow, jitter);
    };
    pair(0, 1, av, 0, j);
    pair(2, 3, bv, 1, -j);
    for (auto& r : reg) r >>= 1;
    packer.put_lanes(InkLanes(dot[0], dot[1], dot[2], dot[3], dot[4], dot[5]));
  }
  packer.finish();
  return CM_OK;
}

}  // namespace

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

DWORD DiffuseGrey2Bit(const KernelArgs& a) { return DiffuseGrey2<Grey2::kNarrow>(a); }
DWORD DiffuseGrey2BitWide(const KernelArgs& a) { return DiffuseGrey2<Grey2::kWide>(a); }
DWORD DiffuseGrey2BitCompact(const KernelArgs& a) { return DiffuseGrey2<Grey2::kCompact>(a); }
DWORD DiffuseColour2Bit(const KernelArgs& a) { return DiffuseColour2<Colour2::kNarrow>(a); }
DWORD DiffuseColour2BitMode(const KernelArgs& a) { return DiffuseColour2<Colour2::kMode>(a); }
DWORD DiffuseColour2BitWide(const KernelArgs& a) { return DiffuseColour2<Colour2::kWide>(a); }

}  // namespace inkdither::reference
