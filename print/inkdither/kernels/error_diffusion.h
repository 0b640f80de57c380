// Error lines and spread shapes of the diffusion kernels. One line serves the
// current and the next pixel line: when pixel x is processed, entries left of
// x already belong to the next line. Entries hold 32 times an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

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
namespace detail {

inline constexpr SpreadTap kNarrowATaps[] = {{1, 8}, {2, 4}, {-2, 4}, {-1, 4}};
inline constexpr SpreadTap kNarrowBEvenTaps[] = {{1, 4}, {2, 4}, {3, 2}, {4, 2}, {5, 2}, {-4, 2}, {-3, 2}, {-2, 2}, {-1, 4}};
inline constexpr SpreadTap kNarrowBOddTaps[] = {{1, 4}, {2, 4}, {3, 2}, {4, 2}, {-4, 2}, {-3, 2}, {-2, 2}, {-1, 4}};
inline constexpr SpreadTap kNarrowCTaps[] = {{1, 3},  {2, 3},  {3, 3},  {4, 1},  {5, 1},  {6, 1},  {7, 1},
                                      {-7, 1}, {-6, 1}, {-5, 2}, {-4, 2}, {-3, 2}, {-2, 2}, {-1, 3}};
inline constexpr SpreadTap kNarrowDEvenTaps[] = {{1, 2},   {2, 2},  {3, 2},  {4, 2},  {5, 1},  {6, 1},  {7, 1},
                                          {8, 1},   {9, 1},  {10, 1}, {-10, 1}, {-9, 1}, {-8, 1}, {-7, 1},
                                          {-6, 1},  {-5, 1}, {-4, 2}, {-3, 2}, {-2, 2}, {-1, 2}};
inline constexpr SpreadTap kNarrowDOddTaps[] = {{1, 2},   {2, 2},  {3, 2},  {4, 2},  {5, 1},  {6, 1},  {7, 1},
                                         {8, 1},   {9, 1},  {11, 1}, {-10, 1}, {-9, 1}, {-8, 1}, {-7, 1},
                                         {-6, 1},  {-5, 1}, {-4, 2}, {-3, 2}, {-2, 2}, {-1, 2}};
inline constexpr SpreadTap kNarrowEEvenTaps[] = {{1, 1},   {2, 1},   {3, 1},   {4, 1},   {5, 1},  {6, 1},  {7, 1},
                                          {8, 1},   {9, 1},   {10, 1},  {11, 1},  {12, 1}, {13, 1}, {14, 1},
                                          {-15, 1}, {-13, 1}, {-12, 1}, {-11, 1}, {-10, 1}, {-9, 1}, {-8, 1},
                                          {-7, 1},  {-6, 1},  {-5, 1},  {-4, 1},  {-3, 1},  {-2, 1}, {-1, 1}};
inline constexpr SpreadTap kNarrowEOddTaps[] = {{1, 1},   {2, 1},   {3, 1},   {4, 1},   {5, 1},  {6, 1},  {7, 1},
                                         {8, 1},   {9, 1},   {10, 1},  {11, 1},  {12, 1}, {13, 1}, {14, 1},
                                         {-14, 1}, {-13, 1}, {-12, 1}, {-11, 1}, {-10, 1}, {-9, 1}, {-8, 1},
                                         {-7, 1},  {-6, 1},  {-5, 1},  {-4, 1},  {-3, 1},  {-2, 1}, {-1, 1}};
inline constexpr SpreadTap kNarrowNoDotTaps[] = {{1, 8}, {2, 4}, {-2, 4}, {-1, 8}};
inline constexpr SpreadTap kWideATaps[] = {{1, 4}, {2, 4}, {3, 2}, {4, 2}, {-4, 2}, {-3, 2}, {-2, 4}, {-1, 4}};
inline constexpr SpreadTap kWideBTaps[] = {{1, 3},  {2, 3},  {3, 3},  {4, 2},  {5, 2},  {6, 1},  {7, 1},
                                    {-7, 1}, {-6, 1}, {-5, 2}, {-4, 2}, {-3, 3}, {-2, 3}, {-1, 3}};
inline constexpr SpreadTap kWideCTaps[] = {{1, 2},  {2, 2},  {3, 2},  {4, 2},  {5, 2},  {6, 1},  {7, 1},
                                    {8, 1},  {9, 1},  {10, 1}, {-10, 1}, {-9, 1}, {-8, 1}, {-7, 1},
                                    {-6, 1}, {-5, 2}, {-4, 2}, {-3, 2}, {-2, 2}, {-1, 2}};
inline constexpr SpreadTap kWideC11Taps[] = {{1, 2},  {2, 2},  {3, 2},   {4, 2},   {5, 1},  {6, 1},  {7, 1},
                                      {8, 1},  {9, 1},  {10, 1},  {11, 1},  {-11, 1}, {-10, 1}, {-9, 1},
                                      {-8, 1}, {-7, 1}, {-6, 1},  {-5, 1},  {-4, 2}, {-3, 2}, {-2, 2}, {-1, 2}};
inline constexpr SpreadTap kWideDTaps[] = {{1, 2},   {2, 1},   {3, 1},   {4, 1},   {5, 1},  {6, 1},  {7, 1},
                                    {8, 1},   {9, 1},   {10, 1},  {11, 1},  {12, 1}, {13, 1}, {14, 1},
                                    {-14, 1}, {-13, 1}, {-12, 1}, {-11, 1}, {-10, 1}, {-9, 1}, {-8, 1},
                                    {-7, 1},  {-6, 1},  {-5, 1},  {-4, 1},  {-3, 1},  {-2, 1}, {-1, 2}};
inline constexpr SpreadTap kWideETaps[] = {
    {1, 1},        {2, 1},        {3, 1},        {4, 1},        {5, 1},        {6, 1},        {7, 1},
    {8, 1},        {9, 1},        {10, kHalf},   {11, kHalf},   {12, kHalf},   {13, kHalf},   {14, kHalf},
    {15, kHalf},   {16, kHalf},   {17, kHalf},   {18, kHalf},   {19, kHalf},   {20, kHalf},   {21, kHalf},
    {22, kHalf},   {23, kHalf},   {-21, kHalf},  {-20, kHalf},  {-19, kHalf},  {-18, kHalf},  {-17, kHalf},
    {-16, kHalf},  {-15, kHalf},  {-14, kHalf},  {-13, kHalf},  {-12, kHalf},  {-11, kHalf},  {-10, kHalf},
    {-9, 1},       {-8, 1},       {-7, 1},       {-6, 1},       {-5, 1},       {-4, 1},       {-3, 1},
    {-2, 1},       {-1, 1}};
inline constexpr SpreadTap kWideNoDotEvenTaps[] = {{1, 8}, {2, 4}, {-3, 4}, {-2, 4}, {-1, 4}};
inline constexpr SpreadTap kWideNoDotOddTaps[] = {{1, 4}, {2, 4}, {3, 4}, {-2, 4}, {-1, 8}};
inline constexpr SpreadTap kCompactATaps[] = {{1, 4}, {2, 4}, {-1, 8}};
inline constexpr SpreadTap kCompactMTaps[] = {{1, 4}, {2, 4}, {-2, 4}, {-1, 4}};
inline constexpr SpreadTap kCompactBTaps[] = {{1, 2}, {2, 2}, {3, 2}, {4, 2}, {-4, 2}, {-3, 2}, {-2, 2}, {-1, 4}};
inline constexpr SpreadTap kCompactNoDotTaps[] = {{1, 4}, {2, 4}, {-2, 4}, {-1, 4}};

template <std::size_t N>
constexpr SpreadShape Make(const char* name, const SpreadTap (&taps)[N], std::int8_t own, std::int8_t carry) {
  static_assert(N <= 48);  // at most 32 of them half taps
  SpreadShape shape{name, {}, {}, 0, {}, 0, own, carry};
  for (const SpreadTap& t : taps) {
    if (t.weight == kHalf) {
      shape.half_offset[shape.half_count++] = t.offset;
    } else {
      shape.full_offset[shape.full_count] = t.offset;
      shape.full_weight[shape.full_count++] = t.weight;
    }
  }
  return shape;
}

}  // namespace detail

