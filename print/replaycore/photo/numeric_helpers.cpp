/*
 * Integer arithmetic on histograms, single values, RGB colours and spline knots, with divisions
 * that truncate. The functions keep no state between calls, and apart from the spline pair they
 * can be used in any order. SplineSolve must run once before SplineEval on the same arrays: it
 * leaves y scaled up and sigma filled, and SplineEval takes the scale out again. Running it twice
 * on one y would scale the values twice.
 */
#include "numeric_helpers.h"

#include <algorithm>

namespace replaycore::photo {

int HistMean(const std::uint32_t* counts, std::uint64_t total, int bins) {
  if (total == 0) return 0;
  std::uint64_t sum = 0;
  for (int i = 0; i < bins; ++i) sum += static_cast<std::uint64_t>(i) * counts[i];
  return static_cast<int>(sum / total);
}

// The comparison is strict: with total 1000 and divisor 200 the limit is 5, so counts of 5 at
// level 0 and 1 at level 1 give level 1. An empty histogram never passes its limit of 0. The
// divisor must not be 0.
int HistLowLevel(const std::uint32_t* counts, std::uint64_t total, std::uint32_t divisor) {
  std::uint64_t limit = total / divisor;
  std::uint64_t running = 0;
  for (int i = 0; i < 256; ++i) {
    running += counts[i];
    if (running > limit) return i;
  }
  return 0;
}

int HistHighLevel(const std::uint32_t* counts, std::uint64_t total, std::uint32_t divisor) {
  std::uint64_t limit = total / divisor;
  std::uint64_t running = 0;
  for (int i = 255; i >= 0; --i) {
    running += counts[i];
    if (running > limit) return i;
  }
  return 255;
}

std::uint8_t ClampByte(std::int64_t value) {
  if (value < 0) return 0;
  if (value > 255) return 255;
  return static_cast<std::uint8_t>(value);
}

// The lowest int has no positive counterpart, so it must not be passed.
int AbsInt(int value) { return value < 0 ? -value : value; }

// For 100 the first loop stops at root 16, and the steps then go 11, 10, 10, which returns 10.
std::uint32_t ISqrt(std::uint32_t value) {
  if (value == 0) return 0;
  // A power of two not below the root, then Newton steps down to the floor.
  std::uint32_t root = 1;
  std::uint32_t rest = value;
  while (root < rest) {
    root <<= 1;
    rest >>= 1;
  }
  for (;;) {
    std::uint32_t next = (root + value / root) / 2;
    // Starting at or above the root, the steps fall until they reach the floor; the first one that
    // does not fall ends the search.
    if (next >= root) return root;
    root = next;
  }
}

// Green's range is centred on 512 (120 degrees) and blue's on 1024 (240); on a tie red is taken
// before green, and green before blue.
int HueDeg(int r, int g, int b) {
  int high = std::max({r, g, b});
  int low = std::min({r, g, b});
  if (high == low) return -1;
  int spread = high - low;
  int sixths;  // 256 to a sixth of a turn
  if (r == high) sixths = ((g - b) * 256) / spread;
  else if (g == high) sixths = ((b - r) * 256) / spread + 512;
  else sixths = ((r - g) * 256) / spread + 1024;
  // 92160 is 360 x 256, a full turn. For (200, 100, 150) sixths is -128, and (-7680 + 92160) >> 8
  // gives 330.
  if (sixths < 0) return (sixths * 60 + 92160) >> 8;
  return (sixths * 60) >> 8;
}

int HlsSat(int r, int g, int b) {
  int high = std::max({r, g, b});
  int low = std::min({r, g, b});
  // Besides answering greys, this keeps both divisors below from being 0, which black and white
  // would otherwise cause.
  if (high == low) return 0;
  int spread = high - low;
  // (200, 100, 100) sums to 300, so the second form applies: 100 x 256 / 210 gives 121.
  if (high + low < 256) return (spread * 256) / (high + low);
  return (spread * 256) / (510 - high - low);
}

// The arithmetic follows the 32-bit rule step by step (every division
// truncating) but in 64 bits, so that extreme knots cannot overflow; where 32
// bits suffice the results are the same.
void SplineSolve(const std::int32_t* x, std::int32_t* y, std::int32_t* sigma, int n) {
  std::int64_t h[kSplineMaxKnots] = {};
  std::int64_t slope[kSplineMaxKnots] = {};
  std::int64_t rhs[kSplineMaxKnots] = {};
  std::int64_t diag[kSplineMaxKnots] = {};
  // The scaled values stay in 32 bits, so a knot value beyond 2147 either way would overflow.
  for (int i = 0; i < n; ++i) y[i] *= 1000000;
  for (int i = 0; i + 1 < n; ++i) {
    h[i] = static_cast<std::int64_t>(x[i + 1]) - x[i];
    slope[i + 1] = (static_cast<std::int64_t>(y[i + 1]) - y[i]) / h[i];
  }
  sigma[0] = 0;
  sigma[n - 1] = 0;
  // Reads the third knot, hence the minimum of three.
  rhs[1] = slope[2] - slope[1];
  diag[1] = 2 * (static_cast<std::int64_t>(x[2]) - x[0]);
  for (int k = 1; k <= n - 3; ++k) {
    std::int64_t m = h[k] / diag[k];
    rhs[k + 1] = slope[k + 2] - m * rhs[k] - slope[k + 1];
    diag[k + 1] = 2 * (static_cast<std::int64_t>(x[k + 2]) - x[k]) - m * h[k];
  }
  // Runs downwards because each sigma needs the one to its right, beginning from the 0 set at the
  // last knot.
  for (int k = n - 2; k >= 1; --k) {
    sigma[k] = static_cast<std::int32_t>((rhs[k] - h[k] * sigma[k + 1]) / diag[k]);
  }
}

int SplineEval(const std::int32_t* x, const std::int32_t* y, const std::int32_t* sigma, int n, int a) {
  int low = 0;
  int high = n - 1;
  while (high - low > 1) {  // x[low] < a <= x[high], a = x[0] in the first segment
    int middle = (low + high) / 2;
    if (a <= x[middle]) high = middle;
    else low = middle;
  }
  int i = low;
  std::int64_t t = static_cast<std::int64_t>(a) - x[i];
  std::int64_t d = static_cast<std::int64_t>(x[i + 1]) - x[i];
  std::int64_t s0 = sigma[i];
  std::int64_t s1 = sigma[i + 1];
  // The cubic in t without its constant term, nested so that one more multiplication by t
  // completes it. sigma carries the same scale as y, so a single division at the end removes it
  // from the whole sum.
  std::int64_t inner = t * ((s1 - s0) * t / d + 3 * s0) + (static_cast<std::int64_t>(y[i + 1]) - y[i]) / d -
                       (s1 + 2 * s0) * d;
  return static_cast<int>((y[i] + t * inner) / 1000000);
}

}  // namespace replaycore::photo
