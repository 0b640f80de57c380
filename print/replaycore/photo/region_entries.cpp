// The correction requests: map a rectangle, put source tiles, get corrected
// pixels and release a region. Each needs a ready group.
#include <algorithm>

#include "group_context.h"
#include "pex_engine.h"
#include "pipeline.h"
#include "pixel_layouts.h"
#include "tile_source.h"

namespace replaycore::photo {
namespace {

int ReadyCheck(const PexGroupContext& group) {
  if (!group.setup_done) return kPexNotSetUp;
  if (group.state != kGroupReady || !group.pipeline) return kPexNotReady;
  return kPexOk;
}

// True when rows of `width` pixels of `bytes_per_pixel` bytes, with the
// layout's channel offsets, fit in `bytes_per_line`.
bool RowsFit(std::int32_t width, std::int32_t bytes_per_pixel, std::int32_t layout, std::int32_t bytes_per_line) {
  if (bytes_per_pixel <= 0) return false;
  const ChannelOffsets offsets = OffsetsOfLayout(layout);
  const std::int64_t last = std::max({offsets.red, offsets.green, offsets.blue});
  const std::int64_t needed = static_cast<std::int64_t>(width - 1) * bytes_per_pixel + std::max<std::int64_t>(last + 1, bytes_per_pixel);
  return bytes_per_line >= needed;
}

}  // namespace

int PexMapRect(PexGroupContext* group, int direction, std::int32_t* x0, std::int32_t* y0, std::int32_t* x1,
               std::int32_t* y1) {
  if (!group) return kPexMissingObject;
  if (direction != 0 && direction != 1) return kPexOutOfRange;
  if (!x0 || !y0 || !x1 || !y1) return kPexMissingPointer;
  if (int code = ReadyCheck(*group)) return code;
  if (direction == 0) return MapOutputToSource(*group->pipeline, x0, y0, x1, y1);
  return MapSourceToOutput(*group->pipeline, x0, y0, x1, y1);
}

int PexPutSource(PexGroupContext* group, int x, int y, const PexImageInfo* tile, const void* pixels) {
  if (!group) return kPexMissingObject;
  if (!tile || !pixels) return kPexMissingPointer;
  if (int code = ReadyCheck(*group)) return code;
  // A tile whose rows cannot hold its pixels is refused before any is read.
  if (tile->width <= 0 || tile->height <= 0) return kPexOutOfRange;
  const DescribedImage& source = group->source;
  if (!RowsFit(tile->width, source.bytes_per_pixel, LayoutOf(source.info), tile->bytes_per_line))
    return kPexOutOfRange;
  return AddTile(group->tile_source, x, y, *tile, pixels);
}

int PexGetCorrected(PexGroupContext* group, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                    const PexImageInfo* destination, void* pixels, int x, int y) {
  if (!group) return kPexMissingObject;
  if (!destination || !pixels) return kPexMissingPointer;
  if (int code = ReadyCheck(*group)) return code;
  // Only a region wholly inside the image is corrected; nothing is written
  // for any other.
  const PexPipeline& pipeline = *group->pipeline;
  const std::int64_t width = destination->width, height = destination->height;
  if (width <= 0 || height <= 0 || x < 0 || y < 0) return kPexOutOfRange;
  if (x + width > std::min(pipeline.out_width, pipeline.in_width)) return kPexOutOfRange;
  if (y + height > std::min(pipeline.out_height, pipeline.in_height)) return kPexOutOfRange;
  if (!RowsFit(destination->width, pipeline.in_bytes_per_pixel, pipeline.in_format & kLayoutMask,
               destination->bytes_per_line))
    return kPexOutOfRange;
  return RunPipeline(*group->pipeline, *destination, pixels, x, y);
}

int PexReleaseRegion(PexGroupContext* group, int x0, int y0, int x1, int y1) {
  if (!group) return kPexMissingObject;
  if (int code = ReadyCheck(*group)) return code;
  return ReleaseTiles(group->tile_source, x0, y0, x1, y1);
}

}  // namespace replaycore::photo
