// Grey error diffusion: one plane of dots, one or two bits per pixel, the
// error of each pixel spread over the current and the next line.
#include <algorithm>

#include "kernels/error_diffusion.h"
#include "kernels/kernel_frame.h"
#include "kernels/kernels.h"

namespace inkdither {
namespace {

using namespace shapes;

enum class Grey1 { kNarrow, kWide };

// The checks come first, so a refused call writes no dots and leaves the error line and
// previous_line as they were. Each pixel's tone plus stored error is held against a jittered
// threshold, and what the dot does not account for goes to Spread in a shape picked by tone band.
template <Grey1 Member>
DWORD DiffuseGrey1(const KernelArgs& a) {
  if (DWORD code = CheckKernelArgs(a, true, false); code != CM_OK) return code;
  HalftoneContext& ctx = *a.ctx;
  const std::int16_t* curve = ctx.grey_curve();
  const std::int32_t* dot_values = ctx.dot_values();
  const std::int16_t* thresholds = ctx.thresholds();
  const std::int32_t t1 = ctx.tone_limits[0], t2 = ctx.tone_limits[1], t3 = ctx.tone_limits[2],
                     t4 = ctx.tone_limits[3];
  std::int32_t* line = ctx.error_line(1);
  MatrixPhases phases(ctx, a.line_y);
  SourceReader<1> reader(a, true, true);
  PlanePacker<1, 1> packer(a.destination, a.plane_stride, a.bit_position);
  std::int32_t tone = 0, carry = 0;
  for (std::uint32_t i = 0; i < a.count; ++i) {
    const std::int32_t x = static_cast<std::int32_t>(a.start_x + i);
    std::uint8_t v;
    // When one source pixel covers two output pixels, next() is false for the second, which reuses
    // the tone. The clamp matters because tone indexes thresholds and dot_values.
    if (reader.next(i, &v)) tone = std::clamp<std::int32_t>(curve[v], 0, 255);
    // A blank pixel drops both its stored error and the carry, so no carry crosses it. The 0 is
    // still packed, to keep later pixels at their bit positions.
    if (tone == 0) {
      line[x] = 0;
      carry = 0;
      packer.put1(0);
      continue;
    }
    const std::uint32_t m = phases.a(x);
    const bool even = (m & 1) == 0;
    // Stored error counts in 32nds of a tone step: an entry of 64 adds 2. The shift rounds down,
    // so an entry of -1 takes off a whole step.
    const std::int32_t s = tone + (line[x] >> 5);
    const bool dot = s >= thresholds[tone] + GreyJitter(m);
    const std::int32_t e = dot ? s - dot_values[tone] : s;
    const SpreadShape* shape;
    if constexpr (Member == Grey1::kNarrow) {
      // Above t1 the shape is the same with or without a dot. The last limit depends on parity:
      // with t4 = 10, tone 10 takes shape D at an even matrix value and shape E at an odd one.
      if (tone > t1) shape = &kNarrowA;
      else if (!dot) shape = &kNarrowNoDot;
      else if (tone > t2) shape = even ? &kNarrowBEven : &kNarrowBOdd;
      else if (tone > t3) shape = &kNarrowC;
      else if (tone > (even ? t4 - 1 : t4)) shape = even ? &kNarrowDEven : &kNarrowDOdd;
      else shape = even ? &kNarrowEEven : &kNarrowEOdd;
    } else {
      if (!dot) shape = even ? &kWideNoDotEven : &kWideNoDotOdd;
      else if (tone > t1) shape = &kWideA;
      else if (tone > t2) shape = &kWideB;
      else if (tone > t3) shape = &kWideC;
      else if (tone > t4) shape = &kWideD;
      else shape = &kWideE;
    }
    carry = Spread(line, x, e, carry, *shape);
    packer.put1(dot ? 1 : 0);
  }
  // Writes the last, partly filled byte; with three pixels in it, its low five bits become 0.
  packer.finish();
  ctx.previous_line = a.line_y;
  return CM_OK;
}

enum class Grey2 { kNarrow, kWide, kCompact };

// Reads ctx.split_levels, so PrepareSplitLevels must have filled them first; RunKernel takes the
// plain form when split_levels_fit is false.
template <Grey2 Member>
DWORD DiffuseGrey2(const KernelArgs& a) {
  if (DWORD code = CheckKernelArgs(a, false, false); code != CM_OK) return code;
  HalftoneContext& ctx = *a.ctx;
  const std::int16_t* curve = ctx.grey_curve();
  const std::int16_t* thresholds = ctx.thresholds();
  const SplitLevels* split = ctx.split_levels;
  const std::int32_t t1 = ctx.tone_limits[0], t2 = ctx.tone_limits[1], t3 = ctx.tone_limits[2],
                     t4 = ctx.tone_limits[3];
  std::int32_t* line = ctx.error_line(1);
  MatrixPhases phases(ctx, a.line_y);
  SourceReader<1> reader(a, true, false);
  PlanePacker<2, 1> packer(a.destination, a.plane_stride, a.bit_position);
  std::int32_t carry = 0;
  std::uint8_t v = 0;
  // Kept across iterations because a repeated source pixel reuses them all; only the matrix value
  // and the error are fresh for it.
  std::int32_t index = 0, tone = 0, threshold = 0, positive_bias = 0;
  bool complementary = false;
  for (std::uint32_t i = 0; i < a.count; ++i) {
    const std::int32_t x = static_cast<std::int32_t>(a.start_x + i);
    const std::uint32_t m = phases.a(x);
    if (reader.next(i, &v)) {
      complementary = reader.complementary();
      // Shifts v by -2..1 before the curve look-up, so neighbouring pixels of one grey can use
      // different split records; m = 7 gives 1.
      std::int32_t dither = static_cast<std::int32_t>(m & 3) - 2;
      if constexpr (Member == Grey2::kWide) {
        if (v >= 161) dither = static_cast<std::int32_t>(m & 7) - 4;
        // Here tone comes from the undithered v, so the threshold and shape band hold steady while
        // the split record varies.
        tone = std::clamp<std::int32_t>(curve[v], 0, 255);
      }
      index = std::clamp<std::int32_t>(curve[std::clamp(v + dither, 0, 255)], 0, 255);
      if constexpr (Member != Grey2::kWide) tone = index;
      threshold = thresholds[tone];
      positive_bias = v > 250 ? 10 : 0;
    }
    // A complementary pair, one 0 and one 255, merges to 0 by the minimum; it gets a small dot
    // instead and, like white, bypasses the error calculation.
    if (v == 255 || complementary) {
      carry = SkipDiffusion(line, x, carry);
      packer.put1(complementary ? kSmall : kNoDot);
      continue;
    }
    const SplitLevels& rec = split[index];
    std::int32_t entry = line[x];
    // Adding 31 makes the shift round negative error toward zero: -33 gives -1, not -2. For v of
    // 251 to 254 the bias of 10 rounds positive error up sooner: 25 becomes 35 and adds 1.
    entry += entry < 0 ? 31 : positive_bias;
    const std::int32_t s = rec.total + (entry >> 5);
    // Large and medium dots by the matrix alone; small ones by the diffusion.
    std::uint32_t dot = LargeOrMedium(m, rec);
    // The first operand is 1 only when the matrix gave no dot, so the OR can turn kNoDot into
    // kSmall but leaves medium and large as they are.
    dot |= static_cast<std::uint32_t>(dot == kNoDot) &
           static_cast<std::uint32_t>(s >= threshold + kGreyJitter.value[m & 0xFF]);
    const bool any = dot != kNoDot;
    // A dot of any size counts as 255: with s = 102 the error is -153 with a dot and 102 without.
    const std::int32_t e = any ? s - 255 : s;
    const bool even = (m & 1) == 0;
    if constexpr (Member == Grey2::kNarrow) {
      if (tone > t1) carry = SpreadFixed<kNarrowA>(line, x, e, carry);
      else if (!any) carry = SpreadFixed<kNarrowNoDot>(line, x, e, carry);
      else if (tone > t2) carry = SpreadParity<kNarrowB>(line, x, e, carry, even);
      else if (tone > t3) carry = SpreadFixed<kNarrowC>(line, x, e, carry);
      else carry = SpreadParity<kNarrowD>(line, x, e, carry, even);
    } else if constexpr (Member == Grey2::kWide) {
      if (!any) carry = SpreadParity<kWideNoDot>(line, x, e, carry, even);
      else if (tone > t1) carry = SpreadFixed<kWideA>(line, x, e, carry);
      else if (tone > t2) carry = SpreadFixed<kWideB>(line, x, e, carry);
      else if (tone > t3) carry = SpreadFixed<kWideC>(line, x, e, carry);
      else if (tone > t4) carry = SpreadFixed<kWideD>(line, x, e, carry);
      else carry = SpreadFixed<kWideE>(line, x, e, carry);
    } else {
      // With limits 200, 100 and 50, a dot at tone 80 takes shape B and one at 40 shape C; without
      // a dot both take M, as does tone 150 either way.
      if (tone > t1) carry = SpreadFixed<kCompactA>(line, x, e, carry);
      else if (any && tone <= t2) carry = tone > t3 ? SpreadFixed<kCompactB>(line, x, e, carry)
                                                    : SpreadFixed<kCompactC>(line, x, e, carry);
      else carry = SpreadFixed<kCompactM>(line, x, e, carry);
    }
    packer.put1(dot);
  }
  packer.finish();
  ctx.previous_line = a.line_y;
  return CM_OK;
}

}  // namespace

DWORD DiffuseGrey1Bit(const KernelArgs& a) { return DiffuseGrey1<Grey1::kNarrow>(a); }
DWORD DiffuseGrey1BitWide(const KernelArgs& a) { return DiffuseGrey1<Grey1::kWide>(a); }
DWORD DiffuseGrey2Bit(const KernelArgs& a) { return DiffuseGrey2<Grey2::kNarrow>(a); }
DWORD DiffuseGrey2BitWide(const KernelArgs& a) { return DiffuseGrey2<Grey2::kWide>(a); }
DWORD DiffuseGrey2BitCompact(const KernelArgs& a) { return DiffuseGrey2<Grey2::kCompact>(a); }

}  // namespace inkdither
