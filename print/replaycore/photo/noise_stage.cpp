// The noise reduction stage: a window of nine int lines, bytes and ints out.
#include "group_context.h"
#include "line_window.h"
#include "stage_kernels.h"

namespace replaycore::photo {
namespace {

// The kernel copies the first and last four pixels of a line unfiltered at every kernel size, and
// its 9 x 9 shape reaches four rows up and down, so one margin of 4 serves all three sizes.
constexpr std::int32_t kMargin = 4;

// The callbacks receive a pointer to head and cast it back to the whole record, so head must stay
// the first member.
struct NoiseStage {
  PexStage head;
  LineWindow window;
  NoiseKernelSize size;
  LockedBlock columns;  // scratch of the fast kernel
  OutputRing ring;
};

// SetupNoiseStage also calls this when only some of the buffers were obtained. The record goes
// last because it holds the ring and the scratch block.
int Destroy(PexStage* stage) {
  ReleaseRing(reinterpret_cast<NoiseStage*>(stage)->ring);
  ReleaseLocked(reinterpret_cast<NoiseStage*>(stage)->columns);
  return FreeStageRecord(stage);
}

int BeginRegion(PexStage* stage, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  BeginWindow(reinterpret_cast<NoiseStage*>(stage)->window, *stage, x0, y0, x1, y1);
  return 0;
}

// When fresh is false the kernel is not run and the ring's current line is handed out again, so a
// form asked for then must already have been asked for when that line was computed.
int Run(NoiseStage& noise, bool fresh, std::uint8_t** bytes, std::int32_t** ints) {
  LineWindow& window = noise.window;
  if (fresh) {
    const std::int32_t* rows[9];
    for (int k = 0; k < 9; ++k) rows[k] = static_cast<const std::int32_t*>(window.rows[k]);
    RingLine& line = AdvanceRing(noise.ring);
    // Only the forms the consumer asks for (the same on every line).
    NoiseKernelFast(noise.size, rows, window.count, static_cast<std::int32_t*>(noise.columns.data),
                    bytes ? static_cast<std::uint8_t*>(line.bytes.data) : nullptr,
                    ints ? static_cast<std::int32_t*>(line.ints.data) : nullptr);
  }
  RingLine& line = CurrentLine(noise.ring);
  // Lines begin at window.left but the consumer wants x0. With left 96 and x0 100, skip is 4 and
  // the pointers move on by 12 values, three to a pixel.
  const std::int32_t skip = window.x0 - window.left;
  if (bytes) *bytes = static_cast<std::uint8_t*>(line.bytes.data) + 3 * skip;
  if (ints) *ints = static_cast<std::int32_t*>(line.ints.data) + 3 * skip;
  return 0;
}

int FirstLine(PexStage* stage, std::uint8_t** bytes, std::int32_t** ints) {
  auto& noise = *reinterpret_cast<NoiseStage*>(stage);
  FillWindow(noise.window, *stage);
  return Run(noise, true, bytes, ints);
}

int NextLine(PexStage* stage, std::uint8_t** bytes, std::int32_t** ints) {
  auto& noise = *reinterpret_cast<NoiseStage*>(stage);
  // SlideWindow's answer decides whether the kernel runs for this line or the last result is
  // repeated; FirstLine always runs it.
  return Run(noise, SlideWindow(noise.window, *stage), bytes, ints);
}

int MapToSource(PexStage* stage, std::int32_t* x0, std::int32_t* y0, std::int32_t* x1, std::int32_t* y1) {
  const LineWindow& w = reinterpret_cast<NoiseStage*>(stage)->window;
  return GrowToSource(stage, kMargin, kMargin, w.width, w.height, x0, y0, x1, y1);
}

int MapFromSource(PexStage* stage, std::int32_t* x0, std::int32_t* y0, std::int32_t* x1, std::int32_t* y1) {
  const LineWindow& w = reinterpret_cast<NoiseStage*>(stage)->window;
  return ShrinkFromSource(stage, kMargin, kMargin, w.width, w.height, x0, y0, x1, y1);
}

}  // namespace

int SetupNoiseStage(PexGroupContext& group, PexStage** stage, StageOps* slots, std::int32_t lines_kept) {
  *stage = nullptr;
  auto* noise = NewStage<NoiseStage>(group, StageKind::kNoise, 9, lines_kept);
  if (!noise) return kPexOutOfMemory;
  LineWindow& window = noise->window;
  window.margin = kMargin;
  // Run casts the window's rows to 32-bit ints, so this must stay true.
  window.ints = true;
  window.count_padding = true;
  window.width = group.source.info.width;
  window.height = group.source.info.height;
  noise->size = NoiseKernelOfSize(window.width, window.height);
  std::size_t pixels = static_cast<std::size_t>(window.width) + kLinePadding;
  if (!ObtainLocked(2 * pixels * sizeof(std::int32_t), false, noise->columns) ||
      !ObtainRing(noise->ring, lines_kept, window.width, true)) {
    // The record already exists here, so it is given back through Destroy; *stage stays null for
    // the caller.
    Destroy(&noise->head);
    return kPexOutOfMemory;
  }
  *slots = StageOps{BeginRegion, FirstLine, NextLine, Destroy, MapToSource, MapFromSource};
  *stage = &noise->head;
  return kPexOk;
}

}  // namespace replaycore::photo
