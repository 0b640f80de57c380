// The sharpening kernel: an unsharp mask of the luminance where the local
// gradient passes the threshold.
#include "numeric_helpers.h"
#include "stage_kernels.h"

namespace replaycore::photo {
namespace {

int ClampChannel(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

void ToBytes(int y, int c1, int c2, std::uint8_t* out) {
  out[0] = static_cast<std::uint8_t>(ClampChannel(y + c1));
  out[1] = static_cast<std::uint8_t>(ClampChannel(y - ((32 * c1 + 12 * c2) >> 6)));
  out[2] = static_cast<std::uint8_t>(ClampChannel(y + c2));
}

// The taps sum to 18, so the 25 products sum to 18 x 18 = 324, the divisor of the blur.
constexpr int kTap[5] = {1, 4, 8, 4, 1};

}  // namespace

void SharpenKernel(const std::int32_t* const rows[5], std::int32_t count, std::int32_t amount, std::int32_t threshold,
                   std::uint8_t* out) {
  const std::int32_t* line = rows[2];
  for (std::int32_t i = 0; i < count; ++i) {
    int y = line[3 * i];
    // Two pixels at either end lack a full neighbourhood and keep their luminance; a line of fewer
    // than five pixels is not sharpened at all.
    if (i >= 2 && i <= count - 3) {
      int dx = y - line[3 * (i + 1)];
      int dy = y - rows[3][3 * i];
      // Differences of 3 and 4 give m = 5, which passes a threshold of 4 but not one of 5.
      int m = static_cast<int>(ISqrt(static_cast<unsigned>(dx * dx + dy * dy)));
      if (m > threshold) {
        int sum = 0;
        for (int r = 0; r < 5; ++r)
          for (int c = 0; c < 5; ++c) sum += kTap[r] * kTap[c] * rows[r][3 * (i + c - 2)];
        int blur = sum / 324;
        // With y 120, blur 100 and amount 128, 20 * 128 >> 8 adds 10 and y becomes 130.
        y = ClampChannel(y + (((y - blur) * amount) >> 8));
      }
    }
    ToBytes(y, line[3 * i + 1], line[3 * i + 2], out + 3 * i);
  }
}

}  // namespace replaycore::photo
