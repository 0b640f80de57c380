// Raster-font text: advances, measuring, justification, widths, opaque
// rectangles, both character-table layouts and malformed font images.
#include <array>
#include <functional>
#include <random>

#include "drawfix/font_builder.h"
#include "test_support.h"

namespace bandrast::testing {

using drawfix::FontSpec;

namespace {

// Fixture with a white 120 by 30 band at 24 bits. Tests place the string through x_ and y_, draw
// with Draw, and compare rows of pixels through Row as text.
class Text : public ::testing::Test {
 protected:
  Text() : band_(24, 120, 30) { band_.Fill(0xFF); }

  // The font's byte size goes in as the last argument, which is what the malformed image test
  // relies on when it passes truncated images. The string is untyped because glyph index fonts
  // take 16-bit units instead of characters.
  LONG Draw(const std::vector<std::uint8_t>& font, const void* string, INT count, DRAWMODE* mode,
            const RECT* clip = &kWide, const SHORT* widths = nullptr, const RECT* opaque = nullptr,
            UINT options = 0, unsigned headerOffset = 6) {
    return BRSDevExtTextOut(band_.handle(), x_, y_, clip, string, count, font.data(), static_cast<INT>(headerOffset),
                            mode, nullptr, widths, opaque, options, font.size());
  }
  // The ink columns of band row y, as a string of '#' (text colour black), '-'
  // (background) and '.' (untouched white).
  std::string Row(long y, long from = 0, long to = 60) {
    // Only exact black and exact white are told apart from the rest, so a test needs black text
    // and a background colour other than white for its cells to show as '-'. The range excludes
    // to.
    std::string line;
    for (long x = from; x < to; ++x) {
      auto p = band_.Pixel(x, y);
      line += p == std::vector<std::uint8_t>{0, 0, 0} ? '#' : p == std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF} ? '.' : '-';
    }
    return line;
  }