inline constexpr SpreadShape kNarrowA = detail::Make("narrow A", detail::kNarrowATaps, 8, 4);
inline constexpr SpreadShape kNarrowBEven = detail::Make("narrow B even", detail::kNarrowBEvenTaps, 4, 4);
inline constexpr SpreadShape kNarrowBOdd = detail::Make("narrow B odd", detail::kNarrowBOddTaps, 6, 4);
inline constexpr SpreadShape kNarrowC = detail::Make("narrow C", detail::kNarrowCTaps, 3, 3);
inline constexpr SpreadShape kNarrowDEven = detail::Make("narrow D even", detail::kNarrowDEvenTaps, 2, 2);
inline constexpr SpreadShape kNarrowDOdd = detail::Make("narrow D odd", detail::kNarrowDOddTaps, 2, 2);
inline constexpr SpreadShape kNarrowEEven = detail::Make("narrow E even", detail::kNarrowEEvenTaps, 1, 1);
inline constexpr SpreadShape kNarrowEOdd = detail::Make("narrow E odd", detail::kNarrowEOddTaps, 1, 1);
inline constexpr SpreadShape kNarrowNoDot = detail::Make("narrow no-dot", detail::kNarrowNoDotTaps, 8, 0);
inline constexpr SpreadShape kWideA = detail::Make("wide A", detail::kWideATaps, 4, 4);
inline constexpr SpreadShape kWideB = detail::Make("wide B", detail::kWideBTaps, 2, 0);
inline constexpr SpreadShape kWideC = detail::Make("wide C", detail::kWideCTaps, 2, 0);
inline constexpr SpreadShape kWideC11 = detail::Make("wide C11", detail::kWideC11Taps, 2, 0);
inline constexpr SpreadShape kWideD = detail::Make("wide D", detail::kWideDTaps, 1, 1);
inline constexpr SpreadShape kWideE = detail::Make("wide E", detail::kWideETaps, kHalf, kHalf);
inline constexpr SpreadShape kWideNoDotEven = detail::Make("wide no-dot even", detail::kWideNoDotEvenTaps, 8, 0);
inline constexpr SpreadShape kWideNoDotOdd = detail::Make("wide no-dot odd", detail::kWideNoDotOddTaps, 8, 0);
inline constexpr SpreadShape kCompactA = detail::Make("compact A", detail::kCompactATaps, 8, 8);
inline constexpr SpreadShape kCompactM = detail::Make("compact M", detail::kCompactMTaps, 12, 4);
inline constexpr SpreadShape kCompactB = detail::Make("compact B", detail::kCompactBTaps, 8, 6);
inline constexpr SpreadShape kCompactC = detail::Make("compact C", detail::kNarrowCTaps, 3, 3);
inline constexpr SpreadShape kCompactNoDot = detail::Make("compact no-dot", detail::kCompactNoDotTaps, 16, 0);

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

