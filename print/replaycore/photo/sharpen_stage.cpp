// The sharpening stage: a window of five int lines, bytes out.
#include "group_context.h"
#include "line_window.h"
#include "stage_kernels.h"

namespace replaycore::photo {
namespace {

constexpr std::int32_t kMargin = 2;

// `head` must stay the first member: the callbacks receive a pointer to it and cast that back to
// the whole struct.
struct SharpenStage {
  PexStage head;
  LineWindow window;
  std::int32_t amount, threshold;
  LockedBlock columns;  // scratch of the fast kernel
  OutputRing ring;
};

// The ring and the scratch block go first, because their handles live in the record that
// FreeStageRecord releases along with the upstream stage.
int Destroy(PexStage* stage) {
  ReleaseRing(reinterpret_cast<SharpenStage*>(stage)->ring);
  ReleaseLocked(reinterpret_cast<SharpenStage*>(stage)->columns);
  return FreeStageRecord(stage);
}

int BeginRegion(PexStage* stage, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  BeginWindow(reinterpret_cast<SharpenStage*>(stage)->window, *stage, x0, y0, x1, y1);
  return 0;
}

// Sharpens the window's middle line into the next ring line only when `fresh` is set; otherwise
// the current ring line is handed out again without being recomputed.
int Run(SharpenStage& sharpen, bool fresh, std::uint8_t** bytes) {
  LineWindow& window = sharpen.window;
  if (fresh) {
    const std::int32_t* rows[5];
    for (int k = 0; k < 5; ++k) rows[k] = static_cast<const std::int32_t*>(window.rows[k]);
    RingLine& line = AdvanceRing(sharpen.ring);
    SharpenKernelFast(rows, window.count, sharpen.amount, sharpen.threshold,
                      static_cast<std::int32_t*>(sharpen.columns.data), static_cast<std::uint8_t*>(line.bytes.data));
  }
  // The line in the ring starts at window.left, margin included, so the caller's region begins
  // further in: x0 = 10 with left = 8 skips 6 bytes.
  if (bytes) *bytes = static_cast<std::uint8_t*>(CurrentLine(sharpen.ring).bytes.data) + 3 * (window.x0 - window.left);
  return 0;
}

// A newly filled window always needs its line computed, hence `true`. The int output is ignored,
// as this stage produces bytes only.
int FirstLine(PexStage* stage, std::uint8_t** bytes, std::int32_t**) {
  auto& sharpen = *reinterpret_cast<SharpenStage*>(stage);
  FillWindow(sharpen.window, *stage);
  return Run(sharpen, true, bytes);
}

int NextLine(PexStage* stage, std::uint8_t** bytes, std::int32_t**) {
  auto& sharpen = *reinterpret_cast<SharpenStage*>(stage);
  return Run(sharpen, SlideWindow(sharpen.window, *stage), bytes);
}

// Each output pixel needs two neighbours on every side, clipped to the image: columns 0 to 9 of a
// 600-pixel width ask for 0 to 11.
int MapToSource(PexStage* stage, std::int32_t* x0, std::int32_t* y0, std::int32_t* x1, std::int32_t* y1) {
  const LineWindow& w = reinterpret_cast<SharpenStage*>(stage)->window;
  return GrowToSource(stage, kMargin, kMargin, w.width, w.height, x0, y0, x1, y1);
}

int MapFromSource(PexStage* stage, std::int32_t* x0, std::int32_t* y0, std::int32_t* x1, std::int32_t* y1) {
  const LineWindow& w = reinterpret_cast<SharpenStage*>(stage)->window;
  return ShrinkFromSource(stage, kMargin, kMargin, w.width, w.height, x0, y0, x1, y1);
}

}  // namespace

// Leaves *stage null unless everything was obtained, so a caller gets either a complete stage or
// an error code.
int SetupSharpenStage(PexGroupContext& group, PexStage** stage, StageOps* slots, std::int32_t lines_kept) {
  *stage = nullptr;
  auto* sharpen = NewStage<SharpenStage>(group, StageKind::kSharpen, 5, lines_kept);
  if (!sharpen) return kPexOutOfMemory;
  LineWindow& window = sharpen->window;
  window.margin = kMargin;
  window.ints = true;
  window.count_padding = true;
  window.width = group.source.info.width;
  window.height = group.source.info.height;
  sharpen->amount = group.curves.sharpen_amount;
  sharpen->threshold = group.curves.sharpen_threshold;
  std::size_t pixels = static_cast<std::size_t>(window.width) + kLinePadding;
  // The fast kernel stores one column sum for each pixel of the line, so the scratch is sized in
  // ints by the padded width.
  if (!ObtainLocked(pixels * sizeof(std::int32_t), false, sharpen->columns) ||
      !ObtainRing(sharpen->ring, lines_kept, window.width, false)) {
    // The scratch block may already be held when the ring fails, so the whole stage is torn down
    // and not just its record.
    Destroy(&sharpen->head);
    return kPexOutOfMemory;
  }
  *slots = StageOps{BeginRegion, FirstLine, NextLine, Destroy, MapToSource, MapFromSource};
  *stage = &sharpen->head;
  return kPexOk;
}

}  // namespace replaycore::photo
