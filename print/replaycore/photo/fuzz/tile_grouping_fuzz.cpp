// Arbitrary set-DIB-bits and stretch payloads (headers, compression,
// rectangles, raster operations, sizes) through tile collection, grouping,
// placement, the tile search and the copy geometry: every tile in at most
// one group, the tile list ascending, every region inside its image.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "copy_geometry.h"
#include "fuzz_bytes.h"
#include "tile_set.h"

using namespace replaycore;
using namespace replaycore::photo;
using replaycore::photo::fuzzing::FuzzBytes;

namespace {

// Offers arbitrary bitmap payloads to a PexTileSet, has it build groups and place tiles, and
// checks what must hold for the results. The payloads and bitmaps stay alive after the collection
// because the later steps use them again to locate pixels and plan copies. Tiles are matched to
// their payloads through the element number, as an offer need not lead to a tile. At the end the
// groups are dropped and no tile may still name one.
#define Check(condition)                                                         \
  do {                                                                           \
    if (!(condition)) {                                                          \
      std::fprintf(stderr, "tile grouping: line %d: %s\n", __LINE__, #condition); \
      std::abort();                                                              \
    }                                                                            \
  } while (0)

// Mostly small coordinates on a coarse grid, so that tiles touch and overlap.
LONG Coordinate(FuzzBytes& in) {
  // Six of the eight choices give multiples of ten from 0 to 390, one gives -63 to 0, and one any
  // 32-bit value.
  switch (in.pick(8)) {
    case 0: return in.word32();
    case 1: return -static_cast<LONG>(in.pick(64));
    default: return 10 * in.pick(40);
  }
}

// The masks directly follow the 40-byte header, where BITMAPINFO has its colour entries. Code that
// reads three masks through the info pointer finds zeros there and not the vector's own fields.
struct Bitmap {
  BITMAPINFOHEADER header{};
  DWORD masks[3] = {};
  std::vector<BYTE> bits;
};

void ReadBitmap(FuzzBytes& in, Bitmap& bitmap, std::size_t& info_size) {
  bitmap.header.biSize = sizeof(BITMAPINFOHEADER);
  bitmap.header.biWidth = in.pick(6) == 0 ? in.word32() : in.pick(24) - 2;
  bitmap.header.biHeight = in.pick(6) == 0 ? in.word32() : in.pick(40) - 20;
  bitmap.header.biBitCount = static_cast<WORD>(in.one_of({1, 4, 8, 16, 24, 24, 32, 32}));
  bitmap.header.biCompression = static_cast<DWORD>(in.one_of({0, 0, 0, 3, 1}));
  info_size = in.pick(5) == 0 ? in.pick(sizeof(BITMAPINFOHEADER)) : sizeof(BITMAPINFOHEADER);
  // The length, 0 to 4095, ignores the header's size and depth, so bitmaps with too few bytes are
  // common.
  bitmap.bits.resize(in.pick_wide(4096));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzBytes in(data, size);
  const int count = in.pick(24);
  // These vectors get their full length here and do not grow later. The payloads hold pointers
  // into bitmaps, which a reallocation would leave dangling.
  std::vector<Bitmap> bitmaps(count);
  std::vector<std::size_t> info_sizes(count);
  std::vector<DibToDevicePayload> dibs(count);
  std::vector<StretchDibPayload> stretches(count);
  std::vector<int> kinds(count);
  std::vector<std::int32_t> elements(count);
  PexTileSet set;
  std::int32_t element = -1;
  for (int i = 0; i < count; ++i) {
    // Numbers rise by 1 to 3, which leaves gaps for the search check further down and keeps the
    // offers in ascending order.
    element += 1 + in.pick(3);
    elements[i] = element;
    ReadBitmap(in, bitmaps[i], info_sizes[i]);
    const auto* info = reinterpret_cast<const BITMAPINFO*>(&bitmaps[i].header);
    const void* bits = in.pick(8) == 0 ? nullptr : bitmaps[i].bits.data();
    kinds[i] = in.pick(2) ? kKindDibToDevice : kKindStretchDib;
    if (kinds[i] == kKindDibToDevice) {
      DibToDevicePayload& p = dibs[i];
      p.x = Coordinate(in), p.y = Coordinate(in);
      p.firstScan = in.pick(4) == 0 ? in.word32() : in.pick(6);
      p.scanCount = in.pick(4) == 0 ? in.word32() : in.pick(24);
      p.clip = RECT{Coordinate(in), Coordinate(in), Coordinate(in), Coordinate(in)};
      p.info = info, p.infoSize = info_sizes[i], p.bits = bits, p.bitsSize = bitmaps[i].bits.size();
      set.OfferDibToDevice(element, p);
    } else {
      StretchDibPayload& p = stretches[i];
      p.dstX = Coordinate(in), p.dstY = Coordinate(in);
      // Sizes of either sign, mirrored stretches included.
      p.dstWidth = static_cast<LONG>(static_cast<std::uint32_t>(Coordinate(in)) - 100u);
      // The subtraction is done unsigned because a coordinate near the lowest 32-bit value would
      // overflow as a signed one. A coordinate of 30 gives -70, a mirrored stretch.
      p.dstHeight = static_cast<LONG>(static_cast<std::uint32_t>(Coordinate(in)) - 100u);
      p.srcX = in.pick(4) == 0 ? in.word32() : in.pick(6);
      p.srcY = in.pick(4) == 0 ? in.word32() : in.pick(6);
      p.srcWidth = in.pick(4) == 0 ? in.word32() : in.pick(24) - 2;
      p.srcHeight = in.pick(4) == 0 ? in.word32() : in.pick(24) - 2;
      p.rop = in.pick(6) == 0 ? static_cast<DWORD>(in.word32()) : bandrast::SRCCOPY;
      p.clip = RECT{Coordinate(in), Coordinate(in), Coordinate(in), Coordinate(in)};
      p.info = info, p.infoSize = info_sizes[i], p.bits = bits, p.bitsSize = bitmaps[i].bits.size();
      set.OfferStretchDib(element, p);
    }
  }

  PexParams params{};
  params.size = 52;
  // Both settings differ from the reset values -1 and 0 that the check on unaligned groups
  // expects, so a group that was not reset is noticed.
  params.effect_selector = 2;
  params.noise_flag = 1;
  set.BuildGroups(params);
  set.PlaceTiles();

  const auto& tiles = set.tiles();
  const auto& groups = set.groups();
  // The strict comparison also rules out two tiles for one element, which FindTile relies on for a
  // single answer.
  for (std::size_t t = 1; t < tiles.size(); ++t) Check(tiles[t - 1].element < tiles[t].element);
  std::vector<std::int32_t> members(groups.size());
  for (const PexTile& tile : tiles) {
    Check(tile.group >= -1 && tile.group < static_cast<std::int32_t>(groups.size()));
    Check(tile.left < tile.right && tile.top < tile.bottom && tile.source_width > 0 && tile.source_height > 0);
    if (tile.group >= 0) ++members[tile.group];
  }
  for (std::size_t g = 0; g < groups.size(); ++g) {
    Check(members[g] == groups[g].count);
    // A strip that cannot be aligned is corrected tile by tile but keeps
    // its parameters; the flags alone make a mosaic.
    const std::int32_t flags = groups[g].flags;
    // One of the first three flags is enough, while side by side and stacked count only together:
    // a plain row or a plain column may still be joined.
    if ((flags & (kGroupOverlap | kGroupMisaligned | kGroupScaleFar)) ||
        ((flags & kGroupSideBySide) && (flags & kGroupStacked))) {
      Check(!groups[g].joined && groups[g].params.effect_selector == -1 && groups[g].params.noise_flag == 0);
    }
  }

  // The search finds exactly the tiles there are.
  for (int i = 0; i < count; ++i) {
    const int found = set.FindTile(elements[i]);
    // A missing tile is accepted, since the set may have turned the offer down; a tile that is
    // found must belong to this element.
    if (found >= 0) Check(tiles[found].element == elements[i]);
    // Numbers skipped between two offers must not be found. After elements 4 and 7 this asks for 5
    // and 6; before the first element it starts at 0.
    for (std::int32_t e = (i ? elements[i - 1] : -1) + 1; e < elements[i]; ++e) Check(set.FindTile(e) == -1);
  }

  // Copies of every grouped tile, against arbitrary output sizes.
  std::vector<PexGroup> sized(groups);
  for (PexGroup& group : sized) {
    group.output_width = in.pick(4) == 0 ? in.word32() : in.pick_wide(600);
    group.output_height = in.pick(4) == 0 ? in.word32() : in.pick_wide(600);
  }
  for (int i = 0; i < count; ++i) {
    const int t = set.FindTile(elements[i]);
    if (t < 0) continue;
    const PexTile& tile = tiles[t];
    TilePixels pixels;
    if (kinds[i] == kKindDibToDevice) {
      pixels = LocateTilePixels(tile, dibs[i]);
    } else {
      pixels = LocateTilePixels(tile, stretches[i]);
    }
    if (pixels.pixels) {
      // Every row of the tile lies in the element's bits.
      const BYTE* begin = bitmaps[i].bits.data();
      const std::size_t offset = static_cast<std::size_t>(pixels.pixels - begin);
      const std::size_t bytes_per_pixel = bitmaps[i].header.biBitCount / 8;
      // The last row counts without its padding. For 5 by 4 pixels of 24 bits with 16-byte lines
      // at offset 0, 3 * 16 + 15 = 63 bytes must be there, not 64.
      Check(offset + (static_cast<std::size_t>(tile.source_height) - 1) * pixels.bytes_per_line +
                static_cast<std::size_t>(tile.source_width) * bytes_per_pixel <=
            bitmaps[i].bits.size());
    }
    if (tile.group < 0) continue;
    const PexGroup& group = sized[tile.group];
    const CopyPlan plan =
        kinds[i] == kKindDibToDevice ? PlanDibCopy(group, tile, dibs[i]) : PlanStretchCopy(group, tile, stretches[i]);
    // An empty joined plan copies nothing, so its region is not held to the bounds.
    if (plan.joined && !plan.empty) {
      Check(plan.region.left >= 0 && plan.region.top >= 0);
      Check(plan.region.left < plan.region.right && plan.region.top < plan.region.bottom);
      Check(plan.region.right <= group.output_width && plan.region.bottom <= group.output_height);
    }
    if (!plan.joined) {
      Check(plan.header_width == tile.source_width);
      // Either sign is accepted for the height, as a DIB header uses a negative one for top-down
      // rows.
      Check(plan.header_height == tile.source_height || plan.header_height == -tile.source_height);
    }
  }

  // Here groups refers to the set's own list and its size is read again on each turn. The loop
  // reaches each group only as long as DropGroup leaves the list's length unchanged.
  for (std::size_t g = 0; g < groups.size(); ++g) set.DropGroup(g);
  for (const PexTile& tile : set.tiles()) Check(tile.group == -1);
  return 0;
}
