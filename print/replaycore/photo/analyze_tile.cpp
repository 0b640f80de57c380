// The analysis step: sampling each tile of a photograph and evaluating it
// after the last one.
#include "group_context.h"
#include "pex_engine.h"
#include "pipeline.h"
#include "pixel_layouts.h"
#include "row_collectors.h"

namespace replaycore::photo {
namespace {

// A tile whose rows could not hold its pixels is refused before any is read.
bool TileIsSound(const PexImageInfo& tile) {
  if (tile.width <= 0 || tile.height <= 0) return false;
  std::int64_t row_bytes = static_cast<std::int64_t>(tile.width) * OffsetsOfLayout(LayoutOf(tile)).bytes_per_pixel;
  return tile.bytes_per_line >= row_bytes;
}

int SampleTile(PexGroupContext& group, int x, int y, const PexImageInfo& tile, const std::uint8_t* pixels) {
  const std::int32_t step = group.grid.step;
  std::int32_t columns = tile.width < step ? 1 : tile.width / step;
  std::int32_t rows = tile.height < step ? 1 : tile.height / step;
  ScopedBlock row_buffer;
  if (!row_buffer.Obtain(static_cast<std::size_t>(columns), false)) return kPexOutOfMemory;

  ChannelOffsets offsets = OffsetsOfLayout(LayoutOf(tile));
  TileSums sums;
  StartTileSums(sums, group.luminance);
  CollectorContext context{group.statistics, &group.mode, &sums, &group.grid,
                           static_cast<std::uint8_t*>(row_buffer.data())};
  TileRow row{};
  row.samples = columns;
  row.pixel_step = step * offsets.bytes_per_pixel;
  row.offsets = offsets;
  row.grid_column = x / step;
  bool bottom_up = IsBottomUp(tile);
  for (std::int32_t r = 0; r < rows; ++r) {
    // The image's top row comes first; bottom-up tiles store it last.
    std::int64_t image_row = static_cast<std::int64_t>(r) * step;
    std::int64_t memory_row = bottom_up ? tile.height - 1 - image_row : image_row;
    row.pixels = pixels + memory_row * tile.bytes_per_line;
    row.grid_row = static_cast<std::int64_t>(y / step) + r;
    group.collector(row, context);
  }
  AddTileSums(sums, *group.statistics);
  return kPexOk;
}

}  // namespace

int PexAnalyzeTile(PexGroupContext* group, int x, int y, const PexImageInfo* tile, const void* pixels, int last) {
  if (!group) return kPexMissingObject;
  // The grid and the collectors come from the set-up.
  if (!group->setup_done) return kPexNotSetUp;
  if (last != 0 && last != 1) return kPexOutOfRange;
  if (group->state == kGroupAnalysed || group->state == kGroupReady) return kPexWrongState;
  bool has_tile = tile && pixels;
  if (has_tile && !TileIsSound(*tile)) return kPexOutOfRange;

  if (group->state == kGroupNew) {
    group->statistics = CreateStatistics();
    if (!group->statistics) return kPexOutOfMemory;
    group->state = kGroupCollecting;
  }
  if (has_tile) {
    if (int code = SampleTile(*group, x, y, *tile, static_cast<const std::uint8_t*>(pixels))) return code;
  }
  if (last == 0) return kPexOk;

  EvaluationContext context{group->statistics, group->analysis, &group->mode, &group->presets, &group->grid};
  bool declined = group->evaluate(context) != 0;
  DestroyStatistics(group->statistics);
  group->state = kGroupAnalysed;
  if (declined) {
    group->correction_on = 0;
    return kPexDeclined;
  }
  // The group is set up (the analysis needs it): build its pipeline.
  if (int code = BuildPipeline(*group, &group->pipeline, &group->tile_source)) return code;
  group->state = kGroupReady;
  return kPexOk;
}

}  // namespace replaycore::photo
