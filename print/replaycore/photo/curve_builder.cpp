/*
 * Turns the analysis results of one photograph into sixteen lookup tables and the saturation and
 * sharpening amounts. The steps depend on each other: the gamma is settled first because the base
 * curves are built from it, and the base curves come before the skin, sky and green curves, which
 * are splines laid over them. The saturation and sharpening steps write scaled values back into
 * the results, so a second call on the same results would scale them twice.
 */
#include "curve_builder.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "analysis_results.h"
#include "common/intlog/intlog.h"
#include "numeric_helpers.h"

namespace replaycore::photo {
namespace {

// A spline through (0, 0), the given inner knots and (255, 255).
class ToneSpline {
 public:
  // The arrays hold four knots, so at most two inner knots fit beside the fixed end points.
  ToneSpline(std::initializer_list<std::pair<std::int32_t, std::int32_t>> inner) {
    Add(0, 0);
    for (auto [x, y] : inner) Add(x, y);
    Add(255, 255);
    SplineSolve(x_, y_, sigma_, count_);
  }
  std::uint8_t operator()(int level) const { return ClampByte(SplineEval(x_, y_, sigma_, count_, level)); }

 private:
  void Add(std::int32_t x, std::int32_t y) {
    x_[count_] = x;
    y_[count_] = y;
    ++count_;
  }
  std::int32_t x_[4] = {};
  std::int32_t y_[4] = {};
  std::int32_t sigma_[4] = {};
  int count_ = 0;
};

// The ratio is scaled by 10000 so that its root is a percentage. Subject 64 against target 100
// gives 6400, root 80, and a gamma of 100 becomes 80. Subject 0 gives gamma 0, which the final
// clamp raises to 50.
void AdjustGamma(const std::int32_t* results, PexPresets& presets) {
  std::int32_t subject = results[kResultSubject];
  if (subject < presets.target_mean) {
    // A negative brightness would wrap in the unsigned root: it counts as 0.
    std::int64_t ratio = static_cast<std::int64_t>(std::max(subject, 0)) * 10000 / presets.target_mean;
    presets.gamma_percent =
        static_cast<std::int32_t>(ISqrt(static_cast<std::uint32_t>(ratio)) * static_cast<std::int64_t>(presets.gamma_percent) / 100);
  }
  presets.gamma_percent = std::clamp(presets.gamma_percent, 50, 150);
}

// A failure part way releases all sixteen slots, including those not reached yet, so the caller
// must pass in handles that are already cleared.
bool AllocateTables(PexCurveTables& curves) {
  for (int set = 0; set < 4; ++set) {
    for (int channel = 0; channel < 4; ++channel) {
      LockedBlock block;
      if (!ObtainLocked(256, true, block)) {
        ReleaseCurveTables(curves);
        return false;
      }
      curves.handles[set][channel] = block.handle;
      curves.tables[set][channel] = static_cast<std::uint8_t*>(block.data);
    }
  }
  return true;
}

void BuildBaseCurves(const std::int32_t* results, PexCurveTables& curves, const PexModeRecord& mode,
                     const PexPresets& presets) {
  std::uint8_t power[256];
  // The table takes its exponent in steps of 1/2048: 100 percent becomes 2048 and 80 percent
  // becomes 1638.
  intlog::PowerCurveTable(presets.gamma_percent * 2048 / 100, power);
  for (int c = 0; c < 4; ++c) {
    std::uint8_t* table = curves.tables[kBaseCurves][c];
    std::int64_t gain = results[kResultGain + c];
    std::int64_t offset = results[kResultOffset + c];
    table[0] = 0;
    table[255] = 255;
    // The gain is in 1/256 steps. With gain 320, black level 5 and offset 25, level 100 becomes
    // 125 + 5 - 25 = 105 before the power table is applied. The ends stay at 0 and 255.
    for (int j = 1; j < 255; ++j) table[j] = power[ClampByte(((j * gain) >> 8) + presets.black_level - offset)];
  }
  if (!(mode.flags & kFlagContrast) && mode.scene_mode != 3) return;

  std::int32_t balance[4] = {0, 0, 0, 0};
  if (mode.scene_mode == 3) {
    balance[1] = 25;
    balance[3] = -25;
  } else if (mode.scene_mode != 4) {
    for (int c = 1; c < 4; ++c) {
      // A channel whose bright mean is 20 below luminance gets d = 10, and strength 5 then raises
      // its knot at 192 by 10. If the evaluation copied the luminance mean to the channels, d is 0
      // and no balance results.
      std::int32_t d = std::min((results[kResultBrightMean] - results[kResultBrightMean + c]) >> 1, 32);
      balance[c] = presets.balance_strength * d / 5;
    }
  }
  for (int c = 0; c < 4; ++c) {
    ToneSpline curve({{192, 192 + balance[c]}});
    std::uint8_t* table = curves.tables[kBaseCurves][c];
    for (int j = 1; j < 255; ++j) table[j] = curve(table[j]);
  }
  std::int32_t spread = results[kResultSpread];
  // A narrow spread gets an S-shaped curve. Spread 44 leaves 36, root 6, and with shadow_lift 5
  // the lift is 6: 64 drops to 58 and 192 rises to 198.
  if (spread < 80) {
    std::int32_t lift = presets.shadow_lift * static_cast<std::int32_t>(ISqrt(static_cast<std::uint32_t>(80 - spread))) / 5;
    ToneSpline curve({{64, 64 - lift}, {192, 192 + lift}});
    for (int c = 0; c < 4; ++c) {
      std::uint8_t* table = curves.tables[kBaseCurves][c];
      for (int j = 1; j < 255; ++j) table[j] = curve(table[j]);
    }
  }
}

struct MemoryColourRule {
  std::int32_t bit;
  CurveSet set;
  int first_result;
  std::int32_t knot;
  std::int32_t target[4];
  std::int32_t divisor;  // of the colour offsets (the luminance offset is not divided)
  std::int32_t limit;
};

// Skin, sky and green in the order they are built. Green's red target is 0
// with divisor -5 (mean / -5), which the general form gives as (0 - mean) / 5.
constexpr MemoryColourRule kMemoryColours[] = {
    {kColourSkin, kSkinCurves, kResultSkinMeans, 192, {202, 230, 191, 184}, 2, 32},
    {kColourSky, kSkyCurves, kResultSkyMeans, 192, {99, 12, 32, 128}, 5, 64},
    {kColourGreen, kGreenCurves, kResultGreenMeans, 64, {142, 0, 192, 20}, 5, 64},
};

void BuildMemoryColourCurves(const std::int32_t* results, PexCurveTables& curves, const PexModeRecord& mode) {
  for (const MemoryColourRule& rule : kMemoryColours) {
    if (!(mode.colour_type & rule.bit)) continue;
    for (int c = 0; c < 4; ++c) {
      const std::uint8_t* base = curves.tables[kBaseCurves][c];
      // The means were measured on uncorrected pixels, so they pass through the base curve before
      // being compared with the target. For sky red, a mapped mean of 112 gives (12 - 112) / 5 =
      // -20, and the knot at 192 moves to 172.
      std::int32_t mean = base[ClampByte(results[rule.first_result + c])];
      std::int32_t offset = rule.target[c] - mean;
      if (c != 0) offset = std::clamp(offset / rule.divisor, -rule.limit, rule.limit);
      ToneSpline curve({{rule.knot, rule.knot + offset}});
      std::uint8_t* table = curves.tables[rule.set][c];
      table[0] = 0;
      table[255] = 255;
      // The base curve is already folded in, so this table is used in place of the base table, not
      // after it.
      for (int j = 1; j < 255; ++j) table[j] = curve(base[j]);
    }
  }
}

void SetSaturationAmount(std::int32_t* results, PexCurveTables& curves, const PexPresets& presets) {
  std::int32_t scaled = (results[kResultGain] * results[kResultSaturation]) >> 8;
  results[kResultSaturation] = scaled;
  std::int32_t amount = 0;
  // Weakly coloured pictures, below 64, get no boost. Otherwise target 160 and scaled value 100
  // give 60 / 3 = 20 percent, stored as 51; the cap of 50 percent is stored as 128.
  if (scaled >= 64) {
    amount = std::min((presets.saturation_target - scaled) / 3, 50);
    amount = amount > 0 ? amount * 256 / 100 : 0;
  }
  curves.saturation_amount = amount;
}

bool SetSharpening(std::int32_t width, std::int32_t height, std::int32_t* results, PexCurveTables& curves,
                   const PexPresets& presets) {
  std::int32_t gain = results[kResultGain];
  std::int32_t level = (gain * results[kResultDetailLevel]) >> 8;
  std::int32_t ratio = (gain * results[kResultDetailRatio]) >> 8;
  results[kResultDetailLevel] = level;
  results[kResultDetailRatio] = ratio;
  // This test also guards the division below. With level 40 the amount is 32, a shorter side of
  // 480 makes it 15, and factor 5 keeps 15, which is stored as 384.
  if (level <= 0) return false;
  std::int64_t amount = 1280 / level;
  std::int64_t threshold;
  // A ratio of 0 cannot be divided by. The zero amount set here is still raised to the minimum of
  // 5 by the later clamp.
  if (ratio < 1) {
    threshold = 255;
    amount = 0;
  } else {
    threshold = 100 / ratio;
  }
  amount = (amount * std::min(width, height)) >> 10;
  threshold = presets.sharpen_threshold_factor * threshold / 5;
  amount = presets.sharpen_amount_factor * amount / 5;
  amount = std::clamp<std::int64_t>(amount, 5, 20);
  threshold = std::min<std::int64_t>(threshold, 20);
  curves.sharpen_amount = static_cast<std::int32_t>(amount * 256 / 10);
  curves.sharpen_threshold = static_cast<std::int32_t>(threshold);
  return true;
}

}  // namespace

CurveBuildResult BuildCurveTables(std::int32_t width, std::int32_t height, std::int32_t* results,
                                  PexCurveTables& curves, const PexModeRecord& mode, PexPresets& presets) {
  AdjustGamma(results, presets);
  if (!AllocateTables(curves)) return CurveBuildResult::kOutOfMemory;
  BuildBaseCurves(results, curves, mode, presets);
  BuildMemoryColourCurves(results, curves, mode);
  SetSaturationAmount(results, curves, presets);
  if (!SetSharpening(width, height, results, curves, presets)) {
    ReleaseCurveTables(curves);
    return CurveBuildResult::kNoDetail;
  }
  return CurveBuildResult::kBuilt;
}

}  // namespace replaycore::photo
