// The records the engine's callers and its parts share: the parameter block,
// the image description, the mode record and the tuning record.
#pragma once

#include <cstdint>

namespace replaycore::photo {

// The caller's 52-byte parameter block; the engine keeps its first 48 bytes.
struct PexParams {
  std::int32_t size;  // 52
  std::int32_t version;          // 0 or 1
  std::int32_t scene_mode;       // -1, 0..4; 3 and 4 are monochrome
  std::int32_t effect_selector;  // -1 or 0 none (0 sharpens), 1 soft glow, 2 and 3 texture
  std::int32_t effect_level;     // 0, 5 or 10
  std::int32_t noise_flag;       // 0 or 1
  std::int32_t colour_type;      // bits: 1 green, 2 sky, 4 skin
  std::int32_t pass_through[2];  // carried into the mode record
  std::int32_t further[3];       // copied, never read
  std::int32_t reserved;
};
static_assert(sizeof(PexParams) == 52);
constexpr std::uint32_t kPexParamsKeptBytes = 48;

constexpr std::int32_t kLayoutMask = 0xFFFF;
constexpr std::int32_t kBottomUp = 0x80000;

// An image description: the low 16 bits of `format` are the pixel layout
// (1, 2, 4 or 8), bit 0x80000 marks rows stored bottom-up.
struct PexImageInfo {
  std::int32_t width;
  std::int32_t height;
  std::int32_t bits_per_pixel;
  std::int32_t format;
  std::int32_t bytes_per_line;
  std::int32_t reserved[3];
};
static_assert(sizeof(PexImageInfo) == 32);

constexpr std::int32_t kFlagContrast = 2;    // the curve builder's contrast step
constexpr std::int32_t kFlagSaturation = 4;  // the tone stage's saturation step
constexpr std::int32_t kFlagsAll = 7;

struct PexModeRecord {
  std::int32_t scene_mode;
  std::int32_t noise_flag;
  std::int32_t sharpen_flag;
  std::int32_t sharpen_level;
  std::int32_t colour_type;
  std::int32_t pass_through[2];
  std::int32_t flags;
};
static_assert(sizeof(PexModeRecord) == 32);

constexpr std::int32_t kColourGreen = 1;
constexpr std::int32_t kColourSky = 2;
constexpr std::int32_t kColourSkin = 4;

// The tuning record (correction presets) of a scene mode.
struct PexPresets {
  std::int32_t black_level;
  std::int32_t white_level;
  std::int32_t low_divisor;
  std::int32_t high_divisor;
  std::int32_t gamma_percent;
  std::int32_t target_mean;
  std::int32_t shadow_lift;
  std::int32_t saturation_target;
  std::int32_t balance_strength;
  std::int32_t sharpen_threshold_factor;
  std::int32_t sharpen_amount_factor;
};
static_assert(sizeof(PexPresets) == 44);

}  // namespace replaycore::photo
