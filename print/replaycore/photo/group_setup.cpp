// The group set-up: geometry, enlargement, margins and the sampling grid.
#include <algorithm>
#include <limits>

#include "group_context.h"
#include "pex_engine.h"
#include "pixel_layouts.h"
#include "resolution_factor.h"

namespace replaycore::photo {
namespace {

bool HasArea(const PexImageInfo& info) { return info.width > 0 && info.height > 0; }

// A pixel of 3 or 4 bytes (bits / 8) that holds the layout's three channels.
bool PixelFits(const PexImageInfo& info) {
  const std::int32_t bytes = info.bits_per_pixel / 8;
  const ChannelOffsets offsets = OffsetsOfLayout(LayoutOf(info));
  // The highest channel offset decides: offsets 0 to 2 fit a 3-byte pixel, while a channel at
  // offset 3 needs 4 bytes.
  const int last = std::max({offsets.red, offsets.green, offsets.blue});
  return bytes >= 3 && bytes <= 4 && last < bytes;
}

// The first failing check decides the code returned. A group can be set up once; setup_done is
// written only at the end of a successful call, so a refused set-up may be tried again.
int CheckSetupArguments(const PexGroupContext& group, const PexImageInfo& source, const PexImageInfo& destination,
                        std::int32_t resolution, int must_be_one) {
  if (group.setup_done) return kPexWrongState;
  if (int code = CheckResolution(resolution)) return code;
  if (int code = CheckMustBeOne(must_be_one)) return code;
  if (int code = CheckLayoutPair(source, destination)) return code;
  // Sizes and pixels are checked before anything is computed from them: an
  // empty destination would divide by zero in the resolution factor, and the
  // stages address pixels by the bytes the bit count gives.
  if (!HasArea(source) || !HasArea(destination)) return kPexOutOfRange;
  if (!PixelFits(source) || !PixelFits(destination)) return kPexOutOfRange;
  return kPexOk;
}

// The enlarged image an enlarging set-up hands back must be one the caller
// can hold: its size, and the resolution written back, in 32 bits.
bool EnlargementFits(const Enlargement& enlargement, const PexImageInfo& source) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  if (enlargement.effective_resolution < 0 || enlargement.effective_resolution > kMax) return false;
  const std::int64_t factor = enlargement.factor;
  // Multiplied in 64 bits, so the test itself cannot overflow: a width of 1,000,000,001 at factor
  // 3 gives 3,000,000,001 and is refused.
  return (std::int64_t{source.width} - 1) * factor + 1 <= kMax && (std::int64_t{source.height} - 1) * factor + 1 <= kMax;
}

// Enlargement takes precedence over sharpening, and sharpening over effect selector 1; noise
// reduction then adds its own 4 on each side. Enlargement with noise reduction gives 5 and 6,
// sharpening with it 6 and 6. The scale and the mode flags must be final before this runs.
void SetMargins(PexGroupContext& group) {
  std::int32_t near_side = 0;  // left and top
  std::int32_t far_side = 0;   // right and bottom
  if (group.scale != 1) {
    near_side = 1;
    far_side = 2;
  } else if (group.correction_on) {
    if (group.mode.sharpen_flag == 1) near_side = far_side = 2;
    else if (group.effect_selector == 1) near_side = far_side = 4;
  }
  if (group.correction_on && group.mode.noise_flag) {
    near_side += 4;
    far_side += 4;
  }
  group.margin_left = group.margin_top = near_side;
  group.margin_right = group.margin_bottom = far_side;
}

std::int32_t BytesPerPixel(const PexImageInfo& info) { return info.bits_per_pixel / 8; }

}  // namespace