  static constexpr RECT kWide{-1000, -1000, 1000, 1000};
  TestBand band_;
  INT x_ = 0;
  INT y_ = 0;
};

TEST_F(Text, FixedPitchAdvancesWithCharExtra) {
  FontSpec spec;
  auto font = spec.Build();
  DRAWMODE mode = Mode(R2_COPYPEN, TRANSPARENT, 0x00FF0000, 0);
  mode.CharExtra = 2;
  // Each character advances 10 + 2 pixels, the last one included, giving 3 * 12 = 36.
  EXPECT_EQ(Draw(font, "ABC", 3, &mode), 36);
  EXPECT_EQ(Row(0, 0, 40), "##########..##########..##########......");
  band_.Fill(0xFF);
  // A negative count only measures: the result carries the font height 4 in the high word and the
  // width in the low word, and the band stays white.
  EXPECT_EQ(Draw(font, "ABC", -3, &mode), (4 << 16) + 36);
  EXPECT_EQ(Row(0, 0, 40), std::string(40, '.'));
}

TEST_F(Text, BreakJustificationDistributesTheExtra) {
  FontSpec spec;
  spec.first = ' ';
  spec.last = 'Z';
  // The break character is given relative to the first character, so 0 means the space here.
  spec.breakChar = 0;
  auto font = spec.Build();
  DRAWMODE mode = Mode(R2_COPYPEN, TRANSPARENT);
  // Five pixels over two breaks give 2 each with remainder 1, and BreakErr decides which break
  // receives the odd pixel. The total is 5 * 10 + 5 = 55.
  mode.TBreakExtra = 5;
  mode.BreakCount = 2;
  mode.BreakErr = 1;
  // First break gets 3 pixels (e 1 -> 0 -> 2), the second 2 (e 2 -> 1).
  EXPECT_EQ(Draw(font, "A B C", -5, &mode), (4 << 16) + 55);
  // The error term ends where it began, so the drawing call below starts from the same state and
  // must spread the extra in the same way.
  EXPECT_EQ(mode.BreakErr, 1);
  mode.BreakErr = 1;
  EXPECT_EQ(Draw(font, "A B C", 5, &mode), 55);
  EXPECT_EQ(mode.BreakErr, 1);
  // A at 0, space at 10, B at 23, space at 33, C at 45.
  EXPECT_EQ(Row(0, 0, 56), "####################...####################..##########.");
}

TEST_F(Text, CodesOutsideTheFontUseTheDefaultCharacter) {
  FontSpec spec;
  spec.first = 'A';
  spec.last = 'C';
  // Like the break character, this is an offset from the first character.
  spec.defaultChar = 1;  // 'B'
  spec.proportional = true;
  spec.width = [](unsigned e) { return 3u + e; };  // A 3, B 4, C 5
  // Only 'B' is solid while the others ink just their first column, so a substituted glyph is
  // recognisable by shape as well as by width.
  spec.ink = [](unsigned e, unsigned col, unsigned) { return e == 1 || col == 0; };
  auto font = spec.Build();
  DRAWMODE mode = Mode(R2_COPYPEN, TRANSPARENT);
  // 'Z' lies above the range and '@' just below it, so both ends of the range check are exercised;
  // each becomes a 'B' of width 4.
  EXPECT_EQ(Draw(font, "AZ@C", 4, &mode), 3 + 4 + 4 + 5);
  EXPECT_EQ(Row(0, 0, 20), "#..#########........");
}

TEST_F(Text, BothCharacterTableLayoutsReadTheSameFont) {
  // The same glyphs are built under both type values and must yield identical pixels, so the
  // expectations below do not depend on the type.
  for (WORD type : {WORD{0}, WORD{0x200}}) {
    SCOPED_TRACE(type);
    FontSpec spec;
    spec.type = type;
    spec.proportional = true;
    spec.width = [](unsigned e) { return 2u + e % 5; };
    // The checkerboard restarts in every glyph, so reading a wrong column or row, or starting a
    // glyph one pixel off, changes the pattern.
    spec.ink = [](unsigned, unsigned col, unsigned row) { return (col + row) % 2 == 0; };
    auto font = spec.Build();
    band_.Fill(0xFF);
    DRAWMODE mode = Mode(R2_COPYPEN, OPAQUE, 0x00808080, 0);
    // The widths 2 to 6 repeat after five characters, so 'F' and 'G' are 2 and 3 wide again and
    // the sum is 25.
    EXPECT_EQ(Draw(font, "ABCDEFG", 7, &mode), 2 + 3 + 4 + 5 + 6 + 2 + 3);
    for (long row = 0; row < 4; ++row) {
      std::string expected;
      for (char c : std::string("ABCDEFG")) {
        unsigned width = 2u + static_cast<unsigned>(c - 'A') % 5;
        for (unsigned col = 0; col < width; ++col) expected += (col + row) % 2 == 0 ? '#' : '-';
      }
      // The extra dot checks that column 25, the first one after the text, stays untouched even in
      // opaque mode.
      EXPECT_EQ(Row(row, 0, 26), expected + ".");
    }
  }
}

TEST_F(Text, GlyphIndexStringsUseTableWidthsWithoutSpacing) {
  FontSpec spec;
  spec.type = 0x20;
  // Index 3 is 7 wide, index 0 is 1 and index 1 is 3, so the widths alone add up to 11.
  spec.width = [](unsigned e) { return 2u * e + 1; };
  auto font = spec.Build(8);
  const std::uint16_t indexes[] = {3, 0, 1};
  DRAWMODE mode = Mode(R2_COPYPEN, TRANSPARENT);
  // Both values must have no effect on the layout: applying the character extra would give 11 + 3
  // * 5 = 26. BreakErr is expected to be cleared to 0 as well.
  mode.CharExtra = 5;
  mode.BreakErr = 7;
  EXPECT_EQ(Draw(font, indexes, 3, &mode), 7 + 1 + 3);
  EXPECT_EQ(Row(3, 0, 13), "###########..");
  EXPECT_EQ(Draw(font, indexes, -3, &mode), (4 << 16) + 11);
  EXPECT_EQ(mode.BreakErr, 0);
}

TEST_F(Text, CallerWidthsPlaceEachGlyph) {
  FontSpec spec;
  // Ink in the first column only, so each '#' in the row marks the start of a glyph.
  spec.ink = [](unsigned, unsigned col, unsigned) { return col == 0; };
  auto font = spec.Build();
  DRAWMODE mode = Mode(R2_COPYPEN, TRANSPARENT);
  const SHORT widths[] = {10, 20, 5};
  // The caller's widths set the distance to the next glyph, putting them at 0, 10 and 30. The last
  // entry, 5, is not used for the extent; the final glyph counts with its own width of 10.
  EXPECT_EQ(Draw(font, "ABC", 3, &mode, &kWide, widths), 30 + 10);
  EXPECT_EQ(Row(0, 0, 32), "#.........#...................#.");
  EXPECT_EQ(Draw(font, "ABC", 0, &mode, &kWide, widths), 0);
}

TEST_F(Text, TransparentAndOpaqueBackgrounds) {
  FontSpec spec;
  spec.ink = [](unsigned, unsigned col, unsigned) { return col < 3; };
  auto font = spec.Build();
  DRAWMODE transparent = Mode(R2_COPYPEN, TRANSPARENT, 0x00808080, 0);
  Draw(font, "A", 1, &transparent);
  EXPECT_EQ(Row(0, 0, 12), "###.........");
  // Drawn over the first result without refilling: the ink stays, and columns 3 to 9 of the cell
  // now turn to the background colour.
  DRAWMODE opaque = Mode(R2_COPYPEN, OPAQUE, 0x00808080, 0);
  Draw(font, "A", 1, &opaque);
  EXPECT_EQ(Row(3, 0, 12), "###-------..");
  // The glyph is four rows high, so the opaque cell must end at row 3.
  EXPECT_EQ(Row(4, 0, 12), "............");
}

TEST_F(Text, OpaqueRectangleIsClippedAndFilledEvenWithoutCharacters) {
  FontSpec spec;
  auto font = spec.Build();
  struct Case {
    const char* name;
    RECT opaque;
    RECT clip;
    bool hasClip;
    UINT options;
    INT count;
    RECT filled;  // band pixels painted in the background colour (offset applied)
    long glyphRows;  // glyph rows expected inside the fill
  };
  // The origin (5, 2) moves both rectangles. In the first case {0, 0, 100, 20} is cut by the clip
  // to {0, 0, 50, 20} and lands at {5, 2, 55, 22}. In the negative case the part below zero is cut
  // before the offset, so filling starts at (5, 2) and not at the band's corner; the bottom stops
  // at the band height of 30.
  const Case cases[] = {
      {"opaque", {0, 0, 100, 20}, {0, 0, 50, 50}, true, ETO_OPAQUE, 0, {5, 2, 55, 22}, 0},
      {"opaque and clipped", {0, 0, 100, 20}, {0, 0, 50, 50}, true, ETO_OPAQUE | ETO_CLIPPED, 1, {5, 2, 55, 22}, 4},
      {"clipped without clip", {0, 0, 6, 2}, {}, false, ETO_CLIPPED, 1, {0, 0, 0, 0}, 2},
      {"negative part cut", {-10, -10, 50, 50}, {-100, -100, 100, 100}, true, ETO_OPAQUE, 0, {5, 2, 55, 30}, 0},
      {"not opaque", {0, 0, 100, 20}, {0, 0, 50, 50}, true, 0, 0, {0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    band_.Fill(0xFF);
    // Setting the origin replaces the previous one: it is repeated for each case, yet the expected
    // position does not move.
    band_.SetOrigin(5, 2);
    // Transparent mode keeps the glyph cell from being painted, so any grey pixel can come only
    // from the opaque rectangle.
    DRAWMODE mode = Mode(R2_COPYPEN, TRANSPARENT, 0x00808080, 0);
    Draw(font, "A", c.count, &mode, c.hasClip ? &c.clip : nullptr, nullptr, &c.opaque, c.options);
    for (long y = 0; y < 30; ++y)
      for (long x = 0; x < 120; ++x) {
        auto p = band_.Pixel(x, y);
        bool glyph = c.count > 0 && x >= 5 && x < 15 && y >= 2 && y < 2 + std::min<long>(4, c.glyphRows) &&
                     (c.filled.right == 0 || (x < c.filled.right && y < c.filled.bottom));
        // With no clip rectangle, ETO_CLIPPED makes the opaque rectangle bound the glyph instead:
        // 6 of its 10 columns and 2 of its 4 rows remain, and nothing is filled.
        if (!c.hasClip && c.count > 0) glyph = x >= 5 && x < 11 && y >= 2 && y < 4;
        bool fill = x >= c.filled.left && x < c.filled.right && y >= c.filled.top && y < c.filled.bottom;
        // Ink wins over the fill. Comparing one byte is enough because black, this grey and white
        // each have equal colour bytes.
        std::uint8_t expected = glyph ? 0x00 : fill ? 0x80 : 0xFF;
        ASSERT_EQ(p[0], expected) << x << "," << y;
      }
  }
}

TEST_F(Text, GlyphsOutsideTheClipDrawNothing) {
  FontSpec spec;
  auto font = spec.Build();
  DRAWMODE mode = Mode(R2_COPYPEN, OPAQUE, 0x00808080, 0);
  RECT clip{20, 0, 60, 30};
  x_ = 5;
  // The glyph covers columns 5 to 14, wholly left of the clip, yet the full advance of 10 is still
  // returned.
  EXPECT_EQ(Draw(font, "A", 1, &mode, &clip), 10);
  EXPECT_EQ(Row(0, 0, 60), std::string(60, '.'));
  x_ = 15;
  Draw(font, "A", 1, &mode, &clip);
  // From x = 15 the glyph covers 15 to 24, and the clip keeps only 20 to 24.
  EXPECT_EQ(Row(0, 0, 30), "....................#####.....");
}

// Seeded random glyphs drawn at random places, partly clipped or off the
// band, on 8- and 24-bit bands over random contents: every pixel equals a
// plain reference that places each glyph pixel from the font's own ink
// function (ink colour on ink, background colour only when opaque).
TEST(TextAgreement, GlyphPixelsMatchAPixelByPixelReference) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    // Each case depends on the order of these draws, so adding or moving one changes what every
    // seed tests. The distribution's results may also differ between standard libraries.
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const WORD depth = pick(0, 1) ? 24 : 8;
    const LONG width = pick(1, 70), height = pick(1, 30);
    TestBand band(depth, width, height);
    // The row padding gets random bytes too, and the final comparison requires it to be unchanged.
    for (std::size_t i = 0; i < band.size(); ++i) band.bits()[i] = static_cast<std::uint8_t>(random());

    FontSpec spec;
    spec.proportional = pick(0, 1) == 1;
    spec.pixWidth = static_cast<WORD>(pick(1, 20));
    spec.pixHeight = static_cast<WORD>(pick(1, 16));
    spec.first = 'A';
    spec.last = 'D';
    std::vector<unsigned> widths(4);
    for (unsigned& w : widths) w = spec.proportional ? static_cast<unsigned>(pick(1, 20)) : spec.pixWidth;
    // Sized for 4 glyphs of at most 20 columns and 16 rows, matching the upper limits picked
    // above. The largest index is (3 * 20 + 19) * 16 + 15 = 1279, the last element; raising a
    // limit means enlarging this table and its index formula.
    std::vector<std::uint8_t> inkTable(4 * 20 * 16);
    for (std::uint8_t& bit : inkTable) bit = pick(0, 2) == 0;
    auto ink = [&](unsigned e, unsigned col, unsigned row) { return inkTable[(e * 20 + col) * 16 + row] != 0; };
    spec.width = [&](unsigned e) { return widths[e]; };
    spec.ink = ink;
    const auto font = spec.Build();

    std::string text;
    for (int i = pick(1, 6); i > 0; --i) text += static_cast<char>('A' + pick(0, 3));
    const bool opaque = pick(0, 1) == 1;
    DRAWMODE mode = Mode(R2_COPYPEN, opaque ? OPAQUE : TRANSPARENT, static_cast<DWORD>(random()) & 0xFFFFFF,
                         static_cast<DWORD>(random()) & 0xFFFFFF);
    mode.CharExtra = static_cast<SHORT>(pick(0, 3));
    const INT x = pick(-30, 75), y = pick(-20, 35);
    // The edges are picked independently, so the clip can be empty or inverted, such as left 30
    // with right 10. The reference then rejects every pixel, and the rasteriser must draw nothing
    // as well.
    const RECT clip{pick(-5, 40), pick(-5, 20), pick(0, 80), pick(0, 40)};

    std::vector<std::uint8_t> expected = band.Snapshot();
    const int bpp = band.bpp();
    auto bytesOf = [](DWORD colour) {
      // Colours hold blue in bits 16 to 23, so the bytes come out in the band's b, g, r order. An
      // 8-bit band uses only the first of them.
      return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
                                         static_cast<std::uint8_t>(colour)};
    };
    const auto inkBytes = bytesOf(mode.TextColor), paperBytes = bytesOf(mode.bkColor);
    long long at = x;
    for (char c : text) {
      const unsigned e = static_cast<unsigned>(c - 'A');
      for (unsigned col = 0; col < widths[e]; ++col)
        for (unsigned row = 0; row < spec.pixHeight; ++row) {
          const long long px = at + col, py = static_cast<long long>(y) + row;
          // This must come before the index into expected is formed, since glyphs may start left
          // of, above or beyond the band.
          if (px < 0 || py < 0 || px >= width || py >= height) continue;
          if (px < clip.left || px >= clip.right || py < clip.top || py >= clip.bottom) continue;
          const bool isInk = ink(e, col, row);
          if (!isInk && !opaque) continue;
          const auto& colour = isInk ? inkBytes : paperBytes;
          for (int b = 0; b < bpp; ++b)
            expected[static_cast<std::size_t>(py * band.stride() + px * bpp + b)] = colour[static_cast<std::size_t>(b)];
        }
      // The character extra only moves the next glyph. Its columns are not painted, even in opaque
      // mode, and keep the random contents.
      at += widths[e] + mode.CharExtra;
    }

    BRSDevExtTextOut(band.handle(), x, y, &clip, text.data(), static_cast<INT>(text.size()), font.data(), 6, &mode,
                     nullptr, nullptr, nullptr, 0, font.size());
    ASSERT_EQ(band.Snapshot(), expected);
    ASSERT_TRUE(band.GuardsIntact());
  }
}

