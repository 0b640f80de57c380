// The tone and colour stage: one line in, one line out, pixel by pixel.
#include <algorithm>

#include "group_context.h"
#include "line_window.h"
#include "stage_kernels.h"

namespace replaycore::photo {
namespace {

struct ToneStage {
  // Every callback gets a PexStage pointer and casts it to ToneStage, so this must stay the first
  // member, at offset 0.
  PexStage head;
  ToneSettings settings;
  std::int32_t width, height;
  // The region is inclusive at both ends and clipped to the image. The field line is the row last
  // delivered, and count is the number of pixels converted per row.
  std::int32_t x0, y0, x1, y1, line, count;
  OutputRing ring;
};

int Destroy(PexStage* stage) {
  auto& tone = *reinterpret_cast<ToneStage*>(stage);
  ReleaseRing(tone.ring);
  return FreeStageRecord(stage);
}

int BeginRegion(PexStage* stage, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  auto& tone = *reinterpret_cast<ToneStage*>(stage);
  tone.x0 = std::max(x0, 0);
  tone.y0 = std::max(y0, 0);
  tone.x1 = std::min(x1, tone.width - 1);
  tone.y1 = std::min(y1, tone.height - 1);
  // A region touching the right edge gets two extra pixels, because a four-tap window such as the
  // upscaling kernel's reads two columns to the right of its last block. With a width of 100,
  // columns 10 to 99 give 92 pixels, while columns 10 to 50 give 41.
  tone.count = tone.x1 - tone.x0 + 1 + (tone.x1 == tone.width - 1 ? 2 : 0);
  return stage->up.begin_region(stage->upstream, tone.x0, tone.y0, tone.x1, tone.y1);
}

// With fresh set, one upstream line is pulled and converted into the next ring line. Without it
// nothing is pulled, and the line made last is handed out again. The pointers given back belong to
// the ring, so the caller must not free them.
int Produce(ToneStage& tone, bool fresh, bool first, std::uint8_t** bytes, std::int32_t** ints) {
  if (fresh) {
    std::uint8_t* in = nullptr;
    (first ? tone.head.up.first_line : tone.head.up.next_line)(tone.head.upstream, &in, nullptr);
    RingLine& line = AdvanceRing(tone.ring);
    // Only the forms the consumer asks for (it asks for the same ones on
    // every line).
    ToneKernelFast(tone.settings, in, tone.count, bytes ? static_cast<std::uint8_t*>(line.bytes.data) : nullptr,
                   ints ? static_cast<std::int32_t*>(line.ints.data) : nullptr);
  }
  RingLine& line = CurrentLine(tone.ring);
  if (bytes) *bytes = static_cast<std::uint8_t*>(line.bytes.data);
  if (ints) *ints = static_cast<std::int32_t*>(line.ints.data);
  return 0;
}

int FirstLine(PexStage* stage, std::uint8_t** bytes, std::int32_t** ints) {
  auto& tone = *reinterpret_cast<ToneStage*>(stage);
  tone.line = tone.y0;
  return Produce(tone, true, true, bytes, ints);
}

// Rows past the bottom of the region repeat the last one, which gives consumers with taps below
// the edge something to read. For y0 = 5 and y1 = 7 the calls deliver rows 5, 6, 7, 7 and so on.
int NextLine(PexStage* stage, std::uint8_t** bytes, std::int32_t** ints) {
  auto& tone = *reinterpret_cast<ToneStage*>(stage);
  bool fresh = tone.line < tone.y1;
  if (fresh) ++tone.line;
  return Produce(tone, fresh, false, bytes, ints);
}

int MapToSource(PexStage* stage, std::int32_t* x0, std::int32_t* y0, std::int32_t* x1, std::int32_t* y1) {
  auto& tone = *reinterpret_cast<ToneStage*>(stage);
  return GrowToSource(stage, 0, 0, tone.width, tone.height, x0, y0, x1, y1);
}

int MapFromSource(PexStage* stage, std::int32_t* x0, std::int32_t* y0, std::int32_t* x1, std::int32_t* y1) {
  auto& tone = *reinterpret_cast<ToneStage*>(stage);
  return ShrinkFromSource(stage, 0, 0, tone.width, tone.height, x0, y0, x1, y1);
}

// A memory colour whose curve set was not built is left out.
std::int32_t BuiltColours(const PexModeRecord& mode, const PexCurveTables& curves) {
  // A type outside 0 to 7 becomes 0, which leaves no colour bit set. The tests below can only
  // clear bits, so a colour that was not requested is never switched on.
  std::int32_t type = mode.colour_type > 7 || mode.colour_type < 0 ? 0 : mode.colour_type;
  if (!curves.tables[kGreenCurves][1]) type &= ~kColourGreen;
  if (!curves.tables[kSkyCurves][1]) type &= ~kColourSky;
  if (!curves.tables[kSkinCurves][1]) type &= ~kColourSkin;
  return type;
}

}  // namespace

int SetupToneStage(PexGroupContext& group, PexStage** stage, StageOps* slots, std::int32_t lines_kept) {
  *stage = nullptr;
  auto* tone = NewStage<ToneStage>(group, StageKind::kTone, 1, lines_kept);
  if (!tone) return kPexOutOfMemory;
  tone->width = group.source.info.width;
  tone->height = group.source.info.height;
  // The settings point into the group instead of copying the tables, so the group has to outlive
  // the stage.
  tone->settings.curves = &group.curves;
  tone->settings.luminance = &group.luminance;
  tone->settings.scene_mode = group.mode.scene_mode;
  tone->settings.colour_type = BuiltColours(group.mode, group.curves);
  tone->settings.saturation = (group.mode.flags & kFlagSaturation) != 0;
  if (!ObtainRing(tone->ring, lines_kept, tone->width, true)) {
    // The slots and the stage pointer are filled in only after this last possible failure, so a
    // failed setup leaves the caller with a null stage.
    Destroy(&tone->head);
    return kPexOutOfMemory;
  }
  *slots = StageOps{BeginRegion, FirstLine, NextLine, Destroy, MapToSource, MapFromSource};
  *stage = &tone->head;
  return kPexOk;
}

}  // namespace replaycore::photo
