/*
 * Builds a block of lookup curves from the user's adjustments and moves pixels through it.
 * CreateColourModel checks the settings, then bakes brightness, contrast, gamma and offsets into
 * three curves, while saturation is only stored; TransformPixels applies that saturation first and
 * reads the curves afterwards. The ink functions at the end need no model: they keep no state and
 * change their three amounts in place.
 */
#include "colour/colour_model.h"

#include <algorithm>

#include "colour/cm_context.h"
#include "common/intlog/intlog.h"
#include "support/blocks.h"

namespace inkdither {
namespace {

using i64 = std::int64_t;

std::int32_t Clamp255(i64 v) { return static_cast<std::int32_t>(std::clamp<i64>(v, 0, 255)); }

// Brightness and contrast tone curve, built in 64-bit arithmetic.
void ApplyBrightness(i64 t[256], i64 f) {
  // A zero f must not get here: the second branch would compute k as 0 and divide by k * k.
  // BuildToneTable skips the call for 0.
  if (f > 0) {
    const i64 u = 10000 / (100 - f);
    // A straight rise meets a cubic at k. With f = 50, u is 200, k is 64 and a is 118, so entry 63
    // becomes 126 and entry 64 becomes 256 - 127 = 129.
    const i64 k = ((300 - u) * 256) / (2 * u);
    const i64 a = (u * 65536) / (3 * (k - 256) * (k - 256));
    for (int i = 0; i < 256; ++i) {
      if (i < k)
        t[i] = t[i] * u / 100;
      else
        t[i] = 256 + a * (t[i] - 256) * (t[i] - 256) * (t[i] - 256) / 6553600;
    }
  } else {
    const i64 u = 10000 / (f + 100);
    const i64 k = (3 * (u - 100) * 256) / (2 * u);
    const i64 a = (u * 65536) / (3 * k * k);
    for (int i = 0; i < 256; ++i) {
      if (i < k)
        t[i] = a * t[i] * t[i] * t[i] / 6553600;
      else
        t[i] = ((t[i] - 256) * u + 25600) / 100;
    }
  }
  for (int i = 0; i < 256; ++i) t[i] = Clamp255(t[i]);
}

// A positive g runs a steeper line through 128 between two cubics; with g = 50 it spans 96 to 160.
// Otherwise values move towards 128: g = -50 turns 0 into 64.
void ApplyContrast(i64 t[256], i64 g) {
  if (g > 0) {
    const i64 u = 10000 / (100 - g);
    const i64 v = (3 * (u - 100) * 128) / (2 * u);
    const i64 a = (u * 65536) / (3 * v * v);
    const i64 w = ((u + 300) * 128) / (2 * u);
    const i64 b = (u * 65536) / (3 * (w - 256) * (w - 256));
    for (int i = 0; i < 256; ++i) {
      if (i < v)
        t[i] = a * t[i] * t[i] * t[i] / 6553600;
      else if (i < w)
        t[i] = ((t[i] - 128) * u + 12800) / 100;
      else
        t[i] = 256 + b * (t[i] - 256) * (t[i] - 256) * (t[i] - 256) / 6553600;
    }
  } else {
    for (int i = 0; i < 256; ++i) t[i] = ((t[i] - 128) * (g + 100) + 12800) / 100;
  }
  for (int i = 0; i < 256; ++i) t[i] = Clamp255(t[i]);
}

// Layout 3 skips its first byte and layout 7 its last; an unknown layout returns false and leaves
// the outputs unset.
bool LayoutPositions(std::int32_t layout, std::int32_t& stride, std::int32_t position[3]) {
  switch (layout) {
    case 1: stride = 3; position[0] = 0; position[1] = 1; position[2] = 2; return true;
    case 2: stride = 3; position[0] = 2; position[1] = 1; position[2] = 0; return true;
    case 3: stride = 4; position[0] = 1; position[1] = 2; position[2] = 3; return true;
    case 7: stride = 4; position[0] = 0; position[1] = 1; position[2] = 2; return true;
    default: return false;
  }
}

}  // namespace

void BuildToneTable(std::int32_t brightness, std::int32_t contrast, std::int64_t t[256]) {
  for (int i = 0; i < 256; ++i) t[i] = i;
  if (brightness != 0) ApplyBrightness(t, brightness);
  if (contrast != 0) ApplyContrast(t, contrast);
}

std::int32_t ToneValue(std::int32_t x, std::int32_t gamma) {
  std::uint8_t table[256];
  intlog::PowerCurveTable(gamma * 2048 / 100, table);
  return table[std::clamp(x, 0, 255)];
}

DWORD CreateColourModel(const CmParams& params, std::int32_t layout, HGLOBAL& block, CmColourModel*& model) {
  Block b;
  if (DWORD code = ObtainBlock(sizeof(CmColourModel), false, b); code != CM_OK) return code;
  // The outputs are written only on success, so each failure after the allocation has to release
  // the block here.
  auto fail = [&](DWORD code) {
    ReleaseBlock(b.handle);
    return code;
  };
  CmColourModel& m = *static_cast<CmColourModel*>(b.data);
  if (!LayoutPositions(layout, m.stride, m.position)) return fail(CM_ERR_PARAM3);
  if (params.colour_model_kind != 0) return fail(CM_ERR_PARAM);
  const std::int32_t fields[6] = {params.brightness, params.contrast, params.saturation,
                                  params.offsets[0], params.offsets[1], params.offsets[2]};
  // The range also protects the tone formulas, which divide by 100 - f and f + 100.
  for (std::int32_t f : fields)
    if (f < -50 || f > 50) return fail(CM_ERR_PARAM);
  std::int32_t gamma = 150;
  if (auto p = static_cast<const std::int32_t*>(CmLookupKey(params.keyed_list, CM_KEY_GAMMA)); p && *p != 0)
    gamma = *p;
  if (gamma < 100 || gamma > 300) return fail(CM_ERR_PARAM2);

  m.kind = params.colour_model_kind;
  m.saturation = params.saturation;
  m.sharpening = 0;
  std::int64_t t[256];
  BuildToneTable(params.brightness, params.contrast, t);

  std::int32_t d[256] = {};
  if (gamma != 150) {
    std::uint8_t wanted[256], neutral[256];
    intlog::PowerCurveTable(gamma * 2048 / 100, wanted);
    intlog::PowerCurveTable(150 * 2048 / 100, neutral);
    for (int i = 0; i < 256; ++i) d[i] = wanted[i] - neutral[i];
  }
  for (int c = 0; c < 3; ++c) {
    std::int32_t* curve = m.curve[c];
    for (int i = 0; i < 256; ++i) curve[i] = Clamp255(t[i] + d[i] + fields[3 + c]);
    // Smooths in place, so curve[i - 1] is already averaged while curve[i + 1] is not. An average
    // of byte values is again 0..255, which the table lookup below relies on.
    for (int i = 1; i <= 253; ++i) curve[i] = (curve[i - 1] + curve[i] + curve[i + 1]) / 3;
  }
  if (auto r = static_cast<const std::uint8_t*>(CmLookupKey(params.keyed_list, CM_KEY_CURVES))) {
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 256; ++i) m.curve[c][i] = r[c * 256 + m.curve[c][i]];
  }
  CmLookupKey(params.keyed_list, CM_KEY_CURVES_UNUSED);
  block = b.handle;
  model = &m;
  return CM_OK;
}

