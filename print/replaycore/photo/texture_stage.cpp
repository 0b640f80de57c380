// The texture stage: one byte line in, one out.
#include <algorithm>
#include <cstring>

#include "group_context.h"
#include "line_window.h"
#include "stage_kernels.h"

namespace replaycore::photo {
namespace {

// State of one texture stage. The callbacks receive a PexStage pointer and cast it to this type,
// so head must remain the first member. The region corners are inclusive, line is the image line
// last produced, and count is the number of pixels in a region line.
struct TextureStage {
  PexStage head;
  TextureState state;
  std::int32_t width, height;
  std::int32_t x0, y0, x1, y1, line, count;
  LockedBlock shifts;  // scratch of the fast kernel
  OutputRing ring;
};

// The ring and the scratch block hang off the record, so they are released before the record
// itself. SetupTextureStage also calls this when an allocation fails halfway.
int Destroy(PexStage* stage) {
  ReleaseRing(reinterpret_cast<TextureStage*>(stage)->ring);
  ReleaseLocked(reinterpret_cast<TextureStage*>(stage)->shifts);
  return FreeStageRecord(stage);
}

// Clips the region to the image and passes the clipped corners upstream, so that the first pixel
// of an incoming line is column x0, as the kernel expects. For a width of 100, columns -1 to 100
// become 0 to 99 and count is 100.
int BeginRegion(PexStage* stage, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  auto& texture = *reinterpret_cast<TextureStage*>(stage);
  texture.x0 = std::max(x0, 0);
  texture.y0 = std::max(y0, 0);
  texture.x1 = std::min(x1, texture.width - 1);
  texture.y1 = std::min(y1, texture.height - 1);
  texture.count = texture.x1 - texture.x0 + 1;
  return stage->up.begin_region(stage->upstream, texture.x0, texture.y0, texture.x1, texture.y1);
}

// Pulls and textures one upstream line when fresh is set; otherwise it hands out the ring's
// current line again and leaves upstream alone.
int Produce(TextureStage& texture, bool fresh, bool first, std::uint8_t** bytes) {
  if (fresh) {
    std::uint8_t* in = nullptr;
    (first ? texture.head.up.first_line : texture.head.up.next_line)(texture.head.upstream, &in, nullptr);
    auto* out = static_cast<std::uint8_t*>(AdvanceRing(texture.ring).bytes.data);
    // The pattern is indexed by image column and line rather than by position in the region, so a
    // pixel gets the same shift whichever region is requested.
    TextureKernelFast(texture.x0, texture.line, texture.count, in, out, texture.state,
                      static_cast<std::int16_t*>(texture.shifts.data));
    // At the image's right edge the last pixel is repeated twice beyond the line, so the ring line
    // must have room for two more pixels. With count 10 the pixel at bytes 27 to 29 is copied to
    // bytes 30 to 35.
    if (texture.x1 == texture.width - 1) {
      std::uint8_t* last = out + 3 * (texture.count - 1);
      std::memcpy(last + 3, last, 3);
      std::memcpy(last + 6, last, 3);
    }
  }
  if (bytes) *bytes = static_cast<std::uint8_t*>(CurrentLine(texture.ring).bytes.data);
  return 0;
}

int FirstLine(PexStage* stage, std::uint8_t** bytes, std::int32_t**) {
  auto& texture = *reinterpret_cast<TextureStage*>(stage);
  texture.line = texture.y0;
  return Produce(texture, true, true, bytes);
}

int NextLine(PexStage* stage, std::uint8_t** bytes, std::int32_t**) {
  auto& texture = *reinterpret_cast<TextureStage*>(stage);
  // Once line has reached y1, further calls repeat the bottom line.
  bool fresh = texture.line < texture.y1;
  if (fresh) ++texture.line;
  return Produce(texture, fresh, false, bytes);
}

int MapToSource(PexStage* stage, std::int32_t* x0, std::int32_t* y0, std::int32_t* x1, std::int32_t* y1) {
  auto& texture = *reinterpret_cast<TextureStage*>(stage);
  return GrowToSource(stage, 0, 0, texture.width, texture.height, x0, y0, x1, y1);
}

int MapFromSource(PexStage* stage, std::int32_t* x0, std::int32_t* y0, std::int32_t* x1, std::int32_t* y1) {
  auto& texture = *reinterpret_cast<TextureStage*>(stage);
  return ShrinkFromSource(stage, 0, 0, texture.width, texture.height, x0, y0, x1, y1);
}

// Effect 3 takes resource 4; effect 2 takes resource 3, 2 or 1 for a
// resolution factor of 1, 2 or any other; the engine holds them in the
// order 3, 2, 1 (effect 2) or 4 (effect 3).
const PexPattern& ChoosePattern(const PexGroupContext& group) {
  const PexPattern* patterns = group.engine->patterns;
  if (group.effect_selector == 3) return patterns[0];
  if (group.resolution_factor == 1) return patterns[0];
  if (group.resolution_factor == 2) return patterns[1];
  return patterns[2];
}

}  // namespace

int SetupTextureStage(PexGroupContext& group, PexStage** stage, StageOps* slots, std::int32_t lines_kept) {
  *stage = nullptr;
  auto* texture = NewStage<TextureStage>(group, StageKind::kTexture, 1, lines_kept);
  if (!texture) return kPexOutOfMemory;
  texture->width = group.source.info.width;
  texture->height = group.source.info.height;
  const PexPattern& pattern = ChoosePattern(group);
  // The state points into the engine's pattern instead of copying it, so the pattern must outlive
  // the stage.
  texture->state.pattern = pattern.bytes + kPatternPixelOffset;
  texture->state.side = pattern.side;
  // Contrasts 20, 40 and 60 give curves with slopes of about 1.25, 1.67 and 2.5; for 20 the curve
  // steps by 1278 / 1024 per grey level.
  std::int32_t contrast = group.effect_level == 0 ? 20 : group.effect_level == 5 ? 40 : 60;
  BuildTextureCurve(contrast, texture->state.curve);
  std::size_t pixels = static_cast<std::size_t>(texture->width) + kLinePadding;
  // The scratch holds three shifts per pixel of a full line. On failure the caller sees a null
  // stage and its slots are left as they were.
  if (!ObtainLocked(3 * pixels * sizeof(std::int16_t), false, texture->shifts) ||
      !ObtainRing(texture->ring, lines_kept, texture->width, false)) {
    Destroy(&texture->head);
    return kPexOutOfMemory;
  }
  *slots = StageOps{BeginRegion, FirstLine, NextLine, Destroy, MapToSource, MapFromSource};
  *stage = &texture->head;
  return kPexOk;
}

}  // namespace replaycore::photo