// Settles the effective mode, fills in the three image descriptions, then derives margins, grid
// and collectors from them. Each refusal comes before the first write to the group, so an error
// leaves the group as it was.
int PexSetupGroup(PexGroupContext* group, int mode, const PexImageInfo* source, PexImageInfo* destination,
                  std::int32_t* resolution, int must_be_one, std::int32_t* left, std::int32_t* top,
                  std::int32_t* right, std::int32_t* bottom, std::int32_t* scale, int statistics_selector,
                  int preview) {
  if (!group) return kPexMissingObject;
  if (mode < 0 || mode > 2 || (statistics_selector != 0 && statistics_selector != 1) || (preview != 0 && preview != 1))
    return kPexOutOfRange;
  if (!source || !destination || !resolution || !left || !top || !right || !bottom || !scale)
    return kPexMissingPointer;
  if (int code = CheckSetupArguments(*group, *source, *destination, *resolution, must_be_one)) return code;

  PexImageInfo enlarged{};
  // Computed even if the mode falls back to 0 below, because its factor is recorded in either
  // case.
  Enlargement enlargement = ComputeEnlargement(*resolution, *source, *destination, enlarged);
  int effective_mode = mode;
  bool effect_stage = group->effect_selector >= 1 && group->effect_selector <= 3;
  // Mode 0 keeps the source size. A preview, effect selectors 1 to 3 or an engine that forbids
  // enlargement force it, whatever the caller asked for.
  if (!group->engine->enlargement_allowed || preview != 0 || effect_stage) effective_mode = 0;

  PexImageInfo output{};
  if (effective_mode == 0) {
    if (!group->correction_on) return kPexNothingToDo;
    // Only the size is taken from the source; the destination keeps its own layout and bit count.
    destination->width = source->width;
    destination->height = source->height;
    output = *destination;
    enlarged = *destination;
    group->enlargement_active = 0;
    group->scale = 1;
  } else {
    // Factor 1 still leaves work when the correction is on.
    if (enlargement.factor == 1 && !group->correction_on) return kPexNothingToDo;
    if (!EnlargementFits(enlargement, *source)) return kPexOutOfRange;
    group->scale = enlargement.factor;
    if (effective_mode == 1) {
      // Mode 1 hands the computed image back to the caller as the destination.
      output = enlarged;
      *destination = enlarged;
      group->enlargement_active = enlargement.factor != 1;
    } else {
      // Mode 2 keeps the caller's destination as output and counts as enlarging even at factor 1.
      output = *destination;
      group->enlargement_active = 1;
    }
    *resolution = static_cast<std::int32_t>(enlargement.effective_resolution);
  }
  // May differ from scale, which is 1 in mode 0 whatever this factor is.
  group->resolution_factor = enlargement.factor;
  group->preview = preview;
  group->source.info = *source;
  group->output.info = output;
  group->enlarged.info = enlarged;

  if (preview) {
    // The flags are cleared before SetMargins, so a preview gets a margin of 4 for effect selector
    // 1 and none otherwise.
    if (group->effect_selector == 0) group->effect_selector = -1;
    group->mode.sharpen_flag = 0;
    group->mode.noise_flag = 0;
  } else if (effect_stage) {
    group->mode.noise_flag = 0;
  }
  SetMargins(*group);
  *left = group->margin_left;
  *top = group->margin_top;
  *right = group->margin_right;
  *bottom = group->margin_bottom;

  group->source.bytes_per_pixel = BytesPerPixel(group->source.info);
  group->output.bytes_per_pixel = BytesPerPixel(group->output.info);
  group->enlarged.bytes_per_pixel = BytesPerPixel(group->enlarged.info);
  // Changes the group's copy only: three bytes per pixel without row padding, so 300 for a width
  // of 100, even when bytes_per_pixel is 4.
  group->source.info.bytes_per_line = static_cast<std::int32_t>(3LL * source->width);

  group->source_width = source->width;
  group->source_height = source->height;
  group->grid = BuildSamplingGrid(source->width, source->height);
  group->luminance = *group->engine->luminance;
  // Collector and evaluation are switched together, so that the tiles are gathered and judged by
  // the same method.
  if (statistics_selector == 1) {
    group->collector = JoinedCollector;
    group->evaluate = JoinedEvaluation;
  } else {
    group->collector = MosaicCollector;
    group->evaluate = MosaicEvaluation;
  }
  // The analysis needs the set-up, so the pipeline is built after the last
  // tile, never here.

  group->setup_done = 1;
  // Taken from the source, not the destination, whose channel order may differ.
  ChannelOffsets offsets = OffsetsOfLayout(LayoutOf(*source));
  group->red_offset = offsets.red;
  group->green_offset = offsets.green;
  group->blue_offset = offsets.blue;
  *scale = group->scale;
  return kPexOk;
}

}  // namespace replaycore::photo
