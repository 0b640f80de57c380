// The .hex font reader, the code page 932 mapping reader and the double-byte
// glyph image they give.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tools/fontconv/hex_font.h"

namespace fontconv {
namespace {

TEST(HexFont, ReadsWideGlyphsAndCentresNarrowOnes) {
  // U+3042 wide with only its first row's leftmost pixel; U+0391 narrow with only row 1's rightmost pixel.
  std::string text = "3042:8000" + std::string(60, '0') + "\n0391:0001" + std::string(28, '0') + "\r\n\n";
  std::map<std::uint32_t, SquareGlyph> glyphs;
  std::string error;
  ASSERT_TRUE(ReadHexFont(text, glyphs, error)) << error;
  ASSERT_EQ(glyphs.size(), 2u);
  SquareGlyph wide{}, narrow{};
  wide[0] = 0x80;
  narrow[3] = 0x10;  // row 1, pixel 7 + 4 = 11
  EXPECT_EQ(glyphs.at(0x3042), wide);
  EXPECT_EQ(glyphs.at(0x0391), narrow);
}

TEST(HexFont, RefusesLinesOfAnotherForm) {
  const char* cases[] = {
      "3042 8000",                         // no colon
      "3042:8000",                         // too few digits
      "ZZ:" "00000000000000000000000000000000",
      "3042:" "0000000000000000000000000000000G",
      "1234567:" "00000000000000000000000000000000",
  };
  for (const char* line : cases) {
    std::map<std::uint32_t, SquareGlyph> glyphs;
    std::string error;
    EXPECT_FALSE(ReadHexFont(std::string("0041:") + std::string(32, '0') + "\n" + line + "\n", glyphs, error)) << line;
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
  }
}

TEST(HexFont, TheCodeLinesCoverEveryLeadAndTrailByte) {
  std::string lines = DoubleByteCodeLines();
  EXPECT_EQ(lines.size(), (31u + 29u) * (63u + 125u) * 8u);
  EXPECT_EQ(lines.substr(0, 8), "8140\t\x81\x40\n");
  EXPECT_NE(lines.find("82A0\t\x82\xA0\n"), std::string::npos);
  EXPECT_EQ(lines.find("817F\t"), std::string::npos);  // 0x7F is no trail byte
  EXPECT_EQ(lines.find("\nA040\t"), std::string::npos);  // 0xA0 is no lead byte
  EXPECT_EQ(lines.substr(lines.size() - 8), "FCFC\t\xFC\xFC\n");
}

TEST(HexFont, TheMappingKeepsCodesWithOneCharacterAboveAscii) {
  // As a converter that drops what it cannot convert leaves them.
  std::string text =
      "82A0\t\xE3\x81\x82\n"  // U+3042
      "8540\t@\n"             // an unassigned lead byte dropped, its trail read alone
      "8541\t\n"              // both dropped
      "8140\t\xE3\x80\x80\n"  // U+3000
      "8142\t\xE3\x80\x82\xE3\x80\x82\n"  // two characters
      "8143\t\xE3\x80\n";     // cut short
  std::vector<std::pair<std::uint16_t, std::uint32_t>> mapping;
  std::string error;
  ASSERT_TRUE(ReadCodeMapping(text, mapping, error)) << error;
  std::vector<std::pair<std::uint16_t, std::uint32_t>> expected{{0x8140, 0x3000}, {0x82A0, 0x3042}};
  EXPECT_EQ(mapping, expected);
  for (const char* bad : {"82A0 x\n", "41A0\tx\n", "827F\tx\n", "82\tx\n"}) {
    EXPECT_FALSE(ReadCodeMapping(bad, mapping, error)) << bad;
  }
}

TEST(HexFont, TheImageHoldsTheGlyphsOfMappedCodesInCodeOrder) {
  std::map<std::uint32_t, SquareGlyph> glyphs;
  SquareGlyph a{}, b{};
  a[0] = 1;
  b[31] = 2;
  glyphs[0x3042] = a;
  glyphs[0x3000] = b;
  // U+4E00 has no glyph: its code stays out.
  std::vector<std::pair<std::uint16_t, std::uint32_t>> mapping{{0x8140, 0x3000}, {0x82A0, 0x3042}, {0x88EA, 0x4E00}};
  std::vector<std::uint8_t> image = BuildDoubleByteFont(glyphs, mapping);
  ASSERT_EQ(image.size(), 2 * (2 + kDoubleByteGlyphBytes));
  EXPECT_EQ(image[0], 0x81);
  EXPECT_EQ(image[1], 0x40);
  EXPECT_EQ(image[2 + 31], 2);
  EXPECT_EQ(image[34], 0x82);
  EXPECT_EQ(image[35], 0xA0);
  EXPECT_EQ(image[36], 1);
}

}  // namespace
}  // namespace fontconv