void TransformPixels(const CmColourModel& model, std::size_t count, const std::uint8_t* source,
                     std::uint8_t* destination) {
  const std::int32_t s = model.saturation;
  // With s = 50 the factors are 150 and 140 percent. Each branch keeps the smallest component and
  // stretches the other two away from it: (100, 200, 150) becomes (100, 250, 175), whereas (200,
  // 150, 100), with c smallest, becomes (240, 170, 100).
  const std::int32_t s1 = s + 100, s2 = s * 80 / 100 + 100;
  const int pa = model.position[0], pb = model.position[1], pc = model.position[2];
  for (std::size_t n = 0; n < count; ++n, source += model.stride, destination += model.stride) {
    std::int32_t a = source[pa], b = source[pb], c = source[pc];
    if (s != 0 && !(a == b && b == c)) {
      if (c < a && c < b) {
        a = c + (a - c) * s2 / 100;
        b = c + (b - c) * s2 / 100;
      } else if (a <= b) {
        b = a + (b - a) * s1 / 100;
        c = a + (c - a) * s1 / 100;
      } else {
        a = b + (a - b) * s1 / 100;
        c = b + (c - b) * s1 / 100;
      }
      // Stretched values can pass 255 and would index beyond the curves.
      a = std::clamp(a, 0, 255);
      b = std::clamp(b, 0, 255);
      c = std::clamp(c, 0, 255);
    }
    destination[pa] = static_cast<std::uint8_t>(model.curve[0][a]);
    destination[pb] = static_cast<std::uint8_t>(model.curve[1][b]);
    destination[pc] = static_cast<std::uint8_t>(model.curve[2][c]);
  }
}

