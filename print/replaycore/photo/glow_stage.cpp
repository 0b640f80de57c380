// The soft glow stage: a window of nine byte lines, bytes out.
#include "group_context.h"
#include "line_window.h"
#include "stage_kernels.h"

namespace replaycore::photo {
namespace {

constexpr std::int32_t kMargin = 4;

struct GlowStage {
  // Must stay the first member: the callbacks cast the PexStage pointer back to GlowStage.
  PexStage head;
  LineWindow window;
  GlowWeights weights;
  LockedBlock columns;  // 6 x (W + padding) ints of the kernel's scratch
  OutputRing ring;
};

// The record is freed last because it holds the handles of the other blocks. SetupGlowStage also
// calls this when a buffer cannot be obtained.
int Destroy(PexStage* stage) {
  auto& glow = *reinterpret_cast<GlowStage*>(stage);
  ReleaseLocked(glow.columns);
  ReleaseRing(glow.ring);
  return FreeStageRecord(stage);
}

int BeginRegion(PexStage* stage, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  BeginWindow(reinterpret_cast<GlowStage*>(stage)->window, *stage, x0, y0, x1, y1);
  return 0;
}

// Advances the ring only for a fresh window. Past the region's last row the current line is handed
// out again, neither recomputed nor moved on.
int Run(GlowStage& glow, bool fresh, std::uint8_t** bytes) {
  LineWindow& window = glow.window;
  if (fresh) {
    const std::uint8_t* rows[9];
    for (int k = 0; k < 9; ++k) rows[k] = static_cast<const std::uint8_t*>(window.rows[k]);
    RingLine& line = AdvanceRing(glow.ring);
    GlowKernelFast(rows, window.count, glow.weights, static_cast<std::int32_t*>(glow.columns.data),
               static_cast<std::uint8_t*>(line.bytes.data));
  }
  // The kernel filters the widened line, so the pointer skips the margin columns on the left: x0 =
  // 10 gives left = 6 and 12 bytes, x0 = 2 gives left = 0 and 6 bytes.
  if (bytes) *bytes = static_cast<std::uint8_t*>(CurrentLine(glow.ring).bytes.data) + 3 * (window.x0 - window.left);
  return 0;
}

// Needs BeginRegion first, since FillWindow works from the region stored there. The int line is
// ignored, as this stage produces bytes only.
int FirstLine(PexStage* stage, std::uint8_t** bytes, std::int32_t**) {
  auto& glow = *reinterpret_cast<GlowStage*>(stage);
  FillWindow(glow.window, *stage);
  return Run(glow, true, bytes);
}

int NextLine(PexStage* stage, std::uint8_t** bytes, std::int32_t**) {
  auto& glow = *reinterpret_cast<GlowStage*>(stage);
  return Run(glow, SlideWindow(glow.window, *stage), bytes);
}

int MapToSource(PexStage* stage, std::int32_t* x0, std::int32_t* y0, std::int32_t* x1, std::int32_t* y1) {
  const LineWindow& w = reinterpret_cast<GlowStage*>(stage)->window;
  return GrowToSource(stage, kMargin, kMargin, w.width, w.height, x0, y0, x1, y1);
}

int MapFromSource(PexStage* stage, std::int32_t* x0, std::int32_t* y0, std::int32_t* x1, std::int32_t* y1) {
  const LineWindow& w = reinterpret_cast<GlowStage*>(stage)->window;
  return ShrinkFromSource(stage, kMargin, kMargin, w.width, w.height, x0, y0, x1, y1);
}

}  // namespace

int SetupGlowStage(PexGroupContext& group, PexStage** stage, StageOps* slots, std::int32_t lines_kept) {
  *stage = nullptr;
  auto* glow = NewStage<GlowStage>(group, StageKind::kGlow, 9, lines_kept);
  if (!glow) return kPexOutOfMemory;
  LineWindow& window = glow->window;
  window.margin = kMargin;
  window.ints = false;
  // The kernel repeats the edge columns itself, so the count covers real pixels only.
  window.count_padding = false;
  window.width = group.source.info.width;
  window.height = group.source.info.height;
  glow->weights = GlowWeightsOfLevel(group.effect_level);
  std::size_t pixels = static_cast<std::size_t>(window.width) + kLinePadding;
  // Three column sums and three blur values per pixel. The fast kernel needs 6 x count + 24 ints,
  // 624 of the 792 obtained for a width of 100. No zero fill is needed because it writes each
  // value before reading it.
  if (!ObtainLocked(6 * pixels * sizeof(std::int32_t), false, glow->columns) ||
      !ObtainRing(glow->ring, lines_kept, window.width, false)) {
    Destroy(&glow->head);
    return kPexOutOfMemory;
  }
  *slots = StageOps{BeginRegion, FirstLine, NextLine, Destroy, MapToSource, MapFromSource};
  *stage = &glow->head;
  return kPexOk;
}

}  // namespace replaycore::photo
