// What every stage shares: its record's allocation and release, and the
// mapping of rectangles through its margins.
#include <algorithm>

#include "group_context.h"
#include "pipeline_stage.h"

namespace replaycore::photo {

PexStage* NewStageRecord(PexGroupContext& group, std::size_t bytes, StageKind kind, std::int32_t window,
                         std::int32_t lines_kept) {
  LockedBlock block;
  if (!ObtainLocked(bytes, true, block)) return nullptr;
  auto* stage = static_cast<PexStage*>(block.data);
  stage->self = block.handle;
  stage->kind = kind;
  stage->group = &group;
  stage->window = window;
  stage->lines_kept = lines_kept;
  return stage;
}

int FreeStageRecord(PexStage* stage) {
  int result = 0;
  if (stage->upstream) result = stage->up.destroy(stage->upstream);
  HGLOBAL self = stage->self;
  ReleaseLocked(self);
  return result;
}

// Rectangles arrive from the engine's callers unchecked: the margins are
// applied in 64 bits, and every value written back lies inside the image or
// was refused.
int GrowToSource(PexStage* stage, std::int32_t near, std::int32_t far, std::int32_t width, std::int32_t height,
                 std::int32_t* x0, std::int32_t* y0, std::int32_t* x1, std::int32_t* y1) {
  *x0 = static_cast<std::int32_t>(std::max<std::int64_t>(std::int64_t{*x0} - near, 0));
  *y0 = static_cast<std::int32_t>(std::max<std::int64_t>(std::int64_t{*y0} - near, 0));
  *x1 = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{*x1} + far, std::int64_t{width} - 1));
  *y1 = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{*y1} + far, std::int64_t{height} - 1));
  if (stage->upstream) return stage->up.map_to_source(stage->upstream, x0, y0, x1, y1);
  return 0;
}

int ShrinkFromSource(PexStage* stage, std::int32_t near, std::int32_t far, std::int32_t width, std::int32_t height,
                     std::int32_t* x0, std::int32_t* y0, std::int32_t* x1, std::int32_t* y1) {
  if (stage->upstream && stage->up.map_from_source(stage->upstream, x0, y0, x1, y1) != 0) return -1;
  const PexGroupContext& group = *stage->group;
  if (std::int64_t{*x0} < -std::int64_t{group.margin_left} || std::int64_t{*y0} < -std::int64_t{group.margin_top})
    return -1;
  if (std::int64_t{*x1} > std::int64_t{width} - 1 + group.margin_right ||
      std::int64_t{*y1} > std::int64_t{height} - 1 + group.margin_bottom)
    return -1;
  const std::int64_t a = std::int64_t{*x0} + near, b = std::int64_t{*y0} + near;
  const std::int64_t c = std::int64_t{*x1} - far, d = std::int64_t{*y1} - far;
  if (a > c || b > d) return -1;
  // Non-empty after the checks above: every edge lies within the image's
  // range widened by the margins.
  *x0 = static_cast<std::int32_t>(a);
  *y0 = static_cast<std::int32_t>(b);
  *x1 = static_cast<std::int32_t>(c);
  *y1 = static_cast<std::int32_t>(d);
  return 0;
}

}  // namespace replaycore::photo
