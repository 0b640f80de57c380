// The per-line kernels of the correction stages, written straight from the
// rules of each stage; the stages run them and the tests compare faster
// variants against them.
#pragma once

#include <cstdint>

#include "channel_order.h"
#include "curve_tables.h"
#include "engine_record.h"
#include "pex_records.h"

namespace replaycore::photo {

// Tone and colour: `count` byte pixels in, bytes and/or ints out (either may
// be null).
struct ToneSettings {
  const PexCurveTables* curves;
  const LuminanceTables* luminance;
  std::int32_t scene_mode;
  std::int32_t colour_type;
  bool saturation;  // the flags word's saturation step
};
void ToneKernel(const ToneSettings& settings, const std::uint8_t* in, std::int32_t count, std::uint8_t* bytes,
                std::int32_t* ints);
// The same lines, faster, laid out in the fastest way the processor has or
// in the one given.
void ToneKernelFast(const ToneSettings& settings, const std::uint8_t* in, std::int32_t count, std::uint8_t* bytes,
                    std::int32_t* ints);
void ToneKernelFast(const ToneSettings& settings, const std::uint8_t* in, std::int32_t count, std::uint8_t* bytes,
                    std::int32_t* ints, ShuffleWay way);

// Sharpening: five int lines of `count` pixels (row 2 is produced), bytes out.
void SharpenKernel(const std::int32_t* const rows[5], std::int32_t count, std::int32_t amount, std::int32_t threshold,
                   std::uint8_t* out);
// The same bytes, faster; `columns` holds `count` ints of scratch.
void SharpenKernelFast(const std::int32_t* const rows[5], std::int32_t count, std::int32_t amount,
                       std::int32_t threshold, std::int32_t* columns, std::uint8_t* out);

// Soft glow: nine byte lines of `count` pixels (row 4 is produced), bytes
// out; `columns` holds 3 x count ints of scratch.
struct GlowWeights {
  std::int16_t w[9];
  std::uint32_t normaliser;
};
GlowWeights GlowWeightsOfLevel(std::int32_t level);
void GlowKernel(const std::uint8_t* const rows[9], std::int32_t count, const GlowWeights& weights,
                std::int32_t* columns, std::uint8_t* out);
// The same bytes, faster; `columns` holds 6 x (count + 8) ints of scratch.
void GlowKernelFast(const std::uint8_t* const rows[9], std::int32_t count, const GlowWeights& weights,
                    std::int32_t* columns, std::uint8_t* out);

// Texture: `count` pixels of image row y from column x.
struct TextureState {
  const std::uint8_t* pattern;  // pixel bytes, row by row
  std::int32_t side;            // width and height
  std::uint8_t curve[256];
};
void BuildTextureCurve(std::int32_t contrast, std::uint8_t curve[256]);
void TextureKernel(std::int32_t x, std::int32_t y, std::int32_t count, const std::uint8_t* in, std::uint8_t* out,
                   const TextureState& state);
// The same bytes, faster (x and y are never negative); `shifts` holds
// 3 x count values of scratch.
void TextureKernelFast(std::int32_t x, std::int32_t y, std::int32_t count, const std::uint8_t* in,
                       std::uint8_t* out, const TextureState& state, std::int16_t* shifts);

// Noise reduction: nine int lines of `count` pixels (row 4 is produced),
// bytes and/or ints out.
enum class NoiseKernelSize { k3x3, k7x7, k9x9 };
NoiseKernelSize NoiseKernelOfSize(std::int32_t width, std::int32_t height);
void NoiseKernel(NoiseKernelSize size, const std::int32_t* const rows[9], std::int32_t count, std::uint8_t* bytes,
                 std::int32_t* ints);
// The same lines, faster; `columns` holds 6 x count ints of scratch.
void NoiseKernelFast(NoiseKernelSize size, const std::int32_t* const rows[9], std::int32_t count,
                     std::int32_t* columns, std::uint8_t* bytes, std::int32_t* ints);

// Enlargement by s: one row of s x s blocks for source columns first..last.
struct UpscaleLayout {
  std::int32_t scale;
  std::int32_t bytes_per_pixel;
  std::int32_t red, green, blue;
  const std::int32_t* tables;   // the weight set of the scale, 256 entries a table
  const std::int32_t* weights;  // the built-in horizontal weights, in table order
};
void UpscaleKernel(const std::int32_t* const rows[4], const std::int32_t offsets[4], std::int32_t first,
                   std::int32_t last, std::uint8_t* const lines[4], const UpscaleLayout& layout);
// The same bytes, faster; `scratch` holds 4 x (last - first + 4) ints.
void UpscaleKernelFast(const std::int32_t* const rows[4], const std::int32_t offsets[4], std::int32_t first,
                       std::int32_t last, std::uint8_t* const lines[4], const UpscaleLayout& layout,
                       std::int32_t* scratch);

}  // namespace replaycore::photo
