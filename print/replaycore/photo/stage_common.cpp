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

int GrowToSource(PexStage* stage, std::int32_t near, std::int32_t far, std::int32_t width, std::int32_t height,
                 std::int32_t* x0, std::int32_t* y0, std::int32_t* x1, std::int32_t* y1) {
  *x0 = std::max(*x0 - near, 0);
  *y0 = std::max(*y0 - near, 0);
  *x1 = std::min(*x1 + far, width - 1);
  *y1 = std::min(*y1 + far, height - 1);
  if (stage->upstream) return stage->up.map_to_source(stage->upstream, x0, y0, x1, y1);
  return 0;
}

int ShrinkFromSource(PexStage* stage, std::int32_t near, std::int32_t far, std::int32_t width, std::int32_t height,
                     std::int32_t* x0, std::int32_t* y0, std::int32_t* x1, std::int32_t* y1) {
  if (stage->upstream && stage->up.map_from_source(stage->upstream, x0, y0, x1, y1) != 0) return -1;
  const PexGroupContext& group = *stage->group;
  if (*x0 < -group.margin_left || *y0 < -group.margin_top) return -1;
  if (*x1 > width - 1 + group.margin_right || *y1 > height - 1 + group.margin_bottom) return -1;
  std::int32_t a = *x0 + near, b = *y0 + near, c = *x1 - far, d = *y1 - far;
  if (a > c || b > d) return -1;
  *x0 = a;
  *y0 = b;
  *x1 = c;
  *y1 = d;
  return 0;
}

}  // namespace replaycore::photo
