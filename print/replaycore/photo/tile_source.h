// The tile source: the last stage of every pipeline, which assembles the
// lines of a region from the source tiles the caller has put.
#pragma once

#include <cstdint>

#include "pex_records.h"
#include "pipeline_stage.h"

namespace replaycore::photo {

// References the tile placed at (x, y) in the source image (the pixels stay
// the caller's); a tile wholly outside the image is ignored. 0, or 7 when
// the pool cannot grow.
int AddTile(PexStage* tile_source, std::int32_t x, std::int32_t y, const PexImageInfo& tile, const void* pixels);
// Forgets every tile that lies wholly inside the rectangle.
int ReleaseTiles(PexStage* tile_source, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);
// Tiles held and nodes in the pool.
std::int32_t HeldTileCount(const PexStage* tile_source);
std::int32_t TileNodeCount(const PexStage* tile_source);

}  // namespace replaycore::photo
