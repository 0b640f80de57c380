// The group context: one per photograph, zero-filled and locked for its
// whole life.
#pragma once

#include <cstdint>

#include "analysis_results.h"
#include "analysis_statistics.h"
#include "curve_tables.h"
#include "engine_record.h"
#include "evaluations.h"
#include "pex_records.h"
#include "row_collectors.h"
#include "sampling_grid.h"

namespace replaycore::photo {

struct PexPipeline;
struct PexStage;

enum GroupState : std::int32_t { kGroupNew = 0, kGroupCollecting = 1, kGroupAnalysed = 2, kGroupReady = 3 };

// An image description followed by its bytes per pixel.
struct DescribedImage {
  PexImageInfo info;
  std::int32_t bytes_per_pixel;
};

struct PexGroupContext {
  HGLOBAL self;
  PexEngine* engine;
  PexPipeline* pipeline;  // none before the group is ready
  PexStage* tile_source;
  std::int32_t setup_done;
  std::int32_t enlargement_active;
  std::int32_t correction_on;  // cleared when the analysis declines
  std::int32_t state;
  DescribedImage source;
  DescribedImage output;
  DescribedImage enlarged;
  std::int32_t margin_left;  // the pipeline's margins (left = top, right = bottom)
  std::int32_t margin_top;
  std::int32_t margin_right;
  std::int32_t margin_bottom;
  std::int32_t scale;              // enlargement factor s, 1 without enlargement
  std::int32_t resolution_factor;  // the factor the output resolution calls for
  std::int32_t red_offset;         // in the source layout
  std::int32_t green_offset;
  std::int32_t blue_offset;
  PexModeRecord mode;
  PexPresets presets;
  PexCurveTables curves;
  std::int32_t analysis[kAnalysisCount];
  PexStatistics* statistics;  // only while collecting
  PexSamplingGrid grid;
  LuminanceTables luminance;
  std::int32_t source_width;
  std::int32_t source_height;
  std::int32_t version;
  std::int32_t effect_selector;  // the set-up may change it
  std::int32_t effect_level;
  std::int32_t preview;
  RowCollector collector;
  Evaluation evaluate;
};

}  // namespace replaycore::photo
