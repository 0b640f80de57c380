// Integer helpers of the analysis and the curve builder: histogram mean and
// percentiles, clamping, square root, hue and saturation, and a natural cubic
// spline through a few knots.
#pragma once

#include <cstdint>

namespace replaycore::photo {

// Sum of i x counts[i] over the `bins` bins divided by total; 0 when total is 0.
// Sums are 64-bit: a photograph sampled at every pixel can pass 2^32.
int HistMean(const std::uint32_t* counts, std::uint64_t total, int bins = 256);
// The first level from 0 up (from 255 down) at which the running sum of the
// counts exceeds total / divisor; 0 (255) when it never does.
int HistLowLevel(const std::uint32_t* counts, std::uint64_t total, std::uint32_t divisor);
int HistHighLevel(const std::uint32_t* counts, std::uint64_t total, std::uint32_t divisor);

std::uint8_t ClampByte(std::int64_t value);
int AbsInt(int value);
std::uint32_t ISqrt(std::uint32_t value);

// Hue in whole degrees 0..359, -1 for a grey.
int HueDeg(int r, int g, int b);
// HLS saturation on a 0..256 scale.
int HlsSat(int r, int g, int b);

// Natural cubic spline through n knots (3 <= n <= kSplineMaxKnots, x strictly
// increasing). SplineSolve scales y by 1,000,000 in place and fills sigma;
// SplineEval then gives the value at x[0] <= a <= x[n - 1].
constexpr int kSplineMaxKnots = 8;
void SplineSolve(const std::int32_t* x, std::int32_t* y, std::int32_t* sigma, int n);
int SplineEval(const std::int32_t* x, const std::int32_t* y, const std::int32_t* sigma, int n, int a);

}  // namespace replaycore::photo