// Spread with a shape known when compiling: the taps unroll into fixed
// offsets and weights. Gives what Spread gives with the same shape.
template <const SpreadShape& S>
inline std::int32_t SpreadFixed(std::int32_t* line, std::int32_t x, std::int32_t e, std::int32_t carry) {
  std::int32_t* at = line + x;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((at[S.full_offset[I]] += S.full_weight[I] * e), ...);
  }(std::make_index_sequence<static_cast<std::size_t>(S.full_count)>{});
  const std::int32_t half = e >> 1;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((at[S.half_offset[I]] += half), ...);
  }(std::make_index_sequence<static_cast<std::size_t>(S.half_count)>{});
  *at = (S.own == kHalf ? half : S.own * e) + carry;
  return S.carry == kHalf ? half : S.carry * e;
}

// Spreads with the which-th of the listed shapes.
template <const SpreadShape&... Shapes>
inline std::int32_t SpreadOneOf(int which, std::int32_t* line, std::int32_t x, std::int32_t e, std::int32_t carry) {
  std::int32_t out = 0;
  int k = 0;
  (void)((which == k++ ? (out = SpreadFixed<Shapes>(line, x, e, carry), true) : false) || ...);
  return out;
}

// Two parity variants of a shape as one: the union of their taps with a
// weight for each parity, so that the parity needs no branch.
struct ParityShape {
  std::int8_t offset[48];
  std::int8_t even_weight[48];
  std::int8_t odd_weight[48];
  std::int32_t count;
  std::int8_t even_own, odd_own, even_carry, odd_carry;
};

constexpr ParityShape MergeParity(const SpreadShape& even, const SpreadShape& odd) {
  ParityShape p{};
  auto add = [&p](std::int8_t offset, std::int8_t weight, bool is_even) {
    std::int32_t i = 0;
    while (i < p.count && p.offset[i] != offset) ++i;
    if (i == p.count) p.offset[p.count++] = offset;
    (is_even ? p.even_weight : p.odd_weight)[i] = weight;
  };
  for (std::int32_t i = 0; i < even.full_count; ++i) add(even.full_offset[i], even.full_weight[i], true);
  for (std::int32_t i = 0; i < odd.full_count; ++i) add(odd.full_offset[i], odd.full_weight[i], false);
  p.even_own = even.own;
  p.odd_own = odd.own;
  p.even_carry = even.carry;
  p.odd_carry = odd.carry;
  return p;
}

// Spread with one of two parity variants (shapes without half taps).
template <const ParityShape& P>
inline std::int32_t SpreadParity(std::int32_t* line, std::int32_t x, std::int32_t e, std::int32_t carry, bool even) {
  std::int32_t* at = line + x;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((at[P.offset[I]] += (even ? P.even_weight[I] : P.odd_weight[I]) * e), ...);
  }(std::make_index_sequence<static_cast<std::size_t>(P.count)>{});
  *at = (even ? P.even_own : P.odd_own) * e + carry;
  return (even ? P.even_carry : P.odd_carry) * e;
}

namespace shapes {
inline constexpr ParityShape kNarrowB = MergeParity(kNarrowBEven, kNarrowBOdd);
inline constexpr ParityShape kNarrowD = MergeParity(kNarrowDEven, kNarrowDOdd);
inline constexpr ParityShape kNarrowE = MergeParity(kNarrowEEven, kNarrowEOdd);
inline constexpr ParityShape kWideNoDot = MergeParity(kWideNoDotEven, kWideNoDotOdd);
}  // namespace shapes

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
constexpr std::int32_t GreyJitter(std::uint32_t m) {
  const std::uint32_t b = m & 0xFF;
  if (b <= 128) return b < 8 ? 24 : 20;
  return b > 247 ? -24 : -20;
}

// The same as a table by the low byte, so that random matrix values cost no
// mispredicted branch.
struct GreyJitterTable {
  std::int8_t value[256];
};
inline constexpr GreyJitterTable kGreyJitter = [] {
  GreyJitterTable t{};
  for (std::uint32_t b = 0; b < 256; ++b) t.value[b] = static_cast<std::int8_t>(GreyJitter(b));
  return t;
}();

}  // namespace inkdither
