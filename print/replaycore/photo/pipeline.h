// The correction pipeline: the chain of stages a ready group corrects its
// photograph with, and the head that writes their lines into the caller's
// destination pixels.
#pragma once

#include <cstdint>

#include "pex_records.h"
#include "pipeline_stage.h"

namespace replaycore::photo {

struct PexPipeline;
using BandDriver = void (*)(PexPipeline& pipeline, const PexImageInfo& region, std::uint8_t* pixels, std::int32_t x,
                            std::int32_t y);

struct PexPipeline {
  HGLOBAL self;
  PexGroupContext* group;
  PexStage* first;  // the stage nearest the output
  std::int32_t out_width, out_height, out_bytes_per_pixel, out_format;
  std::int32_t in_width, in_height, in_bytes_per_pixel, in_format;
  BandDriver driver;
  StageOps ops;  // the first stage's
};

// Chains the stages the group's settings call for (running the curve
// builder first when correction is on): 0, 7 out of memory or 20 when the
// statistics are too weak to correct by; on failure nothing is kept.
int BuildPipeline(PexGroupContext& group, PexPipeline** pipeline, PexStage** tile_source);
// Corrects the region's width x height rectangle at (x, y) of the output
// into `pixels`, laid out as `region` says. The rectangle lies in the image.
int RunPipeline(PexPipeline& pipeline, const PexImageInfo& region, void* pixels, std::int32_t x, std::int32_t y);
// Destroys the stages, the group's correction tables and the head.
int ReleasePipeline(PexPipeline* pipeline);

// Output rectangle to the source rectangle it needs (0), and source
// rectangle to the output rectangle it determines (0, or -1 with the
// rectangle unchanged).
int MapOutputToSource(PexPipeline& pipeline, std::int32_t* x0, std::int32_t* y0, std::int32_t* x1, std::int32_t* y1);
int MapSourceToOutput(PexPipeline& pipeline, std::int32_t* x0, std::int32_t* y0, std::int32_t* x1, std::int32_t* y1);

}  // namespace replaycore::photo
