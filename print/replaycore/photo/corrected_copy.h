// Corrected copies of photographic elements: a payload of the element's own
// kind whose bitmap holds the engine's corrected pixels, so the band
// renderer draws it with the same call as the recorded element.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "copy_geometry.h"
#include "photo_layer.h"
#include "tile_set.h"

namespace replaycore::photo {

class PexImage {
 public:
  explicit PexImage(int kind) : kind_(kind) {}
  int kind() const { return kind_; }
  const void* Payload() const {
    return kind_ == kKindDibToDevice ? static_cast<const void*>(&dib_) : static_cast<const void*>(&stretch_);
  }

 private:
  friend class CopyMaker;
  int kind_;
  DibToDevicePayload dib_{};
  StretchDibPayload stretch_{};
  BITMAPINFOHEADER header_{};
  std::vector<BYTE> pixels_;
};

// Makes the copy of tile `tile_index`'s element from the payload just
// fetched. Null when an element the fetch needs no longer holds its pixels:
// the caller then lets the group print as recorded. Engine failures throw
// PexError; the elements the fetch locks are unlocked on every path, after
// the engine has let go of their pixels.
std::unique_ptr<PexImage> MakeCorrectedCopy(PhotoElementStore& store, PexTileSet& tiles, std::size_t tile_index,
                                            int kind, const void* payload);

}  // namespace replaycore::photo
