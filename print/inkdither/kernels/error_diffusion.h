// Error lines and spread shapes of the diffusion kernels. One line serves the
// current and the next pixel line: when pixel x is processed, entries left of
// x already belong to the next line. Entries hold 32 times an error.
#pragma once

#include <cstdint>

#include "halftone/halftone_context.h"

namespace inkdither {

constexpr std::int8_t kHalf = -1;  // a weight of half the error (e >> 1)

struct SpreadTap {
  std::int8_t offset;  // +k: pixel x + k of the current line; -k: x - k of the next line
  std::int8_t weight;  // thirty-seconds, or kHalf
};

// A shape keeps its whole-weight taps and its half-weight taps apart, so the
// spread needs no test per tap.
struct SpreadShape {
  const char* name;
  std::int8_t full_offset[48];
  std::int8_t full_weight[48];
  std::int32_t full_count;
  std::int8_t half_offset[32];
  std::int32_t half_count;
  std::int8_t own;    // offset 0 of the next line: overwrites the pixel's own entry
  std::int8_t carry;  // offset +1 of the next line: held back for the next pixel
};

// The shapes; parity variants are separate shapes.
namespace shapes {
extern const SpreadShape kNarrowA, kNarrowBEven, kNarrowBOdd, kNarrowC, kNarrowDEven, kNarrowDOdd, kNarrowEEven,
    kNarrowEOdd, kNarrowNoDot, kWideA, kWideB, kWideC, kWideC11, kWideD, kWideE, kWideNoDotEven, kWideNoDotOdd,
    kCompactA, kCompactM, kCompactB, kCompactC, kCompactNoDot;
}  // namespace shapes

// Spreads error e from pixel x: adds the taps, overwrites the own entry with
// its share plus the incoming carry, and returns the outgoing carry.
inline std::int32_t Spread(std::int32_t* line, std::int32_t x, std::int32_t e, std::int32_t carry,
                           const SpreadShape& shape) {
  std::int32_t* at = line + x;
  for (std::int32_t i = 0; i < shape.full_count; ++i) at[shape.full_offset[i]] += shape.full_weight[i] * e;
  const std::int32_t half = e >> 1;
  for (std::int32_t i = 0; i < shape.half_count; ++i) at[shape.half_offset[i]] += half;
  *at = (shape.own == kHalf ? half : shape.own * e) + carry;
  return shape.carry == kHalf ? half : shape.carry * e;
}

// An ink that is not diffused at x: its own entry keeps only the carry.
inline std::int32_t SkipDiffusion(std::int32_t* line, std::int32_t x, std::int32_t carry) {
  line[x] = carry;
  return 0;
}

// Clears the error lines of a colour diffusion kernel between calls as the
// line numbers and segment ends ask, then remembers this call's.
void ResetColourErrorLines(HalftoneContext& ctx, int lines, std::uint32_t y, std::uint32_t start_x,
                           std::uint32_t count);

// Jitter of the grey kernels from the low byte of the phase-A value.
inline std::int32_t GreyJitter(std::uint32_t m) {
  const std::uint32_t b = m & 0xFF;
  if (b <= 128) return b < 8 ? 24 : 20;
  return b > 247 ? -24 : -20;
}

}  // namespace inkdither
