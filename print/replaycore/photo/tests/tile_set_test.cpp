// Tiles and groups: which bitmap elements become tiles, how touching tiles
// form one photograph or a mosaic, where each tile lands in its group.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "status/replay_exception.h"
#include "status/thread_status.h"
#include "tile_set.h"

namespace replaycore::photo {
namespace {

// A header-only bitmap as the store hands it out in read mode 1.
struct Bitmap {
  BITMAPINFOHEADER header{};
  // The masks directly follow the header in memory, where a reader of BI_BITFIELDS expects them.
  // `size` covers them just for that compression: 52 bytes instead of 40.
  DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
  std::size_t size = sizeof(BITMAPINFOHEADER);

  Bitmap(int bits, LONG width, LONG height, DWORD compression = BI_RGB) {
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(bits);
    header.biCompression = compression;
    if (compression == BI_BITFIELDS) size += sizeof(masks);
  }
  const BITMAPINFO* info() const { return reinterpret_cast<const BITMAPINFO*>(&header); }
};

// One bitmap element of a test page.
struct Element {
  int kind;  // 8 or 9
  int bits;
  LONG width, height;  // of the bitmap; negative height for top-down
  RECT place;          // kind 8: x, y, scan count in right; kind 9: destination x, y, width, height
  RECT source;         // kind 8: clip; kind 9: source x, y, width, height
  DWORD rop = bandrast::SRCCOPY;
  DWORD compression = BI_RGB;
  LONG first_scan = 0;
};

// 1:1 set-DIB-bits band of w x h at (x, y), clipped to itself.
Element Band(int bits, LONG x, LONG y, LONG w, LONG h) {
  // The scan count travels in place.right, and the clip is given by its edges in page coordinates.
  // Kind 9 uses the same two rectangles differently, with width and height in right and bottom.
  return {8, bits, w, h, {x, y, h, 0}, {x, y, x + w, y + h}};
}

// Stretch of a sw x sh bitmap to dw x dh at (x, y).
Element Stretch(int bits, LONG x, LONG y, LONG dw, LONG dh, LONG sw, LONG sh) {
  return {9, bits, sw, sh, {x, y, dw, dh}, {0, 0, sw, sh}};
}

bool Offer(PexTileSet& set, int index, const Element& e) {
  // The payload points into this local bitmap, so its `info` is valid only until Offer returns.
  // The result tells whether the element became a tile.
  Bitmap bitmap(e.bits, e.width, e.height, e.compression);
  if (e.kind == 8) {
    DibToDevicePayload payload{};
    payload.x = e.place.left;
    payload.y = e.place.top;
    payload.firstScan = e.first_scan;
    payload.scanCount = e.place.right;
    payload.clip = e.source;
    payload.info = bitmap.info();
    payload.infoSize = bitmap.size;
    return set.OfferDibToDevice(index, payload);
  }
  StretchDibPayload payload{};
  payload.dstX = e.place.left;
  payload.dstY = e.place.top;
  payload.dstWidth = e.place.right;
  payload.dstHeight = e.place.bottom;
  payload.srcX = e.source.left;
  payload.srcY = e.source.top;
  payload.srcWidth = e.source.right;
  payload.srcHeight = e.source.bottom;
  payload.info = bitmap.info();
  payload.infoSize = bitmap.size;
  payload.rop = e.rop;
  return set.OfferStretchDib(index, payload);
}

// Effect, level and noise are set to values that differ from the switched-off ones (-1 and 0), so
// the grouping test can tell whether a group kept them or lost them.
PexParams LayerParams() {
  PexParams params{};
  params.size = 52;
  params.version = 1;
  params.effect_selector = 2;
  params.effect_level = 5;
  params.noise_flag = 1;
  return params;
}

// The order matters: tiles are offered first, then grouped, then placed within their groups.
// Elements get the odd numbers 1, 3, 5, so an element number cannot pass for a tile's position in
// the list. Refused elements are skipped without notice and show up in the tile count.
PexTileSet Page(const std::vector<Element>& elements) {
  PexTileSet set;
  for (std::size_t i = 0; i < elements.size(); ++i) Offer(set, static_cast<int>(2 * i + 1), elements[i]);
  set.BuildGroups(LayerParams());
  set.PlaceTiles();
  return set;
}

// A joined_width of 0 skips the size check and an empty tile_y skips the positions, for cases
// where these are not the point. `flags` and `joined` need one entry for each group, because the
// test indexes both by group number.
struct GroupingCase {
  const char* name;
  std::vector<Element> elements;
  std::size_t tiles;
  std::vector<std::int32_t> flags;  // one per group, in group order
  std::vector<std::int32_t> joined;
  std::int32_t joined_width, joined_height;  // of the first group
  std::vector<std::int32_t> tile_y;          // positions in the first group, in tile order
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// failure messages instead of a dump of its bytes.
void PrintTo(const GroupingCase& c, std::ostream* os) { *os << c.name; }

class Grouping : public ::testing::TestWithParam<GroupingCase> {};

TEST_P(Grouping, FormsTheGroupsOfThePage) {
  const GroupingCase& c = GetParam();
  PexTileSet set = Page(c.elements);
  ASSERT_EQ(set.tiles().size(), c.tiles);
  ASSERT_EQ(set.groups().size(), c.flags.size());
  for (std::size_t g = 0; g < c.flags.size(); ++g) {
    const PexGroup& group = set.groups()[g];
    EXPECT_EQ(group.flags, c.flags[g]) << "group " << g;
    EXPECT_EQ(group.joined, c.joined[g]) << "group " << g;
    // A joined group keeps the page's effect and noise settings, while a mosaic has both switched
    // off. The effect level stays 5 in either case.
    EXPECT_EQ(group.params.effect_selector, group.joined ? 2 : -1) << "group " << g;
    EXPECT_EQ(group.params.noise_flag, group.joined ? 1 : 0) << "group " << g;
    EXPECT_EQ(group.params.effect_level, 5);
  }
  if (c.joined_width) {
    EXPECT_EQ(set.groups()[0].joined_width, c.joined_width);
    EXPECT_EQ(set.groups()[0].joined_height, c.joined_height);
  }
  std::vector<std::int32_t> ys;
  for (const PexTile& tile : set.tiles()) {
    if (tile.group == 0) ys.push_back(tile.y);
  }
  if (!c.tile_y.empty()) {
    EXPECT_EQ(ys, c.tile_y);
  }
}

// Scales are compared between tiles. 100 to 200 is a factor of 2.0 and 80 to 200 is 2.5, too far
// apart to join. 48 to 100 is about 2.08, some 4 % from 2.0, so those tiles join with a height of
// 50 + 48 = 98 source rows, the second starting at row 50. The tiles of a mosaic all stay at
// position 0.
const GroupingCase kGroupingCases[] = {
    {"ThreeEqualBandsJoinOneAboveTheOther",
     {Band(24, 10, 0, 100, 40), Band(24, 10, 40, 100, 30), Band(24, 10, 70, 100, 50)},
     3, {kGroupStacked}, {1}, 100, 120, {0, 40, 70}},
    {"BandsOfDifferentWidthsFormAMosaic",
     {Band(24, 0, 0, 100, 40), Band(24, 0, 40, 80, 40)},
     2, {kGroupStacked | kGroupMisaligned}, {0}, 0, 0, {0, 0}},
    {"TwoByTwoTilesFormAMosaic",
     {Band(24, 0, 0, 50, 50), Band(24, 50, 0, 50, 50), Band(24, 0, 50, 50, 50), Band(24, 50, 50, 50, 50)},
     4, {kGroupSideBySide | kGroupStacked | kGroupMisaligned | kGroupOverlap}, {0}, 0, 0, {}},
    {"StretchesMoreThanATenthApartFormAMosaic",
     {Stretch(24, 0, 0, 200, 100, 100, 50), Stretch(24, 0, 100, 200, 100, 80, 40)},
     2, {kGroupStacked | kGroupScaleFar}, {0}, 0, 0, {}},
    {"StretchesWithinATenthJoinAndAbut",
     {Stretch(24, 0, 0, 200, 100, 100, 50), Stretch(24, 0, 100, 200, 100, 100, 48)},
     2, {kGroupStacked | kGroupScaleNear}, {1}, 100, 98, {0, 50}},
    {"TwentyFourBitBesideThirtyTwoBitStayApart",
     {Band(24, 0, 0, 100, 40), Band(32, 0, 40, 100, 40)},
     2, {0, 0}, {1, 1}, 100, 40, {0}},
    {"EightBitBitmapIsNoTile",
     {Band(24, 0, 0, 100, 40), Band(8, 0, 40, 100, 40)},
     1, {0}, {1}, 100, 40, {0}},
    {"SetDibBitsBesideStretchStayApart",
     {Band(24, 0, 0, 100, 40), Stretch(24, 0, 40, 100, 40, 100, 40)},
     2, {0, 0}, {1, 1}, 100, 40, {0}},
    {"OverlappingOneToOneBandsJoinAcross",
     {Band(24, 0, 0, 100, 40), Band(24, 60, 0, 100, 40)},
     2, {kGroupSideBySide}, {1}, 0, 0, {0, 0}},
    {"OverlappingStretchesCannotJoin",
     {Stretch(24, 0, 0, 200, 100, 100, 50), Stretch(24, 50, 50, 200, 100, 100, 50)},
     2, {kGroupOverlap}, {0}, 0, 0, {}},
};

// The case's name becomes part of the test's name, so it has to be unique within the table and
// free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Tiles, Grouping, ::testing::ValuesIn(kGroupingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// For a case that expects no tile the test stops after the count, so the fields after `tile` are
// just fillers.
struct OfferCase {
  const char* name;
  Element element;
  bool tile;
  RECT rect;  // expected tile rectangle
  LONG source_width, source_height, source_column, source_row;
};

void PrintTo(const OfferCase& c, std::ostream* os) { *os << c.name; }

class Offering : public ::testing::TestWithParam<OfferCase> {};

TEST_P(Offering, MakesATileOnlyOfAPhotograph) {
  const OfferCase& c = GetParam();
  PexTileSet set;
  EXPECT_EQ(Offer(set, 7, c.element), c.tile);
  ASSERT_EQ(set.tiles().size(), c.tile ? 1u : 0u);
  if (!c.tile) return;
  const PexTile& tile = set.tiles()[0];
  EXPECT_EQ(tile.element, 7);
  // A new tile belongs to no group and has no position yet: BuildGroups and PlaceTiles supply
  // those later. The four positions are combined with OR below, which gives 0 only if each of them
  // is 0.
  EXPECT_EQ(tile.group, -1);
  EXPECT_EQ(tile.kind, c.element.kind);
  EXPECT_EQ(tile.left, c.rect.left);
  EXPECT_EQ(tile.top, c.rect.top);
  EXPECT_EQ(tile.right, c.rect.right);
  EXPECT_EQ(tile.bottom, c.rect.bottom);
  EXPECT_EQ(tile.source_width, c.source_width);
  EXPECT_EQ(tile.source_height, c.source_height);
  EXPECT_EQ(tile.source_column, c.source_column);
  EXPECT_EQ(tile.source_row, c.source_row);
  EXPECT_EQ(tile.x | tile.y | tile.x_end | tile.y_end, 0);
}

Element With(Element e, DWORD rop, DWORD compression = BI_RGB) {
  e.rop = rop;
  e.compression = compression;
  return e;
}

// Meant for kind 8, where `source` holds the clip's edges. A first scan above 0 together with the
// full scan count asks for more lines than the bitmap has.
Element Clipped(Element e, RECT clip, LONG first_scan = 0) {
  e.source = clip;
  e.first_scan = first_scan;
  return e;
}

// Meant for kind 9, where `source` holds x, y, width and height rather than edges.
Element Sourced(Element e, RECT source) {
  e.source = source;
  return e;
}

// The band at (10, 10) of 30 x 20 covers 10 to 40 across and 10 to 30 down. Clipped to (20, 12,
// 25, 18) it becomes a tile of 5 x 6 pixels that starts at column 10, row 2 of the bitmap. A
// negative stretch size swaps the edges, so x = 100 with width -40 covers 60 to 100. For a stretch
// of part of a bitmap the source column and row stay 0.
const OfferCase kOfferCases[] = {
    {"OneToOneBand", Band(24, 5, 6, 30, 20), true, {5, 6, 35, 26}, 30, 20, 0, 0},
    {"TopDownSixteenBit", Element{8, 16, 30, -20, {0, 0, 20, 0}, {0, 0, 30, 20}}, true, {0, 0, 30, 20}, 30, 20, 0, 0},
    {"BitFieldsThirtyTwoBit", With(Band(32, 0, 0, 30, 20), bandrast::SRCCOPY, BI_BITFIELDS), true, {0, 0, 30, 20},
     30, 20, 0, 0},
    {"RunLengthCompressed", With(Band(24, 0, 0, 30, 20), bandrast::SRCCOPY, 1), false, {}, 0, 0, 0, 0},
    {"OneFourAndEightBitAreNoPhotographs", Band(8, 0, 0, 30, 20), false, {}, 0, 0, 0, 0},
    {"FourBit", Band(4, 0, 0, 30, 20), false, {}, 0, 0, 0, 0},
    {"ZeroWidthBitmap", Element{8, 24, 0, 20, {0, 0, 20, 0}, {0, 0, 30, 20}}, false, {}, 0, 0, 0, 0},
    // The clip is trimmed to the bitmap as placed; the pixels start at the offset.
    {"ClipWiderThanTheBand", Clipped(Band(24, 10, 10, 30, 20), {0, 15, 100, 100}), true, {10, 15, 40, 30}, 30, 15,
     0, 5},
    {"ClipInsideTheBand", Clipped(Band(24, 10, 10, 30, 20), {20, 12, 25, 18}), true, {20, 12, 25, 18}, 5, 6, 10, 2},
    {"ClipBesideTheBand", Clipped(Band(24, 10, 10, 30, 20), {40, 10, 60, 30}), false, {}, 0, 0, 0, 0},
    {"EmptyClip", Clipped(Band(24, 10, 10, 30, 20), {20, 20, 20, 25}), false, {}, 0, 0, 0, 0},
    {"ScanLinesBeyondTheBitmap", Clipped(Band(24, 10, 10, 30, 20), {10, 10, 40, 30}, 1), false, {}, 0, 0, 0, 0},
    {"StretchNormalisesANegativeWidth", Stretch(24, 100, 10, -40, 20, 20, 10), true, {60, 10, 100, 30}, 20, 10, 0,
     0},
    {"StretchNormalisesANegativeHeight", Stretch(24, 0, 50, 40, -20, 20, 10), true, {0, 30, 40, 50}, 20, 10, 0, 0},
    {"StretchOtherThanSourceCopy", With(Stretch(24, 0, 0, 40, 20, 20, 10), 0x8800C6), false, {}, 0, 0, 0, 0},
    {"StretchOfZeroWidth", Stretch(24, 0, 0, 0, 20, 20, 10), false, {}, 0, 0, 0, 0},
    {"StretchSourceBeyondTheBitmap", Sourced(Stretch(24, 0, 0, 40, 20, 20, 10), {5, 0, 20, 10}), false, {}, 0, 0, 0,
     0},
    {"StretchNegativeSourceSize", Sourced(Stretch(24, 0, 0, 40, 20, 20, 10), {0, 0, -20, 10}), false, {}, 0, 0, 0,
     0},
    {"StretchOfPartOfTheBitmap", Sourced(Stretch(24, 0, 0, 40, 20, 20, 10), {5, 2, 10, 8}), true, {0, 0, 40, 20},
     10, 8, 0, 0},
    {"StretchBeyondThirtyTwoBits", Stretch(24, 0x7FFFFFF0, 0, 0x100, 20, 20, 10), false, {}, 0, 0, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Tiles, Offering, ::testing::ValuesIn(kOfferCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TileSet, ShortOrMissingHeaderIsNoPhotograph) {
  Bitmap bitmap(24, 10, 10);
  EXPECT_EQ(PhotoFormat(bitmap.info(), sizeof(BITMAPINFOHEADER)), 24);
  // One byte less than the header is refused even though the memory behind the pointer is
  // complete: the stated size decides. The answer is the bit count, with kFormatTopDown added for
  // a negative height, or 0 for anything that is no photograph.
  EXPECT_EQ(PhotoFormat(bitmap.info(), sizeof(BITMAPINFOHEADER) - 1), 0);
  EXPECT_EQ(PhotoFormat(nullptr, sizeof(BITMAPINFOHEADER)), 0);
  Bitmap top_down(32, 10, -10);
  EXPECT_EQ(PhotoFormat(top_down.info(), top_down.size), 32 + kFormatTopDown);
}

TEST(TileSet, AddingNoRecordIsAnInvalidArgument) {
  PexTileSet set;
  try {
    set.AddTile(nullptr);
    FAIL() << "no exception";
  } catch (const ReplayException::InvalidArg& e) {
    EXPECT_STREQ(e.message(), "Invalid argument.");
    EXPECT_EQ(e.status(), 5);
  }
  PexTile tile{};
  // The return value is the number of tiles after the addition. Adding the same record twice gives
  // two tiles; duplicates are not merged.
  EXPECT_EQ(set.AddTile(&tile), 1u);
  EXPECT_EQ(set.AddTile(&tile), 2u);
}

TEST(TileSet, ScalesAreComparedInSixtyFourBits) {
  // 50,000 x 52,000 and 50,000 x 50,000 wrap in 32 bits; 4 % apart is near.
  PexTileSet set = Page({Stretch(24, 0, 0, 50000, 10, 50000, 10), Stretch(24, 0, 10, 52000, 10, 50000, 10)});
  ASSERT_EQ(set.groups().size(), 1u);
  // The bands start at the same left edge but end at 50,000 and 52,000, which adds the misaligned
  // flag to the two expected from their places and scales.
  EXPECT_EQ(set.groups()[0].flags, kGroupStacked | kGroupMisaligned | kGroupScaleNear);
}

TEST(TileSet, JoinedStretchedBandsLieAtTheirScaledPlaces) {
  // Two 72-dpi bands drawn ten times enlarged, one above the other.
  PexTileSet set = Page({Stretch(24, 100, 200, 1000, 300, 100, 30), Stretch(24, 100, 500, 1000, 200, 100, 20)});
  ASSERT_EQ(set.groups().size(), 1u);
  const PexGroup& group = set.groups()[0];
  EXPECT_EQ(group.joined, 1);
  // The joined size is in source pixels, 30 + 20 rows, whereas the group's edges stay in page
  // units. The largest width and height are those of single tiles, here 100 and 30.
  EXPECT_EQ(group.joined_width, 100);
  EXPECT_EQ(group.joined_height, 50);
  EXPECT_EQ(group.largest_width, 100);
  EXPECT_EQ(group.largest_height, 30);
  EXPECT_EQ((std::vector<LONG>{group.left, group.top, group.right, group.bottom}),
            (std::vector<LONG>{100, 200, 1100, 700}));
  EXPECT_EQ(group.count, 2);
  const PexTile& second = set.tiles()[1];
  // The second band starts 300 page units below the first, and at ten units to a pixel that is
  // source row 30. The end positions are exclusive: 30 + 20 = 50.
  EXPECT_EQ(second.y, 30);
  EXPECT_EQ(second.y_end, 50);
  EXPECT_EQ(second.x_end, 100);
}

TEST(TileSet, TilesTouchingThroughALaterTileShareOneGroup) {
  // Tiles 0 and 2 touch only through tile 1, which comes last.
  PexTileSet set = Page({Band(24, 0, 0, 100, 10), Band(24, 0, 20, 100, 10), Band(24, 0, 10, 100, 10)});
  // The first two bands leave a gap from 10 to 20 that the third one fills. A search that looked
  // once at each tile in list order would leave the second band in a group of its own.
  ASSERT_EQ(set.groups().size(), 1u);
  EXPECT_EQ(set.groups()[0].count, 3);
  EXPECT_EQ(set.groups()[0].joined_height, 30);
  for (const PexTile& tile : set.tiles()) EXPECT_EQ(tile.group, 0);
}

TEST(TileSet, DroppingAGroupLeavesItsTilesWithoutGroup) {
  PexTileSet set = Page({Band(24, 0, 0, 100, 40), Band(32, 200, 0, 100, 40), Band(24, 0, 40, 100, 40)});
  ASSERT_EQ(set.groups().size(), 2u);
  // The group number is read before the drop, since dropping the group resets it in its tiles. The
  // 32-bit tile sits between the two 24-bit ones in the list, so the drop has to go by group and
  // not by a run of neighbouring tiles.
  const int group24 = set.tiles()[0].group;
  set.DropGroup(static_cast<std::size_t>(group24));
  EXPECT_EQ(set.tiles()[0].group, -1);
  EXPECT_EQ(set.tiles()[2].group, -1);
  // Just the existence of a group is checked, not its number, so the remaining groups may be
  // renumbered after a drop.
  EXPECT_NE(set.tiles()[1].group, -1);
  set.DropGroup(99);  // no such group: nothing happens
  EXPECT_NE(set.tiles()[1].group, -1);
}

TEST(TileSet, FindsEveryTileOfListsUpToFiveHundred) {
  for (std::size_t n = 1; n <= 500; ++n) {
    // Exactly n records on the heap, so a read beyond them is reported.
    auto tiles = std::make_unique<PexTile[]>(n);
    for (std::size_t i = 0; i < n; ++i) tiles[i].element = static_cast<std::int32_t>(2 * i + 1);
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_EQ(FindTileIndex(tiles.get(), n, static_cast<std::int32_t>(2 * i + 1)), static_cast<int>(i))
          << n << " tiles";
    }
    // The even numbers from 0 to 2n are not in the list: one falls before the first tile, one into
    // each gap and one after the last. Running this for each length up to 500 covers the end
    // points of a search for odd and even counts alike.
    for (std::size_t i = 0; i <= n; ++i) {
      ASSERT_EQ(FindTileIndex(tiles.get(), n, static_cast<std::int32_t>(2 * i)), -1) << n << " tiles";
    }
    ASSERT_EQ(FindTileIndex(tiles.get(), n, -5), -1);
  }
  EXPECT_EQ(FindTileIndex(nullptr, 0, 3), -1);
}

TEST(TileSet, MulDivRoundsToNearestAndSurvivesAZeroDivisor) {
  // Halves round away from zero: 0.5 gives 1 and -0.5 gives -1. The product of two values of
  // 0x7FFFFFFF needs 64 bits before the division brings it back into range, and a divisor of 0
  // yields 0 instead of a trap.
  EXPECT_EQ(MulDivRounded(1, 1, 2), 1);
  EXPECT_EQ(MulDivRounded(1, 1, 3), 0);
  EXPECT_EQ(MulDivRounded(-1, 1, 2), -1);
  EXPECT_EQ(MulDivRounded(0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF), 0x7FFFFFFF);
  EXPECT_EQ(MulDivRounded(5, 7, 0), 0);
}

}  // namespace
}  // namespace replaycore::photo