// Font images are checked against their size: a header, table entry or glyph
// beyond it draws nothing (not even the opaque rectangle) and fails.
TEST_F(Text, MalformedFontImagesDrawNothingAndFail) {
  FontSpec spec;
  auto good = spec.Build();
  struct Case {
    const char* name;
    std::vector<std::uint8_t> image;
    unsigned headerOffset;
    const char* string;
    INT count;
  };
  // The cut falls after the first 4-byte entry and halfway through the second, so 'B' has no
  // complete entry. The count of -2 shows that measuring fails too, although it draws nothing.
  std::vector<std::uint8_t> noTable(good.begin(), good.begin() + 6 + 82 + 6);  // entry 'A' only
  // One missing byte at the end affects only the last glyph, which is why that case draws 'Z'.
  std::vector<std::uint8_t> shortGlyph(good.begin(), good.end() - 1);
  // Glyph 'A' pointed at the 6 bytes before the header, outside the block.
  std::vector<std::uint8_t> glyphBeforeHeader = good;
  // These two bytes are the glyph offset in the entry of 'A'; its width in the two bytes before
  // them stays valid.
  glyphBeforeHeader[6 + 82 + 2] = 0;
  glyphBeforeHeader[6 + 82 + 3] = 0;
  std::vector<Case> cases = {
      {"header beyond the image", std::vector<std::uint8_t>(good.begin(), good.begin() + 30), 6, "A", 1},
      {"header offset beyond the image", good, 0xFFFF, "A", 1},
      {"table entry beyond the image", noTable, 6, "AB", -2},
      {"glyph beyond the image", shortGlyph, 6, "Z", 1},
      {"glyph before the header", glyphBeforeHeader, 6, "A", 1},
      {"no string", good, 6, nullptr, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    band_.Fill(0xFF);
    DRAWMODE mode = Mode(R2_COPYPEN, OPAQUE, 0x00808080, 0);
    // If the rectangle were filled before the font is checked, its grey would show in the white
    // band.
    RECT opaque{0, 0, 20, 20};
    EXPECT_EQ(Draw(c.image, c.string, c.count, &mode, &kWide, nullptr, &opaque, ETO_OPAQUE, c.headerOffset),
              BRS_FAILURE_32);
    auto bytes = band_.Snapshot();
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0xFF; }));
  }
  DRAWMODE mode = Mode();
  // The image pointer is null but the stated size is 100, so the failure has to come from the
  // pointer and not from a size check.
  EXPECT_EQ(BRSDevExtTextOut(band_.handle(), 0, 0, &kWide, "A", 1, nullptr, 0, &mode, nullptr, nullptr, nullptr, 0,
                             100),
            BRS_FAILURE_32);
}

}  // namespace
}  // namespace bandrast::testing
