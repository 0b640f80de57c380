/*
 * Builds and runs the chain of stages that corrects a photograph, working by demand from the
 * output end. BuildPipeline computes the correction tables, picks the stages and links each one to
 * its upstream, with the tile source at the far end. RunPipeline then lets a driver ask the first
 * stage for one line after another, and each line is written into the caller's rows. The map
 * functions carry rectangles between output and source coordinates through the same chain. The
 * head, the stages and the group's curve tables live and die together, released by ReleasePipeline
 * or by a failed build.
 */
#include "pipeline.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "channel_order.h"
#include "curve_builder.h"
#include "group_context.h"
#include "pixel_layouts.h"

namespace replaycore::photo {
namespace {

// The first row of the region in memory and the step to the next one.
std::uint8_t* FirstRow(const PexImageInfo& region, std::uint8_t* pixels, std::int64_t& step) {
  // Bottom-up images hold their top row last in memory. With 3 rows of 12 bytes the walk starts at
  // byte 24 and steps by -12.
  step = region.bytes_per_line;
  if (!IsBottomUp(region)) return pixels;
  step = -step;
  return pixels + static_cast<std::int64_t>(region.height - 1) * region.bytes_per_line;
}

// Without enlargement: line bytes to the channel offsets of the input layout;
// other bytes of a pixel stay as they were.
void ScatterDriver(PexPipeline& pipeline, const PexImageInfo& region, std::uint8_t* pixels, std::int32_t x,
                   std::int32_t y) {
  std::int64_t step = 0;
  std::uint8_t* row = FirstRow(region, pixels, step);
  ChannelOffsets layout = OffsetsOfLayout(pipeline.in_format & kLayoutMask);
  // The layout table assumes a fixed pixel size, but the image's own size must set the stride:
  // layout 2 implies 3 bytes, and an image may be described with 4.
  layout.bytes_per_pixel = pipeline.in_bytes_per_pixel;
  const ShuffleWay way = FastestShuffleWay();
  // Both corners are inclusive: a region 100 wide at x = 20 asks for columns 20 to 119.
  pipeline.ops.begin_region(pipeline.first, x, y, x + region.width - 1, y + region.height - 1);
  for (std::int32_t r = 0; r < region.height; ++r, row += step) {
    std::uint8_t* line = nullptr;
    (r == 0 ? pipeline.ops.first_line : pipeline.ops.next_line)(pipeline.first, &line, nullptr);
    ScatterChannels(way, line, layout, region.width, row);
  }
}

// With enlargement: the lines come in the destination layout already.
void CopyDriver(PexPipeline& pipeline, const PexImageInfo& region, std::uint8_t* pixels, std::int32_t x,
                std::int32_t y) {
  std::int64_t step = 0;
  std::uint8_t* row = FirstRow(region, pixels, step);
  // Whole pixels are copied, so unlike in ScatterDriver any byte beyond the three channels is
  // overwritten too.
  const std::size_t bytes = static_cast<std::size_t>(region.width) * pipeline.in_bytes_per_pixel;
  pipeline.ops.begin_region(pipeline.first, x, y, x + region.width - 1, y + region.height - 1);
  for (std::int32_t r = 0; r < region.height; ++r, row += step) {
    std::uint8_t* line = nullptr;
    (r == 0 ? pipeline.ops.first_line : pipeline.ops.next_line)(pipeline.first, &line, nullptr);
    std::memcpy(row, line, bytes);
  }
}

struct ChainLink {
  StageSetup setup;
  std::int32_t window;  // the lines it needs at once: its upstream keeps as many
};

// The stages from the output to the tile source.
int ChooseStages(const PexGroupContext& group, ChainLink* chain) {
  // Links run from the output backwards, so pixels flow from the source through noise, then tone,
  // then the effect. At most one of upscale, sharpen, glow and texture is taken, which limits the
  // chain to four links.
  int count = 0;
  const bool correct = group.correction_on != 0;
  // Enlargement takes the place of the effects and is chosen even with correction off.
  if (group.scale > 1) {
    chain[count++] = {SetupUpscaleStage, 4};
  } else if (correct) {
    if (group.mode.sharpen_flag == 1) {
      chain[count++] = {SetupSharpenStage, 5};
    } else if (group.effect_selector == 1) {
      chain[count++] = {SetupGlowStage, 9};
    } else if ((group.effect_selector == 2 || group.effect_selector == 3) &&
               group.engine->params.effect_selector == group.effect_selector) {
      // The patterns are those the engine loaded for its own effect.
      chain[count++] = {SetupTextureStage, 1};
    }
  }
  if (correct && group.mode.scene_mode != -1) chain[count++] = {SetupToneStage, 1};
  if (correct && group.mode.noise_flag) chain[count++] = {SetupNoiseStage, 9};
  // Always the last link, which is why BuildPipeline can hand out its final stage as the tile
  // source. The window is 0 because nothing lies upstream.
  chain[count++] = {SetupTileSource, 0};
  return count;
}

void FreeHead(PexPipeline* head) {
  // The handle is stored inside the block being freed, so it is copied out first.
  HGLOBAL self = head->self;
  ReleaseLocked(self);
}

// Ratio in 16.16 fixed point: 3000 out of 1000 gives 196608, that is 3.0. An empty input counts as
// 1:1 instead of dividing by zero.
std::int64_t Ratio(std::int32_t out, std::int32_t in) {
  return in == 0 ? 65536 : (static_cast<std::int64_t>(out) * 65536) / in;
}

// A coordinate scaled past the 32-bit range is held at its end.
std::int32_t Held32(__int128 value) {
  return static_cast<std::int32_t>(std::clamp<__int128>(value, std::numeric_limits<std::int32_t>::min(),
                                                        std::numeric_limits<std::int32_t>::max()));
}

// Undoes the scaling: with ratio 196608, output 300 becomes input 100. A zero ratio leaves the
// value as it is.
std::int32_t ToInput(std::int32_t value, std::int64_t ratio) {
  return ratio == 0 ? value : Held32(static_cast<__int128>(value) * 65536 / ratio);
}

// The shift rounds down: 1000 out of 3000 gives ratio 21845, and input 300 becomes 99.
std::int32_t ToOutput(std::int32_t value, std::int64_t ratio) {
  return Held32((static_cast<__int128>(value) * ratio) >> 16);
}

}  // namespace

int BuildPipeline(PexGroupContext& group, PexPipeline** pipeline, PexStage** tile_source) {
  *pipeline = nullptr;
  *tile_source = nullptr;
  LockedBlock block;
  // The failure path below tests head->first, so the record has to start zeroed.
  if (!ObtainLocked(sizeof(PexPipeline), true, block)) return kPexOutOfMemory;
  auto* head = static_cast<PexPipeline*>(block.data);
  head->self = block.handle;
  head->group = &group;

  // Runs before ChooseStages because the builder is handed group.mode, from which sharpen, tone
  // and noise are chosen.
  if (group.correction_on) {
    CurveBuildResult built = BuildCurveTables(group.source_width, group.source_height, group.analysis, group.curves,
                                              group.mode, group.presets);
    if (built != CurveBuildResult::kBuilt) {
      FreeHead(head);
      return built == CurveBuildResult::kOutOfMemory ? kPexOutOfMemory : kPexDeclined;
    }
  }

  const DescribedImage& input = group.scale > 1 ? group.enlarged : group.source;
  head->driver = group.scale > 1 ? CopyDriver : ScatterDriver;
  head->in_width = input.info.width;
  head->in_height = input.info.height;
  head->in_bytes_per_pixel = input.bytes_per_pixel;
  head->in_format = input.info.format;
  head->out_width = group.output.info.width;
  head->out_height = group.output.info.height;
  head->out_bytes_per_pixel = group.output.bytes_per_pixel;
  head->out_format = group.output.info.format;

  ChainLink chain[5];
  const int count = ChooseStages(group, chain);
  // Each stage writes its operations where its consumer looks for them: the first into the head,
  // later ones into the previous stage's up slots.
  StageOps* slots = &head->ops;
  PexStage* consumer = nullptr;
  // The drivers use one line at a time. After that each stage must keep as many lines as its
  // consumer's window: for sharpen, tone, noise and source the values are 1, 5, 1 and 9.
  std::int32_t lines_kept = 1;
  for (int i = 0; i < count; ++i) {
    PexStage* stage = nullptr;
    int code = chain[i].setup(group, &stage, slots, lines_kept);
    if (code != kPexOk) {
      // Destroying the first stage takes the linked upstream ones with it. The failed stage left
      // nothing allocated and was never linked.
      if (head->first) head->ops.destroy(head->first);
      ReleaseCurveTables(group.curves);
      FreeHead(head);
      return code;
    }
    if (consumer) consumer->upstream = stage;
    else head->first = stage;
    consumer = stage;
    slots = &stage->up;
    lines_kept = chain[i].window;
  }
  *tile_source = consumer;
  *pipeline = head;
  return kPexOk;
}

// The rectangle is taken as given; PexGetCorrected checks it against the image size and row length
// beforehand.
int RunPipeline(PexPipeline& pipeline, const PexImageInfo& region, void* pixels, std::int32_t x, std::int32_t y) {
  pipeline.driver(pipeline, region, static_cast<std::uint8_t*>(pixels), x, y);
  return 0;
}

// The head goes last, since both the stages and the group's curve tables are reached through it.
int ReleasePipeline(PexPipeline* pipeline) {
  int result = pipeline->first ? pipeline->ops.destroy(pipeline->first) : 0;
  ReleaseCurveTables(pipeline->group->curves);
  FreeHead(pipeline);
  return result;
}

int MapOutputToSource(PexPipeline& pipeline, std::int32_t* x0, std::int32_t* y0, std::int32_t* x1,
                      std::int32_t* y1) {
  const std::int64_t rx = Ratio(pipeline.out_width, pipeline.in_width);
  const std::int64_t ry = Ratio(pipeline.out_height, pipeline.in_height);
  // Stages work in input coordinates, so the output rectangle is scaled first and then mapped
  // through the chain.
  std::int32_t r[4] = {ToInput(*x0, rx), ToInput(*y0, ry), ToInput(*x1, rx), ToInput(*y1, ry)};
  pipeline.ops.map_to_source(pipeline.first, &r[0], &r[1], &r[2], &r[3]);
  *x0 = r[0];
  *y0 = r[1];
  *x1 = r[2];
  *y1 = r[3];
  return 0;
}

int MapSourceToOutput(PexPipeline& pipeline, std::int32_t* x0, std::int32_t* y0, std::int32_t* x1,
                      std::int32_t* y1) {
  std::int32_t r[4] = {*x0, *y0, *x1, *y1};
  // The reverse order of MapOutputToSource: stages first, scaling after. Working on a copy leaves
  // the caller's rectangle untouched on failure.
  if (pipeline.ops.map_from_source(pipeline.first, &r[0], &r[1], &r[2], &r[3]) != 0) return -1;
  const std::int64_t rx = Ratio(pipeline.out_width, pipeline.in_width);
  const std::int64_t ry = Ratio(pipeline.out_height, pipeline.in_height);
  *x0 = ToOutput(r[0], rx);
  *y0 = ToOutput(r[1], ry);
  *x1 = ToOutput(r[2], rx);
  *y1 = ToOutput(r[3], ry);
  return 0;
}

}  // namespace replaycore::photo
