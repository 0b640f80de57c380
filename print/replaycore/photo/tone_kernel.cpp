// The tone and colour kernel: base curves, memory-colour blends, saturation.
#include "stage_kernels.h"

namespace replaycore::photo {
namespace {

int ClampChannel(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

struct Colour {
  int c[3];
};

// The channels index 256-entry curves and weights, so callers pass values of 0 to 255.
int Luma(const LuminanceTables& t, int r, int g, int b) {
  return static_cast<int>((t.red[r] + t.green[g] + t.blue[b]) >> 7);
}

// Blends (R1, G1, B1) toward the curve set read at the input values.
Colour Blend(const Colour& base, const Colour& input, std::uint8_t* const set[4], int w, int shift, int full) {
  Colour out = base;
  // A weight of zero or less means the colour is not of the wanted kind, and the base passes
  // unchanged.
  if (w <= 0) return out;
  // Curves 1 to 3 of a set belong to R, G and B. With full 256, w 64, base 100 and a curve value
  // of 180, the result is (192 x 100 + 64 x 180) >> 8 = 120.
  for (int i = 0; i < 3; ++i) out.c[i] = ((full - w) * base.c[i] + w * set[i + 1][input.c[i]]) >> shift;
  return out;
}

// The weight grows with green's lead over red and blue, measured after the base curve. (100, 150,
// 120) gives 80 x 128 / 150 = 68 of 256; without red and blue it reaches 256.
Colour GreenBlend(const Colour& base, const Colour& input, const PexCurveTables& curves) {
  int g1 = base.c[1];
  int w = g1 == 0 ? 0 : ((2 * g1 - base.c[0] - base.c[2]) * 128) / g1;
  if (w > 256) w = 256;
  return Blend(base, input, curves.tables[kGreenCurves], w, 8, 256);
}

Colour SkyBlend(const Colour& base, const Colour& input, const PexCurveTables& curves) {
  int b1 = base.c[2];
  // The factor 192 reaches full weight sooner than green's 128: (30, 60, 150) gives 210 x 192 /
  // 150 = 268, which is cut to 256 so that full - w stays non-negative.
  int w = b1 == 0 ? 0 : ((2 * b1 - base.c[0] - base.c[1]) * 192) / b1;
  if (w > 256) w = 256;
  return Blend(base, input, curves.tables[kSkyCurves], w, 8, 256);
}

Colour SkinBlend(const Colour& base, const Colour& input, const PexCurveTables& curves) {
  if (base.c[0] <= 128) return base;
  // Red 192 gives weight 64 of 128, an even mix; red 255 gives 127, so the base never drops out
  // entirely.
  return Blend(base, input, curves.tables[kSkinCurves], base.c[0] - 128, 7, 128);
}

// The type is a bit set: 1 green, 2 sky, 4 skin. Combined types blend separately from the same
// base and then average, so a blend that does not apply still pulls the result back toward the
// base.
Colour Combine(int colour_type, const Colour& base, const Colour& input, const PexCurveTables& curves) {
  Colour out = base;
  switch (colour_type) {
    case 1: return GreenBlend(base, input, curves);
    case 2: return SkyBlend(base, input, curves);
    case 4: return SkinBlend(base, input, curves);
    case 3: {
      Colour a = GreenBlend(base, input, curves), b = SkyBlend(base, input, curves);
      for (int i = 0; i < 3; ++i) out.c[i] = (a.c[i] + b.c[i]) >> 1;
      return out;
    }
    case 5: {
      Colour a = GreenBlend(base, input, curves), b = SkinBlend(base, input, curves);
      for (int i = 0; i < 3; ++i) out.c[i] = (a.c[i] + b.c[i]) >> 1;
      return out;
    }
    case 6: {
      Colour a = SkyBlend(base, input, curves), b = SkinBlend(base, input, curves);
      for (int i = 0; i < 3; ++i) out.c[i] = (a.c[i] + b.c[i]) >> 1;
      return out;
    }
    case 7: {
      Colour a = GreenBlend(base, input, curves), b = SkyBlend(base, input, curves), c = SkinBlend(base, input, curves);
      for (int i = 0; i < 3; ++i) out.c[i] = (a.c[i] + b.c[i] + c.c[i]) / 3;
      return out;
    }
    default: return base;
  }
}

// Pushes the channels away from the luminance, red at half strength. The results can leave 0 to
// 255, so the caller clamps them.
Colour Saturate(const Colour& in, int amount, const LuminanceTables& luminance) {
  int r = in.c[0], g = in.c[1], b = in.c[2];
  int high = r > g ? (r > b ? r : b) : (g > b ? g : b);
  int low = r < g ? (r < b ? r : b) : (g < b ? g : b);
  int s = 0;
  if (high != low) {
    int sum = high + low;
    // Saturation runs from 0 to 256. Black and white, the only colours with a divisor of 0, have
    // high equal to low and never get here.
    s = sum < 256 ? ((high - low) << 8) / sum : ((high - low) << 8) / (510 - sum);
  }
  // The push is strongest at s = 128 and falls to 0 at both ends, sparing greys and already vivid
  // colours. With amount 64 and s 51, k is 64 - 23 = 41.
  int k = amount - (((s - 128) * (s - 128) * amount) >> 14);
  int y = Luma(luminance, r, g, b);
  g += (k * (g - y)) >> 8;
  b += (k * (b - y)) >> 8;
  r += ((k / 2) * (r - y)) >> 8;
  return Colour{{r, g, b}};
}

}  // namespace

void ToneKernel(const ToneSettings& settings, const std::uint8_t* in, std::int32_t count, std::uint8_t* bytes,
                std::int32_t* ints) {
  const PexCurveTables& curves = *settings.curves;
  const LuminanceTables& luminance = *settings.luminance;
  std::uint8_t* const* base = curves.tables[kBaseCurves];
  const bool monochrome = settings.scene_mode == 3 || settings.scene_mode == 4;
  const int colour_type = settings.colour_type > 7 ? 0 : settings.colour_type;
  for (std::int32_t i = 0; i < count; ++i, in += 3) {
    Colour input{{in[0], in[1], in[2]}};
    Colour out;
    if (monochrome) {
      int y = Luma(luminance, input.c[0], input.c[1], input.c[2]);
      // The base curves are read at the luminance, so they can tint the grey; blends and
      // saturation are skipped.
      out = Colour{{base[1][y], base[2][y], base[3][y]}};
    } else {
      Colour first{{base[1][input.c[0]], base[2][input.c[1]], base[3][input.c[2]]}};
      out = Combine(colour_type, first, input, curves);
      if (settings.saturation) out = Saturate(out, curves.saturation_amount, luminance);
      // Clamping must come before the luminance lookup below, which uses the channels as table
      // indexes.
      for (int& c : out.c) c = ClampChannel(c);
    }
    if (bytes) {
      bytes[3 * i] = static_cast<std::uint8_t>(out.c[0]);
      bytes[3 * i + 1] = static_cast<std::uint8_t>(out.c[1]);
      bytes[3 * i + 2] = static_cast<std::uint8_t>(out.c[2]);
    }
    if (ints) {
      // Taken from the finished colour, so the integers describe the same pixel as the bytes.
      int y = Luma(luminance, out.c[0], out.c[1], out.c[2]);
      ints[3 * i] = y;
      ints[3 * i + 1] = out.c[0] - y;
      ints[3 * i + 2] = out.c[2] - y;
    }
  }
}

}  // namespace replaycore::photo
