// The protocol every correction stage offers: the head all stage records
// begin with, the six operations, and the set-up of each stage.
#pragma once

#include <cstdint>

#include "global_blocks.h"
#include "pex_codes.h"

namespace replaycore::photo {

struct PexGroupContext;
struct PexStage;

// Lines pass as byte lines (R, G, B bytes a pixel) or int lines (Y, R - Y,
// B - Y a pixel); the pointers returned point at the region's first column.
// A consumer may write copies of the last pixel after a line that reaches
// the image's last column.
struct StageOps {
  int (*begin_region)(PexStage* stage, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);
  int (*first_line)(PexStage* stage, std::uint8_t** bytes, std::int32_t** ints);
  int (*next_line)(PexStage* stage, std::uint8_t** bytes, std::int32_t** ints);
  int (*destroy)(PexStage* stage);
  int (*map_to_source)(PexStage* stage, std::int32_t* x0, std::int32_t* y0, std::int32_t* x1, std::int32_t* y1);
  int (*map_from_source)(PexStage* stage, std::int32_t* x0, std::int32_t* y0, std::int32_t* x1, std::int32_t* y1);
};

enum class StageKind : std::int32_t { kTileSource, kNoise, kTone, kSharpen, kGlow, kTexture, kUpscale };

struct PexStage {
  HGLOBAL self;
  StageKind kind;
  PexGroupContext* group;
  PexStage* upstream;       // none for the tile source
  std::int32_t window;      // upstream lines needed at once
  std::int32_t lines_kept;  // own output lines that must stay valid at once
  StageOps up;              // the upstream's operations
};

// Set-up of a stage: allocates it, writes its operations into `slots` and
// answers 0, or 7 with nothing left allocated.
using StageSetup = int (*)(PexGroupContext& group, PexStage** stage, StageOps* slots, std::int32_t lines_kept);

int SetupTileSource(PexGroupContext& group, PexStage** stage, StageOps* slots, std::int32_t lines_kept);
int SetupNoiseStage(PexGroupContext& group, PexStage** stage, StageOps* slots, std::int32_t lines_kept);
int SetupToneStage(PexGroupContext& group, PexStage** stage, StageOps* slots, std::int32_t lines_kept);
int SetupSharpenStage(PexGroupContext& group, PexStage** stage, StageOps* slots, std::int32_t lines_kept);
int SetupGlowStage(PexGroupContext& group, PexStage** stage, StageOps* slots, std::int32_t lines_kept);
int SetupTextureStage(PexGroupContext& group, PexStage** stage, StageOps* slots, std::int32_t lines_kept);
int SetupUpscaleStage(PexGroupContext& group, PexStage** stage, StageOps* slots, std::int32_t lines_kept);

// Allocates a zero-filled stage record of `bytes` whose head is filled in;
// null when memory runs out. Stage records are plain data that begin with
// the head.
PexStage* NewStageRecord(PexGroupContext& group, std::size_t bytes, StageKind kind, std::int32_t window,
                         std::int32_t lines_kept);
template <class Record>
Record* NewStage(PexGroupContext& group, StageKind kind, std::int32_t window, std::int32_t lines_kept) {
  return reinterpret_cast<Record*>(NewStageRecord(group, sizeof(Record), kind, window, lines_kept));
}
// Destroys the upstream, then frees the record; answers the upstream's result.
int FreeStageRecord(PexStage* stage);

// The map operations of a stage with the given margins (left and top, right
// and bottom) on an image of width x height.
int GrowToSource(PexStage* stage, std::int32_t near, std::int32_t far, std::int32_t width, std::int32_t height,
                 std::int32_t* x0, std::int32_t* y0, std::int32_t* x1, std::int32_t* y1);
int ShrinkFromSource(PexStage* stage, std::int32_t near, std::int32_t far, std::int32_t width, std::int32_t height,
                     std::int32_t* x0, std::int32_t* y0, std::int32_t* x1, std::int32_t* y1);

}  // namespace replaycore::photo
