/*
 * Checks a parameter block and turns it into the mode and tuning records. CheckParams comes first,
 * since the derivations do not validate anything themselves. DeriveModeRecord then builds the mode
 * record, and DerivePresets reads that record and also changes it for scene modes 3 and 4. Flags
 * have to be set in the mode record before DerivePresets runs, or its clearing of the saturation
 * flag is undone.
 */
#include "parameter_check.h"

namespace replaycore::photo {
namespace {

bool IsFlag(std::int32_t value) { return value == 0 || value == 1; }
bool IsColourType(std::int32_t value) { return value >= 0 && value <= 7; }

// Scenes 2 and 4 need version 1. The colour type is checked only for colour scenes; with scene 3,
// 4 or -1 any value passes.
bool SceneAccepted(std::int32_t version, std::int32_t scene, std::int32_t colour_type) {
  bool colour_scene = version == 0 ? (scene == 0 || scene == 1) : (scene >= 0 && scene <= 2);
  if (colour_scene) return IsColourType(colour_type);
  if (scene == 3 || scene == -1) return true;
  return version == 1 && scene == 4;
}

}  // namespace

int CheckParams(PexParams& params) {
  if (params.version == 0) {
    if (!SceneAccepted(0, params.scene_mode, params.colour_type)) return 11;
    if (params.effect_selector != 0 && params.effect_selector != -1) return 11;
    // Replaces the caller's level unchecked, and does so before the noise flag is tested, so a
    // block refused there has been changed too.
    params.effect_level = 5;
    if (!IsFlag(params.noise_flag)) return 11;
    return 0;
  }
  if (params.version == 1) {
    if (!SceneAccepted(1, params.scene_mode, params.colour_type)) return 11;
    if (params.effect_selector >= 0 && params.effect_selector <= 3) {
      std::int32_t level = params.effect_level;
      // The level is tested only for selectors 0 to 3; with -1 any level passes.
      if (level != 0 && level != 5 && level != 10) return 11;
    } else if (params.effect_selector != -1) {
      return 11;
    }
    if (!IsFlag(params.noise_flag)) return 11;
    return 0;
  }
  return 11;
}

PexModeRecord DeriveModeRecord(const PexParams& params) {
  PexModeRecord mode{};
  bool monochrome = params.scene_mode == 3 || params.scene_mode == 4;
  mode.scene_mode = params.scene_mode;
  mode.noise_flag = monochrome ? 0 : params.noise_flag;
  mode.sharpen_flag = params.effect_selector == 0 ? 1 : 0;
  // Level 0 is also valid with sharpening on, so sharpen_flag, not the level, tells whether
  // sharpening was asked for.
  mode.sharpen_level = params.effect_selector == 0 ? params.effect_level : 0;
  mode.colour_type = params.colour_type;
  mode.pass_through[0] = params.pass_through[0];
  mode.pass_through[1] = params.pass_through[1];
  return mode;
}

PexPresets DerivePresets(PexModeRecord& mode) {
  PexPresets presets{};
  presets.black_level = 0;
  presets.white_level = 255;
  presets.low_divisor = 200;
  presets.high_divisor = 200;
  presets.target_mean = 128;
  presets.shadow_lift = 5;
  presets.sharpen_threshold_factor = 5;
  presets.balance_strength = 5;
  switch (mode.scene_mode) {
    case 0:
      presets.gamma_percent = 85;
      presets.saturation_target = 128;
      break;
    case 2:
      presets.gamma_percent = 120;
      presets.saturation_target = 192;
      break;
    case 3:
      presets.gamma_percent = 100;
      presets.saturation_target = 0;
      presets.balance_strength = 0;
      break;
    case 4:
      presets.gamma_percent = 150;
      presets.saturation_target = 0;
      presets.balance_strength = 0;
      presets.sharpen_threshold_factor = 0;
      break;
    // Scene -1, which CheckParams accepts, lands here.
    default:  // scene 1 and any other value
      presets.gamma_percent = 100;
      presets.saturation_target = 160;
      break;
  }
  // Must come before the sharpening amount below, which reads the noise flag.
  if (mode.scene_mode == 3 || mode.scene_mode == 4) {
    mode.noise_flag = 0;
    mode.colour_type = 0;
    mode.flags &= ~kFlagSaturation;
  }
  std::int32_t amount = 5;
  if (mode.sharpen_level == 0) amount = 3;
  else if (mode.sharpen_level == 10) amount = 7;
  // Level 10 with noise reduction gives 7 + 2 = 9; level 0 without it gives 3, as does no
  // sharpening at all.
  presets.sharpen_amount_factor = amount + (mode.noise_flag ? 2 : 0);
  return presets;
}

// Passes CheckParams as it stands: scene -1 needs no colour type and selector -1 no level.
// Selector 0 would turn sharpening on.
PexParams DefaultParams() {
  PexParams params{};
  params.size = 52;
  params.version = 1;
  params.scene_mode = -1;
  params.effect_selector = -1;
  return params;
}

}  // namespace replaycore::photo
