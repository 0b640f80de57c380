// The photographs of a page: one tile per photographic bitmap element, the
// groups that touching tiles of one format form, and the place of each tile
// inside its group's joined source image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "elements/payloads.h"
#include "pex_records.h"

namespace replaycore::photo {

struct PexGroupContext;

enum PexGroupFlags : std::int32_t {
  kGroupOverlap = 0x01,      // two members overlap in a way that cannot be joined
  kGroupMisaligned = 0x02,   // neighbours touch but their edges do not line up
  kGroupSideBySide = 0x04,
  kGroupStacked = 0x08,
  kGroupScaleNear = 0x10,    // scales differ by at most 10 %
  kGroupScaleFar = 0x20,     // scales differ by more than 10 %
};

constexpr std::int32_t kFormatTopDown = 0x100;

struct PexTile {
  std::int32_t element;
  std::int32_t group;  // -1 while in no group
  std::int32_t source_width;
  std::int32_t source_height;
  std::int32_t left, top, right, bottom;  // on the page, right and bottom exclusive
  std::int32_t format;                    // bit count, plus kFormatTopDown
  std::int32_t x, y, x_end, y_end;        // in the group's joined source image
  // The element kind (8 or 9): a set-DIB-bits copy draws 1:1, so its tiles
  // never share a group with stretched ones.
  std::int32_t kind;
  // Where the tile's pixels start inside the element's source rectangle, in
  // rows counted from its top: a set-DIB-bits tile is trimmed to its clip.
  std::int32_t source_column, source_row;
};

struct PexGroup {
  std::int32_t flags;
  std::int32_t format;
  std::int32_t joined;
  PexParams params;  // the group's own copy; a mosaic has no effect and no noise reduction
  PexGroupContext* context;
  std::int32_t left, top, right, bottom;
  std::int32_t reference_source_width, reference_source_height;
  std::int32_t reference_destination_width, reference_destination_height;
  std::int32_t joined_width, joined_height;
  std::int32_t largest_width, largest_height;
  std::int32_t output_width, output_height;
  std::int32_t count;
  std::int32_t kind;
};

// The photo test: the bit count (16, 24 or 32) plus kFormatTopDown for a
// top-down bitmap, or 0 when the header is missing, short, compressed other
// than plain or bit fields, or not positive in width.
std::int32_t PhotoFormat(const BITMAPINFO* info, std::size_t info_size);

// Binary search over tiles in ascending element order; -1 when no tile has
// the element index.
int FindTileIndex(const PexTile* tiles, std::size_t count, std::int32_t element);

// Windows-style MulDiv in 64 bits and beyond: rounded to nearest, 0 for a zero
// divisor, clamped to 32 bits.
std::int32_t MulDivRounded(std::int64_t value, std::int64_t numerator, std::int64_t divisor);

class PexTileSet {
 public:
  // Each adds a tile for a photographic element and answers whether it did.
  bool OfferDibToDevice(std::int32_t element, const DibToDevicePayload& payload);
  bool OfferStretchDib(std::int32_t element, const StretchDibPayload& payload);
  // Appends a tile record; a null record throws InvalidArg.
  std::size_t AddTile(const PexTile* tile);

  // One group per tile, merged until touching tiles of one format and kind
  // share a group; `params` are copied into every group.
  void BuildGroups(const PexParams& params);
  // Gives every tile its group and its position in the joined image.
  void PlaceTiles();
  int FindTile(std::int32_t element) const { return FindTileIndex(tiles_.data(), tiles_.size(), element); }
  // The group's tiles leave it and print as recorded.
  void DropGroup(std::size_t group);
  void Clear();

  std::vector<PexTile>& tiles() { return tiles_; }
  const std::vector<PexTile>& tiles() const { return tiles_; }
  std::vector<PexGroup>& groups() { return groups_; }
  const std::vector<PexGroup>& groups() const { return groups_; }

 private:
  bool AlignStrip(std::size_t group);

  std::vector<PexTile> tiles_;
  std::vector<PexGroup> groups_;
  std::vector<PexGroup> scratch_;
};

}  // namespace replaycore::photo
