// Colour error diffusion: the leading ink of each pair and the single inks are
// placed by the threshold matrix; the following inks 1 and 3 (and, with 2-bit
// output, the small dots of ink 5) are diffused, each on its own error line.
#include <algorithm>
#include <cstring>

#include "kernels/error_diffusion.h"
#include "kernels/kernel_frame.h"
#include "kernels/kernels.h"

namespace inkdither {
namespace {

using namespace shapes;

// k720x360 lets a following ink print over its leading ink and counts 255 per dot; the other two
// keep the inks of a pair apart and count 254. kWide has its own spread shapes.
enum class Colour1 { kNarrow, k720x360, kWide };

// Colour kernels divide an entry by 32, truncating toward zero.
inline std::int32_t ReadError(const std::int32_t* line, std::int32_t x) { return line[x] / 32; }

// Inks 0, 2, 4 and 5 are settled against matrix values first, because follow needs the leading
// ink's amount and dot. Pixels must run left to right: the carry and part of the error at x come
// from the pixels before.
template <Colour1 Member>
DWORD DiffuseColour1(const KernelArgs& a) {
  if (DWORD code = CheckKernelArgs(a, false, false); code != CM_OK) return code;
  HalftoneContext& ctx = *a.ctx;
  ResetColourErrorLines(ctx, 2, a.line_y, a.start_x, a.count);
  const std::uint32_t* L = ctx.levels();
  const std::int16_t* D = ctx.thresholds();
  const std::int64_t n = ctx.matrix_cells - 1;
  const std::int32_t t1 = ctx.tone_limits[0], t2 = ctx.tone_limits[1], t3 = ctx.tone_limits[2];
  const int shift = NodeDitherShift(ctx.matrix_cells);
  std::int32_t* line1 = ctx.error_line(1);
  std::int32_t* line2 = ctx.error_line(2);
  MatrixPhases phases(ctx, a.line_y);
  const InkGridView grid(ctx);
  SourceReader<3> reader(a, false, false);
  PlanePacker<1, 6> packer(a.destination, a.plane_stride, a.bit_position);
  std::uint8_t v[3] = {};
  NodeTriple previous_nodes;
  std::int32_t previous[6] = {};
  std::int32_t carry1 = 0, carry2 = 0;
  // Countdowns for inks 1 and 3: a pixel with the ink sets bit 32 and each pixel that is not
  // skipped as white shifts right, so diffusion runs there and on the next four (16, 8, 4, 2) and
  // stops at 1. Starting at 31 keeps the first four active.
  std::uint32_t reg1 = 31, reg3 = 31;
  constexpr std::int32_t kDotValue = Member == Colour1::k720x360 ? 255 : 254;

  auto shape_for = [&](std::int32_t t, bool own_dot, bool lead_dot, bool even) -> const SpreadShape& {
    if constexpr (Member == Colour1::kWide) {
      if (!own_dot) return even ? kWideNoDotEven : kWideNoDotOdd;
      if (t > t1) return kWideA;
      if (t > t2) return kWideB;
      if (t > t3) return kWideC;
      return kWideD;
    } else {
      if (t > t1 || (Member == Colour1::k720x360 && lead_dot)) return kNarrowA;
      if (!own_dot) return kNarrowNoDot;
      if (t > t2) return even ? kNarrowBEven : kNarrowBOdd;
      return kNarrowC;
    }
  };

  for (std::uint32_t i = 0; i < a.count; ++i) {
    const std::int32_t x = static_cast<std::int32_t>(a.start_x + i);
    reader.next(i, v);
    std::uint32_t planes[6] = {};
    // Three channels at 255 print nothing and drop the error that reached x. The empty pixel is
    // still packed to keep the planes in step, while the countdowns and the previous inks stay
    // unchanged.
    if (v[0] + v[1] + v[2] == 765) {
      line1[x] = 0;
      line2[x] = 0;
      carry1 = carry2 = 0;
      packer.put(planes);
      continue;
    }
    const std::uint32_t av = phases.a(x);
    const std::uint32_t gv = phases.at(x, 48);
    const std::uint32_t nv = (phases.at(x, 24) >> shift) & 0xFE;
    const std::int32_t j = nv > 128 ? (nv < 247 ? -20 : -24) : (nv < 8 ? 24 : 20);
    const bool even = (av & 1) == 0;
    const InkPick pick = grid.pick(v, nv);
    std::int32_t ink[6];
    for (int k = 0; k < 6; ++k) ink[k] = pick.inks[k];
    if (ink[1] != 0) reg1 |= 32;
    if (ink[3] != 0) reg3 |= 32;
    if (IsNeighbour(pick.nodes, previous_nodes)) {
      // The rounding follows the matrix parity: 10 and 13 give 12 on an even value and 11 on an
      // odd one.
      const std::int32_t r = even ? 1 : 0;
      for (int k = 0; k < 6; ++k)
        if (k != 4 || previous[4] <= 11) ink[k] = (ink[k] + previous[k] + r) >> 1;
    }
    // Stores the averaged inks, so the weight of an earlier pixel halves at each step instead of
    // ending after one.
    for (int k = 0; k < 6; ++k) previous[k] = ink[k];
    previous_nodes = pick.nodes;

    const std::int64_t A = av;
    const std::int64_t l0 = L[ink[0]], l2 = L[ink[2]], l4 = L[ink[4]], l5 = L[ink[5]];
    const bool dot5 = A < l5;
    bool dot0 = false, dot2 = false;
    if (dot5) {
      // Beside an ink 5 dot, inks 0 and 2 print only if ink 5 and one of them add up to more than
      // 255, and then from the top of the matrix range.
      if (ink[0] + ink[5] > 255 || ink[2] + ink[5] > 255) {
        dot0 = n - A < l0;
        dot2 = n - A < l2;
      }
    } else {
      dot0 = A < l5 + l0;
      // Ink 2 takes the cells right after inks 5 and 0 unless they run out: with n = 999 and
      // levels 200, 300 and 600 the sum is 1100, so it takes A from 400 up and overlaps ink 0 on
      // 400 to 499.
      dot2 = l5 + l0 + l2 > n ? n - A < l2 : (l5 + l0 <= A && A < l5 + l0 + l2);
    }
    const bool dot4 = static_cast<std::int64_t>(gv) < l4;

    // The following ink of a pair carries the coverage its leading ink leaves.
    auto follow = [&](std::int32_t* line, std::int32_t& carry, std::uint32_t reg, std::int32_t lead,
                      std::int32_t own, bool lead_dot, std::int32_t jitter) {
      bool dot = false;
      // With the countdown spent, the error gathered at x is dropped and only the carry is kept.
      if (reg < 2) {
        carry = SkipDiffusion(line, x, carry);
        return dot;
      }
      // The pair shares one error: lead 60, own 40 and a stored 320 give 60 + 40 + 10 = 110, and a
      // leading dot in the narrow member then leaves 110 - 254 = -144.
      const std::int32_t value = own + ReadError(line, x) + lead;
      std::int32_t e;
      if constexpr (Member == Colour1::k720x360) {
        e = value;
        // Without ink of its own the pixel gets no dot, however much error has collected; the
        // index is capped at the last of the 512 thresholds.
        if (own > 0 && value >= D[std::min(lead + own, 511)] + jitter) {
          dot = true;
          e -= 255;
        }
        if (lead_dot) e -= 255;
      } else {
        if (lead_dot) {
          e = value - kDotValue;
        } else if (own > 0 && value >= D[std::min(2 * (lead + ink[5]) + own, 511)] + jitter) {
          dot = true;
          e = value - kDotValue;
        } else {
          e = value;
        }
      }
      carry = Spread(line, x, e, carry, shape_for(own, dot, lead_dot, even));
      return dot;
    };
    const bool dot1 = follow(line1, carry1, reg1, ink[0], ink[1], dot0, j);
    const bool dot3 = follow(line2, carry2, reg3, ink[2], ink[3], dot2, -j);
    reg1 >>= 1;
    reg3 >>= 1;
    planes[0] = dot0;
    planes[1] = dot2;
    planes[2] = dot4;
    planes[3] = dot5;
    planes[4] = dot1;
    planes[5] = dot3;
    packer.put(planes);
  }
  packer.finish();
  return CM_OK;
}

enum class Colour2 { kNarrow, kMode, kWide };

// The matrix decides large and medium dots first; diffusion then adds small ones to inks 1, 3 and
// 5 where they got none. While an ink is being diffused, a dot of whatever size takes 255 off its
// error, so its matrix dot must be known before the spread.
template <Colour2 Member>
DWORD DiffuseColour2(const KernelArgs& a) {
  if (DWORD code = CheckKernelArgs(a, false, true); code != CM_OK) return code;
  HalftoneContext& ctx = *a.ctx;
  ResetColourErrorLines(ctx, 3, a.line_y, a.start_x, a.count);
  const std::uint32_t* L = ctx.levels();
  const std::int16_t* D = ctx.thresholds();
  const SplitLevels* split = ctx.split_levels;
  const std::int32_t t1 = ctx.tone_limits[0], t2 = ctx.tone_limits[1], t3 = ctx.tone_limits[2];
  const int shift = NodeDitherShift(ctx.matrix_cells);
  std::int32_t* const line1 = ctx.error_line(1);
  std::int32_t* const line2 = ctx.error_line(2);
  std::int32_t* const line3 = ctx.error_line(3);
  MatrixPhases phases(ctx, a.line_y);
  const InkGridSteps grid(ctx);
  SourceReader<3> reader(a, Member == Colour2::kMode, false);
  PlanePacker<2, 6> packer(a.destination, a.plane_stride, a.bit_position);
  // Countdown bit set where a diffused ink's record has small dots: diffusion runs on that pixel
  // and the next 10 for 2048, or the next 6 for 128.
  constexpr std::uint32_t kActive = Member == Colour2::kWide ? 2048 : 128;
  std::uint8_t v[3] = {};
  std::uint64_t previous_nodes = kNoPreviousNodes;
  std::uint8_t previous[6] = {};
  std::int32_t carry1 = 0, carry2 = 0, carry3 = 0;
  std::uint32_t reg1 = kActive - 1, reg2 = kActive - 1, reg3 = kActive - 1;

  // Spreads e by the member's band rule for record total t.
  auto spread = [&](std::int32_t* line, std::int32_t x, std::int32_t e, std::int32_t carry, std::int32_t t, bool dot,
                    bool even) {
    if constexpr (Member == Colour2::kNarrow) {
      if (t > t1) return SpreadFixed<kNarrowA>(line, x, e, carry);
      if (!dot) return SpreadFixed<kNarrowNoDot>(line, x, e, carry);
      if (t > t2) return SpreadParity<kNarrowB>(line, x, e, carry, even);
      return SpreadFixed<kNarrowC>(line, x, e, carry);
    } else if constexpr (Member == Colour2::kMode) {
      // The first two bands come before the dot test here, so the no-dot shape serves only totals
      // up to t2; the wide member tests the dot first.
      if (t > t1) return SpreadFixed<kCompactA>(line, x, e, carry);
      if (t > t2) return SpreadFixed<kCompactM>(line, x, e, carry);
      if (!dot) return SpreadFixed<kCompactNoDot>(line, x, e, carry);
      if (t > t3) return SpreadFixed<kCompactB>(line, x, e, carry);
      return SpreadFixed<kCompactC>(line, x, e, carry);
    } else {
      if (!dot) return SpreadParity<kWideNoDot>(line, x, e, carry, even);
      if (t > t1) return SpreadFixed<kWideA>(line, x, e, carry);
      if (t > t2) return SpreadFixed<kWideB>(line, x, e, carry);
      return SpreadFixed<kWideC11>(line, x, e, carry);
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
    const PackedPick pick = grid.pick(v, node_dither);
    // The records are indexed by the sum of two inks, which averages neighbours without losing the
    // half: 40 after 43 reads entry 83. If the nodes are not neighbours, the ink is added to
    // itself and reads entry 80.
    const std::uint8_t* partner = SelectWithoutBranch(IsNeighbour(pick.nodes, previous_nodes), previous, pick.inks);
    auto rec = [&](int k) -> const SplitLevels& { return split[pick.inks[k] + partner[k]]; };
    const SplitLevels &r0 = rec(0), &r1 = rec(1), &r2 = rec(2), &r3 = rec(3), &r4 = rec(4), &r5 = rec(5);
    // Must come after the record lookups, since partner may point at previous; the records are
    // references into split and are not affected.
    std::memcpy(previous, pick.inks, 6);
    previous_nodes = pick.nodes;
    if (r1.small != 0) reg1 |= kActive;
    if (r3.small != 0) reg2 |= kActive;
    if (r5.small != 0) reg3 |= kActive;

    // Small dots of a diffused ink: s = total + error, compared with its threshold.
    auto diffuse_small = [&](std::int32_t* line, std::int32_t& carry, std::uint32_t reg, const SplitLevels& r,
                             std::uint32_t& dot, std::int32_t jitter) {
      if (reg < 2) {
        carry = SkipDiffusion(line, x, carry);
        return;
      }
      const std::int32_t s = r.total + ReadError(line, x);
      // A large or medium dot makes the first comparison 0, so its size stays and only an empty
      // pixel can gain a small dot.
      dot |= static_cast<std::uint32_t>(dot == kNoDot) & static_cast<std::uint32_t>(s > D[r.total] + jitter);
      const bool any = dot != kNoDot;
      carry = spread(line, x, any ? s - 255 : s, carry, r.total, any, even);
    };

    // Ink 4 by the matrix alone.
    const std::uint32_t d4 = SplitDot(cv, r4);

    // Ink 5: large and medium by the matrix, small by diffusion on line 3.
    std::uint32_t d5;
    if (complementary) {
      d5 = kSmall;
      carry3 = SkipDiffusion(line3, x, carry3);
    } else {
      d5 = LargeOrMedium(dv, r5);
      diffuse_small(line3, carry3, reg3, r5, d5, -j);
    }

    auto pair = [&](const SplitLevels& p0, const SplitLevels& p1, std::uint32_t m, std::uint32_t& lead,
                    std::uint32_t& follow) {
      lead = kNoDot;
      follow = kNoDot;
      if (p0.total == 0) {
        follow = LargeOrMedium(m, p1);
      } else if (p0.total + p1.medium + p1.large > 255) {
        // Both inks may print here: the following ink takes the top of the range.
        lead = SplitDot(m, p0);
        // With a leading total of 200, 30 large and 50 medium, the sum 280 exceeds 255: large dots
        // take m from L[175] to below L[205], medium ones from L[205] to below L[255].
        if (L[255 - p1.medium - p1.large] <= m && m < L[255 - p1.medium]) follow = kLarge;
        else if (L[255 - p1.medium] <= m && m < L[255]) follow = kMedium;
      } else {
        lead = SplitDot(m, p0);
        const std::uint32_t dot = StretchLargeOrMedium(m, L, p0.total + p1.large, p1.medium);
        // Cells below the leading ink's total level get no matrix dot of the following ink, though
        // diffusion may still add a small one there.
        follow = m >= p0.total_level ? dot : kNoDot;
      }
    };
    std::uint32_t d0, d1, d2, d3;
    pair(r0, r1, av, d0, d1);
    diffuse_small(line1, carry1, reg1, r1, d1, j);
    pair(r2, r3, bv, d2, d3);
    diffuse_small(line2, carry2, reg2, r3, d3, -j);
    reg1 >>= 1;
    reg2 >>= 1;
    reg3 >>= 1;
    packer.put_lanes(InkLanes(d0, d1, d2, d3, d4, d5));
  }
  packer.finish();
  return CM_OK;
}

}  // namespace

DWORD DiffuseColour1Bit(const KernelArgs& a) { return DiffuseColour1<Colour1::kNarrow>(a); }
DWORD DiffuseColour1Bit720x360(const KernelArgs& a) { return DiffuseColour1<Colour1::k720x360>(a); }
DWORD DiffuseColour1BitWide(const KernelArgs& a) { return DiffuseColour1<Colour1::kWide>(a); }
DWORD DiffuseColour2Bit(const KernelArgs& a) { return DiffuseColour2<Colour2::kNarrow>(a); }
DWORD DiffuseColour2BitMode(const KernelArgs& a) { return DiffuseColour2<Colour2::kMode>(a); }
DWORD DiffuseColour2BitWide(const KernelArgs& a) { return DiffuseColour2<Colour2::kWide>(a); }

}  // namespace inkdither
