// The tone and colour kernel made fast: its divisions by G1, B1 and the
// saturation's divisor become multiplications with exact reciprocals
// (for 0 <= n and n x d < 2^32, floor(n x ceil(2^32 / d) / 2^32) is
// floor(n / d)), and each pixel's blends are computed without copies.
// Same bytes as the plain kernel.
#include <array>

#include "stage_kernels.h"

namespace replaycore::photo {
namespace {

constexpr std::array<std::uint64_t, 511> MakeReciprocals() {
  std::array<std::uint64_t, 511> table{};
  for (std::uint64_t d = 1; d < 511; ++d) table[d] = ((std::uint64_t{1} << 32) + d - 1) / d;
  return table;
}
constexpr std::array<std::uint64_t, 511> kReciprocal = MakeReciprocals();

// n / d truncated toward zero, for |n| x d < 2^32 and 1 <= d <= 510.
inline int Quotient(int n, int d) {
  const std::uint64_t magnitude = static_cast<std::uint64_t>(n < 0 ? -n : n);
  const int q = static_cast<int>((magnitude * kReciprocal[d]) >> 32);
  return n < 0 ? -q : q;
}

inline int ClampByte(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

struct Tables {
  const std::uint8_t* const* green;
  const std::uint8_t* const* sky;
  const std::uint8_t* const* skin;
};

}  // namespace

void ToneKernelFast(const ToneSettings& settings, const std::uint8_t* in, std::int32_t count, std::uint8_t* bytes,
                    std::int32_t* ints) {
  const PexCurveTables& curves = *settings.curves;
  const std::uint32_t* lr = settings.luminance->red;
  const std::uint32_t* lg = settings.luminance->green;
  const std::uint32_t* lb = settings.luminance->blue;
  const std::uint8_t* ar = curves.tables[kBaseCurves][1];
  const std::uint8_t* ag = curves.tables[kBaseCurves][2];
  const std::uint8_t* ab = curves.tables[kBaseCurves][3];
  const bool monochrome = settings.scene_mode == 3 || settings.scene_mode == 4;
  const int type = settings.colour_type > 7 || settings.colour_type < 0 ? 0 : settings.colour_type;
  const bool use_green = type & 1, use_sky = type & 2, use_skin = type & 4;
  const int blends = use_green + use_sky + use_skin;
  const Tables sets{curves.tables[kGreenCurves], curves.tables[kSkyCurves], curves.tables[kSkinCurves]};
  const int amount = curves.saturation_amount;
  const bool saturate = settings.saturation && !monochrome;

  for (std::int32_t i = 0; i < count; ++i, in += 3) {
    const int R = in[0], G = in[1], B = in[2];
    int r, g, b;
    if (monochrome) {
      const int y = static_cast<int>((lr[R] + lg[G] + lb[B]) >> 7);
      r = ar[y];
      g = ag[y];
      b = ab[y];
    } else {
      const int r1 = ar[R], g1 = ag[G], b1 = ab[B];
      if (blends == 0) {
        r = r1, g = g1, b = b1;
      } else {
        int sr = 0, sg = 0, sb = 0;
        if (use_green) {
          int w = g1 == 0 ? 0 : Quotient((2 * g1 - r1 - b1) * 128, g1);
          if (w > 256) w = 256;
          if (w > 0) {
            sr += ((256 - w) * r1 + w * sets.green[1][R]) >> 8;
            sg += ((256 - w) * g1 + w * sets.green[2][G]) >> 8;
            sb += ((256 - w) * b1 + w * sets.green[3][B]) >> 8;
          } else {
            sr += r1, sg += g1, sb += b1;
          }
        }
        if (use_sky) {
          int w = b1 == 0 ? 0 : Quotient((2 * b1 - r1 - g1) * 192, b1);
          if (w > 256) w = 256;
          if (w > 0) {
            sr += ((256 - w) * r1 + w * sets.sky[1][R]) >> 8;
            sg += ((256 - w) * g1 + w * sets.sky[2][G]) >> 8;
            sb += ((256 - w) * b1 + w * sets.sky[3][B]) >> 8;
          } else {
            sr += r1, sg += g1, sb += b1;
          }
        }
        if (use_skin) {
          if (r1 > 128) {
            const int t = r1 - 128;
            sr += ((128 - t) * r1 + t * sets.skin[1][R]) >> 7;
            sg += ((128 - t) * g1 + t * sets.skin[2][G]) >> 7;
            sb += ((128 - t) * b1 + t * sets.skin[3][B]) >> 7;
          } else {
            sr += r1, sg += g1, sb += b1;
          }
        }
        if (blends == 1) r = sr, g = sg, b = sb;
        else if (blends == 2) r = sr >> 1, g = sg >> 1, b = sb >> 1;
        else r = sr / 3, g = sg / 3, b = sb / 3;
      }
      if (saturate) {
        const int high = r > g ? (r > b ? r : b) : (g > b ? g : b);
        const int low = r < g ? (r < b ? r : b) : (g < b ? g : b);
        int s = 0;
        if (high != low) {
          const int sum = high + low;
          s = Quotient((high - low) << 8, sum < 256 ? sum : 510 - sum);
        }
        const int k = amount - (((s - 128) * (s - 128) * amount) >> 14);
        const int y = static_cast<int>((lr[r] + lg[g] + lb[b]) >> 7);
        g += (k * (g - y)) >> 8;
        b += (k * (b - y)) >> 8;
        r += ((k / 2) * (r - y)) >> 8;
      }
      r = ClampByte(r);
      g = ClampByte(g);
      b = ClampByte(b);
    }
    if (bytes) {
      bytes[3 * i] = static_cast<std::uint8_t>(r);
      bytes[3 * i + 1] = static_cast<std::uint8_t>(g);
      bytes[3 * i + 2] = static_cast<std::uint8_t>(b);
    }
    if (ints) {
      const int y = static_cast<int>((lr[r] + lg[g] + lb[b]) >> 7);
      ints[3 * i] = y;
      ints[3 * i + 1] = r - y;
      ints[3 * i + 2] = b - y;
    }
  }
}

}  // namespace replaycore::photo
