// The upscaling stage: int lines at the source resolution in, enlarged lines
// in the destination's pixel layout out, one block row of s lines at a time.
#include <algorithm>

#include "group_context.h"
#include "pipeline_stage.h"
#include "pixel_layouts.h"
#include "stage_kernels.h"
#include "weight_tables.h"

namespace replaycore::photo {
namespace {

constexpr std::int32_t kBufferSlack = 20;  // pixels after every output line

struct UpscaleStage {
  PexStage head;
  UpscaleLayout layout;
  // These point at lines owned by the upstream stage and are not copies. All four are read
  // together, so upstream has to keep its last four lines intact.
  const std::int32_t* rows[4];
  LockedBlock buffers[4];
  LockedBlock scratch;  // of the fast kernel
  std::int32_t width, height;  // the source image
  std::int32_t out_width, out_height;
  // The q fields are the requested output region in source pixels. The fields phase0 and
  // first_byte say where inside the first block that region starts.
  std::int32_t phase0, first_byte, qx0, qy0, qx1, qy1;
  std::int32_t upstream_lines, output_lines;
  std::int32_t offsets[4];
};

// Setup also calls this on a partly built record, and below scale 4 the last buffers are never
// obtained, so entries without memory pass through here too.
int Destroy(PexStage* stage) {
  auto& upscale = *reinterpret_cast<UpscaleStage*>(stage);
  for (LockedBlock& buffer : upscale.buffers) ReleaseLocked(buffer);
  ReleaseLocked(upscale.scratch);
  return FreeStageRecord(stage);
}

// Turns the output region into source blocks. At scale 3, x0 = 7 gives block 2 with one pixel to
// skip, and y0 = 8 gives block row 2 at phase 2. Upstream is asked for one more row and column
// before the blocks and for extra ones after them, clipped to the image, because the taps reach
// beyond the blocks.
int BeginRegion(PexStage* stage, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  auto& upscale = *reinterpret_cast<UpscaleStage*>(stage);
  const std::int32_t s = upscale.layout.scale;
  upscale.qx0 = x0 / s;
  upscale.qy0 = y0 / s;
  upscale.qx1 = x1 / s;
  upscale.qy1 = y1 / s;
  upscale.phase0 = y0 % s;
  upscale.first_byte = (x0 % s) * upscale.layout.bytes_per_pixel;
  return stage->up.begin_region(stage->upstream, std::max(upscale.qx0 - 1, 0), std::max(upscale.qy0 - 1, 0),
                                std::min(upscale.qx1 + 3, upscale.width - 1),
                                std::min(upscale.qy1 + 2, upscale.height - 1));
}

// Asks upstream for the int form only. The first pull of a region must use first_line, which
// restarts upstream at the top of its region.
const std::int32_t* Pull(UpscaleStage& upscale, bool first) {
  std::int32_t* ints = nullptr;
  (first ? upscale.head.up.first_line : upscale.head.up.next_line)(upscale.head.upstream, nullptr, &ints);
  return ints;
}

// Renders a whole block row into the buffers, one buffer per phase, always from the left edge of
// block qx0. That is why callers add first_byte to the pointer they hand out.
void RunKernel(UpscaleStage& upscale) {
  std::uint8_t* lines[4];
  for (int b = 0; b < 4; ++b) lines[b] = static_cast<std::uint8_t*>(upscale.buffers[b].data);
  UpscaleKernelFast(upscale.rows, upscale.offsets, upscale.qx0, upscale.qx1, lines, upscale.layout,
                    static_cast<std::int32_t*>(upscale.scratch.data));
}

int FirstLine(PexStage* stage, std::uint8_t** bytes, std::int32_t**) {
  auto& upscale = *reinterpret_cast<UpscaleStage*>(stage);
  // Counting starts at the phase inside the block, so that the count modulo the scale is always
  // the buffer to hand out.
  upscale.output_lines = upscale.phase0;
  // Source row and column -1 read as row and column 0.
  upscale.rows[0] = Pull(upscale, true);
  // For qy0 > 0 the first pulled line is row qy0 - 1. At the top of the image it is row 0 itself,
  // which then serves as both row -1 and row 0.
  upscale.rows[1] = upscale.qy0 > 0 ? Pull(upscale, false) : upscale.rows[0];
  upscale.rows[2] = Pull(upscale, false);
  upscale.rows[3] = Pull(upscale, false);
  // Counts the rows from qy0 downwards, so it is 3 whether three or four lines were pulled.
  upscale.upstream_lines = 3;
  upscale.offsets[0] = 0;
  // Offsets are in ints, three per pixel, relative to the upstream region. Away from the left edge
  // they are 0, 3, 6, 9; at the edge they are 0, 0, 3, 6, since no column lies before column 0.
  upscale.offsets[1] = upscale.qx0 > 0 ? 3 : 0;
  upscale.offsets[2] = upscale.offsets[1] + 3;
  upscale.offsets[3] = upscale.offsets[2] + 3;
  RunKernel(upscale);
  *bytes = static_cast<std::uint8_t*>(upscale.buffers[upscale.phase0].data) + upscale.first_byte;
  ++upscale.output_lines;
  return 0;
}

int NextLine(PexStage* stage, std::uint8_t** bytes, std::int32_t**) {
  auto& upscale = *reinterpret_cast<UpscaleStage*>(stage);
  const std::int32_t phase = upscale.output_lines % upscale.layout.scale;
  // The remaining phases are already in the buffers, so the kernel runs once per block row. At
  // scale 3 with phase0 = 2, the first line comes from buffer 2 and the very next call starts a
  // new block row.
  if (phase == 0) {
    upscale.rows[0] = upscale.rows[1];
    upscale.rows[1] = upscale.rows[2];
    upscale.rows[2] = upscale.rows[3];
    // Rows qy0 to qy1 + 2 are all that the region needs. For qy0 = 2 and qy1 = 4 the limit is 5,
    // so two more lines are pulled after the first three. Beyond that, rows[3] keeps its pointer
    // and the last row is repeated.
    if (upscale.upstream_lines < upscale.qy1 - upscale.qy0 + 3) upscale.rows[3] = Pull(upscale, false);
    ++upscale.upstream_lines;
    RunKernel(upscale);
  }
  *bytes = static_cast<std::uint8_t*>(upscale.buffers[phase].data) + upscale.first_byte;
  ++upscale.output_lines;
  return 0;
}

// Widens an output rectangle, in place, to the source pixels it depends on. At scale 2, columns 10
// to 19 become 4 to 12. The stages further up then widen it in turn.
int MapToSource(PexStage* stage, std::int32_t* x0, std::int32_t* y0, std::int32_t* x1, std::int32_t* y1) {
  auto& upscale = *reinterpret_cast<UpscaleStage*>(stage);
  const std::int32_t s = upscale.layout.scale;
  *x0 = std::max(*x0 / s - 1, 0);
  *y0 = std::max(*y0 / s - 1, 0);
  *x1 = std::min(*x1 / s + 3, upscale.width - 1);
  *y1 = std::min(*y1 / s + 3, upscale.height - 1);
  if (stage->upstream) stage->up.map_to_source(stage->upstream, x0, y0, x1, y1);
  return 0;
}

// The reverse mapping: finds the output that can be made from the given source rectangle alone. It
// works on a copy, so the caller's rectangle is unchanged when -1 reports that nothing is left.
int MapFromSource(PexStage* stage, std::int32_t* x0, std::int32_t* y0, std::int32_t* x1, std::int32_t* y1) {
  auto& upscale = *reinterpret_cast<UpscaleStage*>(stage);
  std::int32_t copy[4] = {*x0, *y0, *x1, *y1};
  if (stage->upstream) stage->up.map_from_source(stage->upstream, &copy[0], &copy[1], &copy[2], &copy[3]);
  const std::int64_t a = std::int64_t{copy[0]} + 1, b = std::int64_t{copy[1]} + 1;
  // A block needs one source pixel before it and two after it. At scale 2, source columns 4 to 12
  // leave blocks 5 to 10, which are output columns 10 to 21.
  const std::int64_t c = std::int64_t{copy[2]} - 2, d = std::int64_t{copy[3]} - 2;
  if (a < 0 || b < 0 || c > upscale.width - 1 || d > upscale.height - 1 || a > c || b > d) return -1;
  const std::int64_t s = upscale.layout.scale;
  *x0 = static_cast<std::int32_t>(a * s);
  *y0 = static_cast<std::int32_t>(b * s);
  *x1 = c < upscale.width - 1 ? static_cast<std::int32_t>((c + 1) * s - 1) : upscale.out_width - 1;
  *y1 = d < upscale.height - 1 ? static_cast<std::int32_t>((d + 1) * s - 1) : upscale.out_height - 1;
  return 0;
}

}  // namespace

int SetupUpscaleStage(PexGroupContext& group, PexStage** stage, StageOps* slots, std::int32_t) {
  *stage = nullptr;
  auto* upscale = NewStage<UpscaleStage>(group, StageKind::kUpscale, 4, 1);
  if (!upscale) return kPexOutOfMemory;
  const std::int32_t s = group.scale;
  UpscaleLayout& layout = upscale->layout;
  layout.scale = s;
  layout.bytes_per_pixel = group.enlarged.bytes_per_pixel;
  ChannelOffsets offsets = OffsetsOfLayout(LayoutOf(group.source.info));
  layout.red = offsets.red;
  layout.green = offsets.green;
  layout.blue = offsets.blue;
  upscale->width = group.source.info.width;
  upscale->height = group.source.info.height;
  upscale->out_width = group.enlarged.info.width;
  upscale->out_height = group.enlarged.info.height;
  std::size_t line_bytes = (static_cast<std::size_t>(upscale->out_width) + kBufferSlack) * layout.bytes_per_pixel;
  // The buffers and the tap tables only cover scales 2 to 4. The flag also stops the loop below at
  // the first allocation that fails.
  bool built = s >= 2 && s <= 4;
  for (std::int32_t b = 0; built && b < s; ++b) built = ObtainLocked(line_bytes, true, upscale->buffers[b]);
  if (built) {
    // The fast kernel stores one row of positions and s - 1 rows of column sums, each at most
    // width + 3 ints long. For a width of 100 at scale 4 that is 412 ints, within the 416
    // obtained.
    built = ObtainLocked(4 * (static_cast<std::size_t>(upscale->width) + 4) * sizeof(std::int32_t), false,
                         upscale->scratch);
  }
  const bool sharp = group.mode.sharpen_flag == 1 &&
                     (group.mode.sharpen_level == 0 || group.mode.sharpen_level == 5 || group.mode.sharpen_level == 10);
  // Where both phases are nonzero, the kernel weighs vertically through the tables and
  // horizontally with these weights, so both have to come from the same sharpening row.
  layout.weights = TapWeights(s, sharp, group.mode.sharpen_level);
  // The tables belong to the engine and are shared, so Destroy leaves them alone and the engine
  // must outlive the stage.
  if (built && PexRequestWeightSet(group.engine, s, &layout.tables) != kPexOk) built = false;
  if (!built) {
    Destroy(&upscale->head);
    return kPexOutOfMemory;
  }
  *slots = StageOps{BeginRegion, FirstLine, NextLine, Destroy, MapToSource, MapFromSource};
  *stage = &upscale->head;
  return kPexOk;
}

}  // namespace replaycore::photo
