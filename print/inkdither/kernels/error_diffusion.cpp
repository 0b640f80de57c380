#include "kernels/error_diffusion.h"

#include <algorithm>

namespace inkdither {
namespace shapes {
namespace {

constexpr SpreadTap kNarrowATaps[] = {{1, 8}, {2, 4}, {-2, 4}, {-1, 4}};
constexpr SpreadTap kNarrowBEvenTaps[] = {{1, 4}, {2, 4}, {3, 2}, {4, 2}, {5, 2}, {-4, 2}, {-3, 2}, {-2, 2}, {-1, 4}};
constexpr SpreadTap kNarrowBOddTaps[] = {{1, 4}, {2, 4}, {3, 2}, {4, 2}, {-4, 2}, {-3, 2}, {-2, 2}, {-1, 4}};
constexpr SpreadTap kNarrowCTaps[] = {{1, 3},  {2, 3},  {3, 3},  {4, 1},  {5, 1},  {6, 1},  {7, 1},
                                      {-7, 1}, {-6, 1}, {-5, 2}, {-4, 2}, {-3, 2}, {-2, 2}, {-1, 3}};
constexpr SpreadTap kNarrowDEvenTaps[] = {{1, 2},   {2, 2},  {3, 2},  {4, 2},  {5, 1},  {6, 1},  {7, 1},
                                          {8, 1},   {9, 1},  {10, 1}, {-10, 1}, {-9, 1}, {-8, 1}, {-7, 1},
                                          {-6, 1},  {-5, 1}, {-4, 2}, {-3, 2}, {-2, 2}, {-1, 2}};
constexpr SpreadTap kNarrowDOddTaps[] = {{1, 2},   {2, 2},  {3, 2},  {4, 2},  {5, 1},  {6, 1},  {7, 1},
                                         {8, 1},   {9, 1},  {11, 1}, {-10, 1}, {-9, 1}, {-8, 1}, {-7, 1},
                                         {-6, 1},  {-5, 1}, {-4, 2}, {-3, 2}, {-2, 2}, {-1, 2}};
constexpr SpreadTap kNarrowEEvenTaps[] = {{1, 1},   {2, 1},   {3, 1},   {4, 1},   {5, 1},  {6, 1},  {7, 1},
                                          {8, 1},   {9, 1},   {10, 1},  {11, 1},  {12, 1}, {13, 1}, {14, 1},
                                          {-15, 1}, {-13, 1}, {-12, 1}, {-11, 1}, {-10, 1}, {-9, 1}, {-8, 1},
                                          {-7, 1},  {-6, 1},  {-5, 1},  {-4, 1},  {-3, 1},  {-2, 1}, {-1, 1}};
constexpr SpreadTap kNarrowEOddTaps[] = {{1, 1},   {2, 1},   {3, 1},   {4, 1},   {5, 1},  {6, 1},  {7, 1},
                                         {8, 1},   {9, 1},   {10, 1},  {11, 1},  {12, 1}, {13, 1}, {14, 1},
                                         {-14, 1}, {-13, 1}, {-12, 1}, {-11, 1}, {-10, 1}, {-9, 1}, {-8, 1},
                                         {-7, 1},  {-6, 1},  {-5, 1},  {-4, 1},  {-3, 1},  {-2, 1}, {-1, 1}};
constexpr SpreadTap kNarrowNoDotTaps[] = {{1, 8}, {2, 4}, {-2, 4}, {-1, 8}};
constexpr SpreadTap kWideATaps[] = {{1, 4}, {2, 4}, {3, 2}, {4, 2}, {-4, 2}, {-3, 2}, {-2, 4}, {-1, 4}};
constexpr SpreadTap kWideBTaps[] = {{1, 3},  {2, 3},  {3, 3},  {4, 2},  {5, 2},  {6, 1},  {7, 1},
                                    {-7, 1}, {-6, 1}, {-5, 2}, {-4, 2}, {-3, 3}, {-2, 3}, {-1, 3}};
constexpr SpreadTap kWideCTaps[] = {{1, 2},  {2, 2},  {3, 2},  {4, 2},  {5, 2},  {6, 1},  {7, 1},
                                    {8, 1},  {9, 1},  {10, 1}, {-10, 1}, {-9, 1}, {-8, 1}, {-7, 1},
                                    {-6, 1}, {-5, 2}, {-4, 2}, {-3, 2}, {-2, 2}, {-1, 2}};
constexpr SpreadTap kWideC11Taps[] = {{1, 2},  {2, 2},  {3, 2},   {4, 2},   {5, 1},  {6, 1},  {7, 1},
                                      {8, 1},  {9, 1},  {10, 1},  {11, 1},  {-11, 1}, {-10, 1}, {-9, 1},
                                      {-8, 1}, {-7, 1}, {-6, 1},  {-5, 1},  {-4, 2}, {-3, 2}, {-2, 2}, {-1, 2}};
constexpr SpreadTap kWideDTaps[] = {{1, 2},   {2, 1},   {3, 1},   {4, 1},   {5, 1},  {6, 1},  {7, 1},
                                    {8, 1},   {9, 1},   {10, 1},  {11, 1},  {12, 1}, {13, 1}, {14, 1},
                                    {-14, 1}, {-13, 1}, {-12, 1}, {-11, 1}, {-10, 1}, {-9, 1}, {-8, 1},
                                    {-7, 1},  {-6, 1},  {-5, 1},  {-4, 1},  {-3, 1},  {-2, 1}, {-1, 2}};
constexpr SpreadTap kWideETaps[] = {
    {1, 1},        {2, 1},        {3, 1},        {4, 1},        {5, 1},        {6, 1},        {7, 1},
    {8, 1},        {9, 1},        {10, kHalf},   {11, kHalf},   {12, kHalf},   {13, kHalf},   {14, kHalf},
    {15, kHalf},   {16, kHalf},   {17, kHalf},   {18, kHalf},   {19, kHalf},   {20, kHalf},   {21, kHalf},
    {22, kHalf},   {23, kHalf},   {-21, kHalf},  {-20, kHalf},  {-19, kHalf},  {-18, kHalf},  {-17, kHalf},
    {-16, kHalf},  {-15, kHalf},  {-14, kHalf},  {-13, kHalf},  {-12, kHalf},  {-11, kHalf},  {-10, kHalf},
    {-9, 1},       {-8, 1},       {-7, 1},       {-6, 1},       {-5, 1},       {-4, 1},       {-3, 1},
    {-2, 1},       {-1, 1}};
constexpr SpreadTap kWideNoDotEvenTaps[] = {{1, 8}, {2, 4}, {-3, 4}, {-2, 4}, {-1, 4}};
constexpr SpreadTap kWideNoDotOddTaps[] = {{1, 4}, {2, 4}, {3, 4}, {-2, 4}, {-1, 8}};
constexpr SpreadTap kCompactATaps[] = {{1, 4}, {2, 4}, {-1, 8}};
constexpr SpreadTap kCompactMTaps[] = {{1, 4}, {2, 4}, {-2, 4}, {-1, 4}};
constexpr SpreadTap kCompactBTaps[] = {{1, 2}, {2, 2}, {3, 2}, {4, 2}, {-4, 2}, {-3, 2}, {-2, 2}, {-1, 4}};
constexpr SpreadTap kCompactNoDotTaps[] = {{1, 4}, {2, 4}, {-2, 4}, {-1, 4}};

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

}  // namespace

constinit const SpreadShape kNarrowA = Make("narrow A", kNarrowATaps, 8, 4);
constinit const SpreadShape kNarrowBEven = Make("narrow B even", kNarrowBEvenTaps, 4, 4);
constinit const SpreadShape kNarrowBOdd = Make("narrow B odd", kNarrowBOddTaps, 6, 4);
constinit const SpreadShape kNarrowC = Make("narrow C", kNarrowCTaps, 3, 3);
constinit const SpreadShape kNarrowDEven = Make("narrow D even", kNarrowDEvenTaps, 2, 2);
constinit const SpreadShape kNarrowDOdd = Make("narrow D odd", kNarrowDOddTaps, 2, 2);
constinit const SpreadShape kNarrowEEven = Make("narrow E even", kNarrowEEvenTaps, 1, 1);
constinit const SpreadShape kNarrowEOdd = Make("narrow E odd", kNarrowEOddTaps, 1, 1);
constinit const SpreadShape kNarrowNoDot = Make("narrow no-dot", kNarrowNoDotTaps, 8, 0);
constinit const SpreadShape kWideA = Make("wide A", kWideATaps, 4, 4);
constinit const SpreadShape kWideB = Make("wide B", kWideBTaps, 2, 0);
constinit const SpreadShape kWideC = Make("wide C", kWideCTaps, 2, 0);
constinit const SpreadShape kWideC11 = Make("wide C11", kWideC11Taps, 2, 0);
constinit const SpreadShape kWideD = Make("wide D", kWideDTaps, 1, 1);
constinit const SpreadShape kWideE = Make("wide E", kWideETaps, kHalf, kHalf);
constinit const SpreadShape kWideNoDotEven = Make("wide no-dot even", kWideNoDotEvenTaps, 8, 0);
constinit const SpreadShape kWideNoDotOdd = Make("wide no-dot odd", kWideNoDotOddTaps, 8, 0);
constinit const SpreadShape kCompactA = Make("compact A", kCompactATaps, 8, 8);
constinit const SpreadShape kCompactM = Make("compact M", kCompactMTaps, 12, 4);
constinit const SpreadShape kCompactB = Make("compact B", kCompactBTaps, 8, 6);
constinit const SpreadShape kCompactC = Make("compact C", kNarrowCTaps, 3, 3);
constinit const SpreadShape kCompactNoDot = Make("compact no-dot", kCompactNoDotTaps, 16, 0);

}  // namespace shapes

void ResetColourErrorLines(HalftoneContext& ctx, int lines, std::uint32_t y, std::uint32_t start_x,
                           std::uint32_t count) {
  const std::uint32_t width = static_cast<std::uint32_t>(ctx.params.line_width);
  const std::uint32_t prev_y = ctx.previous_line;
  std::uint32_t prev_end = ctx.previous_segment_end;
  if (prev_end == width) prev_end = 0;
  auto clear = [&](std::uint32_t from, std::uint32_t to) {  // entries of pixels from..to-1
    to = std::min(to, width);
    for (int k = 1; k <= lines; ++k)
      for (std::uint32_t x = from; x < to; ++x) ctx.error_line(k)[x] = 0;
  };
  if (prev_y + 1 < y) {
    clear(0, width);
  } else if (y == prev_y + 1 && y % 16 == 15 && start_x > 0) {
    clear(0, start_x);
  } else if (y == prev_y && prev_end < start_x) {
    if (y % 16 == 15) {
      clear(prev_end, start_x);
    } else {
      clear(prev_end, prev_end + 1);
      clear(start_x - 1, start_x);
    }
  } else if (y == prev_y + 1 && y % 16 == 0 && prev_end > 0) {
    clear(prev_end, width);
  }
  ctx.previous_line = y;
  ctx.previous_segment_end = start_x + count;
}

}  // namespace inkdither
