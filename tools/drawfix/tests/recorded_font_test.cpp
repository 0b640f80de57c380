// The recorded pages' font: the window layer's console font, enlarged by
// whole pixels, with a glyph of its own for every letter and digit.
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>

#include "drawfix/recorded_font.h"
#include "record_walk.h"

namespace platform::ui {
// The raster back end's glyphs, converted from the same console font.
extern const unsigned char kConsoleFontImage[];
// The array is declared without a bound, so sizeof cannot give its length; the separate size is
// what yields the end pointer for the copy.
extern const std::size_t kConsoleFontImageSize;
}  // namespace platform::ui

namespace drawfix {
namespace {

using testing::U16;
using testing::U32;

// Reads a fixed-pitch raster-font image with six-byte table entries whose
// glyph offsets count from `base` bytes before the header.
struct FontImage {
  Bytes bytes;
  // Subtracted from each table offset to turn it into an index into bytes; 0 when offsets count
  // from the header itself.
  std::size_t base = 0;
  unsigned Width() const { return U16(bytes, 20); }
  unsigned Height() const { return U16(bytes, 22); }
  unsigned First() const { return bytes.at(29); }
  unsigned Last() const { return bytes.at(30); }
  bool Ink(unsigned code, unsigned col, unsigned row) const {
    // The table starts at byte 82 and the offset follows two bytes into its entry. With First()
    // 0x20, 'A' is entry 33, so its offset is read at 82 + 198 + 2 = 282.
    const std::size_t glyph = U32(bytes, 82 + (code - First()) * 6 + 2) - base;
    // Glyph bytes run down a strip eight pixels wide before the next strip begins. At height 32,
    // column 9 of row 3 is byte 1 * 32 + 3 = 35, mask 0x40. The at() calls throw if a bad offset
    // leads outside the image.
    return bytes.at(glyph + (col / 8) * Height() + row) & (0x80 >> (col % 8));
  }
  // Flattens the glyph row by row into '#' and '.', so glyphs can be compared, used as map keys
  // and printed on failure.
  std::string Glyph(unsigned code) const {
    std::string bits;
    for (unsigned r = 0; r < Height(); ++r)
      for (unsigned c = 0; c < Width(); ++c) bits += Ink(code, c, r) ? '#' : '.';
    return bits;
  }
};

FontImage Recorded(unsigned scale) {
  // RecordedFont fills this in through the pointer, so it must run before the return below reads
  // base.
  std::uint16_t base = 0;
  Bytes bytes = RecordedFont(scale, &base);
  return {std::move(bytes), base};
}

TEST(RecordedFont, IsTheWindowLayersConsoleFontAtScaleOne) {
  const FontImage font = Recorded(1);
  const FontImage window{Bytes(platform::ui::kConsoleFontImage,
                               platform::ui::kConsoleFontImage + platform::ui::kConsoleFontImageSize),
                         0};
  ASSERT_EQ(font.Width(), window.Width());
  ASSERT_EQ(font.Height(), window.Height());
  ASSERT_EQ(font.First(), 0x20u);
  ASSERT_EQ(font.Last(), 0xFFu);
  EXPECT_EQ(font.bytes.at(24) & 1, 0) << "fixed pitch";
  // Pixels are compared through each image's own table, not byte for byte, because the two images
  // count their glyph offsets from different bases.
  for (unsigned code = font.First(); code <= font.Last(); ++code)
    EXPECT_EQ(font.Glyph(code), window.Glyph(code)) << "code " << code;
}

TEST(RecordedFont, EachScaleEnlargesEveryPixelToASquare) {
  const FontImage one = Recorded(1);
  for (unsigned scale : {2u, 4u, 8u}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    const FontImage font = Recorded(scale);
    const GlyphCell cell = RecordedFontCell(scale);
    ASSERT_EQ(font.Width(), one.Width() * scale);
    ASSERT_EQ(font.Height(), one.Height() * scale);
    EXPECT_EQ(cell.width, static_cast<int>(font.Width()));
    EXPECT_EQ(cell.height, static_cast<int>(font.Height()));
    for (unsigned code : {unsigned{'A'}, unsigned{'g'}, unsigned{'7'}, 0xE9u}) {
      // Mismatches are summed so that a wrong glyph gives one failure, not one per pixel. Dividing
      // by the scale maps each square back to its source: at scale 4, columns 0 to 3 all read
      // column 0.
      std::size_t differing = 0;
      for (unsigned r = 0; r < font.Height(); ++r)
        for (unsigned c = 0; c < font.Width(); ++c) differing += font.Ink(code, c, r) != one.Ink(code, c / scale, r / scale);
      EXPECT_EQ(differing, 0u) << "code " << code;
    }
  }
}

TEST(RecordedFont, LettersAndDigitsEachHaveAGlyphOfTheirOwn) {
  const FontImage font = Recorded(1);
  const std::string blank(font.Width() * font.Height(), '.');
  EXPECT_EQ(font.Glyph(' '), blank);
  std::map<std::string, char> seen;
  for (char c : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")) {
    const std::string glyph = font.Glyph(static_cast<unsigned char>(c));
    EXPECT_NE(glyph, blank) << c;
    // emplace leaves an existing entry alone, so on a clash it->second is the earlier character
    // with the same picture.
    const auto [it, added] = seen.emplace(glyph, c);
    EXPECT_TRUE(added) << c << " draws like " << it->second;
  }
}

}  // namespace
}  // namespace drawfix
