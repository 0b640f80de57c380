/*
 * Looks colours up in a three-axis node grid and recomputes that grid. InterpolateNode is the
 * core: pixel lookup, the rebuild and the grey curve go through it. RebuildGrid sends node colours
 * through the colour model, looks the results up in the old grid and then swaps in the new one.
 * The grid is state shared through the context's table, so the grey curve has to be built after
 * the steps that alter it.
 */
#include "colour/lut_build.h"

#include <algorithm>
#include <cstring>

#include "colour/colour_model.h"
#include "support/blocks.h"

namespace inkdither {
namespace {

// Smallest index j >= 1 whose node value is at least v.
int Cell(const std::uint8_t* nodes, std::uint32_t count, std::int32_t v) {
  // The last node is not compared, so a larger v still gets the last cell, and index j - 1 is
  // valid in each case.
  std::uint32_t j = 1;
  while (j + 1 < count && nodes[j] < v) ++j;
  return static_cast<int>(j);
}

}  // namespace

void InterpolateNode(const CmLut& lut, std::int32_t v1, std::int32_t v2, std::int32_t v3, std::uint8_t* out) {
  const std::uint8_t* ax1 = lut.node_values[0];
  const std::uint8_t* ax2 = lut.node_values[1];
  const std::uint8_t* ax3 = lut.node_values[2];
  const std::uint32_t n1 = lut.node_counts[0], n2 = lut.node_counts[1], n3 = lut.node_counts[2];
  const std::uint32_t c = lut.channels;
  const int j = Cell(ax1, n1, v1), k = Cell(ax2, n2, v2), l = Cell(ax3, n3, v3);
  // Node lists must rise strictly, since each cell width is a divisor. fy and fz are rescaled to
  // the width w of the first axis so that the three distances compare directly.
  const std::int32_t w = ax1[j] - ax1[j - 1];
  const std::int32_t fx = v1 - ax1[j - 1];
  const std::int32_t fy = (v2 - ax2[k - 1]) * w / (ax2[k] - ax2[k - 1]);
  const std::int32_t fz = (v3 - ax3[l - 1]) * w / (ax3[l] - ax3[l - 1]);
  auto node = [&](int a, int b, int cc) {
    return lut.data + ((static_cast<std::size_t>(j - 1 + a) * n2 + (k - 1 + b)) * n3 + (l - 1 + cc)) * c;
  };
  const std::uint8_t* p000 = node(0, 0, 0);
  const std::uint8_t* p111 = node(1, 1, 1);
  const std::uint8_t *q1, *q2;
  std::int32_t w0, w1, w2, w3;
  // Walks from p000 to p111 along the axes in order of falling distance, and the four weights sum
  // to w. With w = 32 and distances 20, 8, 4 the weights are 12, 12, 4, 4 over nodes 000, 100,
  // 110, 111.
  if (fx >= fy) {
    if (fx >= fz) {
      if (fy >= fz) {
        w0 = w - fx; q1 = node(1, 0, 0); w1 = fx - fy; q2 = node(1, 1, 0); w2 = fy - fz; w3 = fz;
      } else {
        w0 = w - fx; q1 = node(1, 0, 0); w1 = fx - fz; q2 = node(1, 0, 1); w2 = fz - fy; w3 = fy;
      }
    } else {
      w0 = w - fz; q1 = node(0, 0, 1); w1 = fz - fx; q2 = node(1, 0, 1); w2 = fx - fy; w3 = fy;
    }
  } else if (fx >= fz) {
    w0 = w - fy; q1 = node(0, 1, 0); w1 = fy - fx; q2 = node(1, 1, 0); w2 = fx - fz; w3 = fz;
  } else if (fy >= fz) {
    w0 = w - fy; q1 = node(0, 1, 0); w1 = fy - fz; q2 = node(0, 1, 1); w2 = fz - fx; w3 = fx;
  } else {
    w0 = w - fz; q1 = node(0, 0, 1); w1 = fz - fy; q2 = node(0, 1, 1); w2 = fy - fx; w3 = fx;
  }
  for (std::uint32_t m = 0; m < c; ++m)
    out[m] = static_cast<std::uint8_t>((w0 * p000[m] + w1 * q1[m] + w2 * q2[m] + w3 * p111[m]) / w);
}

void InterpolateLut(const CmContext& ctx, std::size_t count, const std::uint8_t* source, std::uint8_t* destination) {
  const CmLut& lut = *ctx.lut;
  for (std::size_t i = 0; i < count; ++i, source += ctx.pixel_stride, destination += lut.channels)
    InterpolateNode(lut, source[ctx.component_position[0]], source[ctx.component_position[1]],
                    source[ctx.component_position[2]], destination);
}

// The old grid stays in use until the new one is complete, because each lookup reads it; an error
// return leaves it untouched.
DWORD RebuildGrid(CmContext& ctx) {
  CmLut& lut = *ctx.lut;
  CmParams params = ctx.cm;
  const bool ink_space = params.variant == 2 && params.colour_mode == 0;
  if (ink_space) {
    params.saturation += ctx.saturation_addend;
    if (params.saturation > 50) params.saturation = 50;
  }
  HGLOBAL model_block = nullptr;
  CmColourModel* model = nullptr;
  if (DWORD code = CreateColourModel(params, 3, model_block, model); code != CM_OK) return code;

  const std::uint32_t n = lut.node_counts[0], c = lut.channels;
  Block grid;
  if (DWORD code = ObtainBlock(static_cast<std::size_t>(c) * n * n * n, false, grid); code != CM_OK) {
    ReleaseBlock(model_block);
    return code;
  }
  // One run along the third axis, in the layout 3 asked of the model: an unused byte, then three
  // components. InterpolateLut reads it with the context's own stride and positions, so these must
  // describe the same layout.
  std::uint8_t pixels[kMaxNodes * 4];
  auto* out = static_cast<std::uint8_t*>(grid.data);
  for (std::uint32_t i1 = 0; i1 < n; ++i1) {
    for (std::uint32_t i2 = 0; i2 < n; ++i2) {
      for (std::uint32_t i3 = 0; i3 < n; ++i3) {
        std::uint8_t* p = pixels + 4 * i3;
        p[0] = 0;
        p[1] = lut.node_values[0][i1];
        p[2] = lut.node_values[1][i2];
        p[3] = lut.node_values[2][i3];
      }
      // The black and white corners keep their colour.
      std::uint32_t first = (i1 == 0 && i2 == 0) ? 1 : 0;
      std::uint32_t last = (i1 == n - 1 && i2 == n - 1) ? n - 1 : n;
      if (last > first) TransformPixels(*model, last - first, pixels + 4 * first, pixels + 4 * first);
      if (ink_space) {
        for (std::uint32_t i3 = 0; i3 < n; ++i3) {
          std::uint8_t* p = pixels + 4 * i3;
          // The adjustments count ink, so components are inverted before and after. Each works on
          // the result of the one before, so their order matters.
          std::int32_t x = 255 - p[1], y = 255 - p[2], z = 255 - p[3];
          ReduceDominantInk(x, y, z, ctx.reduce_dominant);
          ReduceSecondaryPair(x, y, z, ctx.reduce_secondary);
          ShiftHue(x, y, z, ctx.shift_hue);
          if (ctx.lut_type == 51) MapGreyComponent(x, y, z, ctx.grey_component_table);
          p[1] = static_cast<std::uint8_t>(255 - x);
          p[2] = static_cast<std::uint8_t>(255 - y);
          p[3] = static_cast<std::uint8_t>(255 - z);
        }
      }
      InterpolateLut(ctx, n, pixels, out + ((static_cast<std::size_t>(i1) * n + i2) * n) * c);
    }
  }
  ReleaseBlock(model_block);
  ReleaseBlock(lut.data_block);
  lut.data_block = grid.handle;
  lut.data = out;
  lut.node_counts[3] = 1;
  lut.data_size = static_cast<std::uint64_t>(c) * n * n * n;
  return CM_OK;
}

// h rules at m = 0 and g at m = 255, with a quadratic passage between. h = g = 100 gives q = 255
// and leaves m alone; h = g = 150 gives q = 382 and turns 128 into 85.
std::uint8_t DensityCorrected(std::int32_t m, std::int32_t h, std::int32_t g) {
  const std::int64_t r = 255 - m;
  const std::int64_t q = (static_cast<std::int64_t>(g) * 255 + (r * r * (static_cast<std::int64_t>(h) - g) + 1) / 255) / 100;
  if (q <= 0) return static_cast<std::uint8_t>(m);
  // A density below 100 could push a byte past 255; it stays at the top instead of wrapping.
  return static_cast<std::uint8_t>(std::min<std::int64_t>((static_cast<std::int64_t>(m) * 255 + q / 2) / q, 255));
}

DWORD CorrectDensity(CmContext& ctx) {
  CmLut& lut = *ctx.lut;
  const std::int32_t h = lut.density_values[0], g = lut.density_values[1];
  // Checked before the first write, so a refused table keeps its grid.
  if (h < 1 || g < 1) return CM_ERR_RESOURCE;
  const std::uint32_t n = lut.node_counts[0];
  const std::size_t bytes = static_cast<std::size_t>(n) * n * n * lut.channels;
  std::uint8_t map[256];
  for (int m = 0; m < 256; ++m) map[m] = DensityCorrected(m, h, g);
  for (std::size_t i = 0; i < bytes; ++i) lut.data[i] = map[lut.data[i]];
  return CM_OK;
}

void BuildLutGreyCurve(CmContext& ctx) {
  CmLut& lut = *ctx.lut;
  std::uint8_t out[kMaxChannels];
  for (int i = 0; i < 256; ++i) {
    InterpolateNode(lut, i, i, i, out);
    std::uint8_t v = out[lut.channels - 1];
    // Reserves the end value for entry 255: with lut_kind 0 a lower entry of 255 becomes 254,
    // otherwise a 0 becomes 1.
    if (i < 255) {
      if (lut.lut_kind == 0 && v == 255) v = 254;
      if (lut.lut_kind != 0 && v == 0) v = 1;
    }
    lut.grey_curve[i] = v;
  }
}

}  // namespace inkdither