// Pulls the strictly largest ink towards the second largest: 200, 100, 50 with p[0] = 30 gives
// 170, 100, 50. A tie for the largest changes nothing.
void ReduceDominantInk(std::int32_t& x, std::int32_t& y, std::int32_t& z, const std::uint8_t p[3]) {
  if (x > y && x > z)
    x = std::max(0, x - (x - std::max(y, z)) * p[0] / 100);
  else if (y > z && y > x)
    y = std::max(0, y - (y - std::max(x, z)) * p[1] / 100);
  else if (z > y && z > x)
    z = std::max(0, z - (z - std::max(x, y)) * p[2] / 100);
}

// Takes the same amount from both inks above a strictly smallest one: 20, 120, 220 with p[0] = 10
// gives 20, 110, 210.
void ReduceSecondaryPair(std::int32_t& x, std::int32_t& y, std::int32_t& z, const std::int8_t p[3]) {
  if (x < z && x < y) {
    std::int32_t e = (std::min(y, z) - x) * p[0] / 100;
    y -= e;
    z -= e;
  } else if (y < z && y < x) {
    std::int32_t e = (std::min(x, z) - y) * p[1] / 100;
    x -= e;
    z -= e;
  } else if (z < y && z < x) {
    std::int32_t e = (std::min(x, y) - z) * p[2] / 100;
    x -= e;
    y -= e;
  }
  // A negative percentage adds ink; the amounts stay within a byte either way.
  x = std::clamp(x, 0, 255);
  y = std::clamp(y, 0, 255);
  z = std::clamp(z, 0, 255);
}

// The sign of the percentage picks which of the two larger inks loses; e has the same sign, so
// adding a negative e also removes ink. Halves round away from zero: an excess of 10 at 15 percent
// gives 2.
void ShiftHue(std::int32_t& x, std::int32_t& y, std::int32_t& z, const std::int8_t p[3]) {
  auto rounding = [](std::int32_t percent) { return percent >= 0 ? 50 : -50; };
  if (x < z && x < y) {
    std::int32_t e = ((std::min(y, z) - x) * p[0] + rounding(p[0])) / 100;
    if (p[0] < 0) z += e; else y -= e;
  } else if (y < z && y < x) {
    std::int32_t e = ((std::min(x, z) - y) * p[1] + rounding(p[1])) / 100;
    if (p[1] < 0) x += e; else z -= e;
  } else if (z < y && z < x) {
    std::int32_t e = ((std::min(x, y) - z) * p[2] + rounding(p[2])) / 100;
    if (p[2] < 0) y += e; else x -= e;
  }
  x = std::clamp(x, 0, 255);
  y = std::clamp(y, 0, 255);
  z = std::clamp(z, 0, 255);
}

// Blends table[v] and v in the ratio m to v - m. With m = 40, v = 100 and table[100] = 80 the
// result is (3200 + 6000 + 50) / 100 = 92. Zero is kept apart to avoid dividing by it.
void MapGreyComponent(std::int32_t& x, std::int32_t& y, std::int32_t& z, const std::uint8_t table[256]) {
  const std::int32_t m = std::min({x, y, z});
  auto map = [&](std::int32_t v) { return v > 0 ? (m * table[v] + (v - m) * v + v / 2) / v : 0; };
  x = map(x);
  y = map(y);
  z = map(z);
}

}  // namespace inkdither
