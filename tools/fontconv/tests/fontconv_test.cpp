// The console-font reader and the raster-font image it gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/fontconv/psf_font.h"

namespace fontconv {
namespace {

void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A version-2 font of `count` glyphs 6 x 5 whose glyph g has only pixel (g % 6, 0)
// set, glyph g standing for character 0x20 + g; glyph 1 also for U+00E9.
std::vector<std::uint8_t> small_font(unsigned count = 96, bool table = true) {
  std::vector<std::uint8_t> b;
  for (std::uint32_t v : {0x864AB572u, 0u, 32u, table ? 1u : 0u, count, 5u, 5u, 6u}) put32(b, v);
  for (unsigned g = 0; g < count; ++g) {
    b.push_back(static_cast<std::uint8_t>(0x80 >> (g % 6)));
    for (int r = 1; r < 5; ++r) b.push_back(0);
  }
  if (table)
    for (unsigned g = 0; g < count; ++g) {
      b.push_back(static_cast<std::uint8_t>(0x20 + g));
      if (g == 1) b.insert(b.end(), {0xC3, 0xA9, 0xFE, 'e', 0xCC, 0x81});
      b.push_back(0xFF);
    }
  return b;
}

TEST(FontReader, ReadsGlyphsAndTheCharacterTable) {
  auto bytes = small_font();
  PsfFont font;
  std::string error;
  ASSERT_TRUE(ReadPsf(bytes.data(), bytes.size(), font, error)) << error;
  EXPECT_EQ(font.width, 6u);
  EXPECT_EQ(font.height, 5u);
  EXPECT_EQ(font.glyph_count, 96u);
  EXPECT_EQ(font.unicode.at('A'), 'A' - 0x20u);
  EXPECT_EQ(font.unicode.at(0xE9), 1u);
  EXPECT_EQ(font.unicode.count('e'), 1u);  // a sequence adds no single character
  EXPECT_EQ(font.unicode.at('e'), 'e' - 0x20u);
  EXPECT_TRUE(font.Ink(7, 1, 0));
  EXPECT_FALSE(font.Ink(7, 2, 0));
}

TEST(FontReader, RefusesFontsThatDoNotFitTheirBytes) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  auto cut_glyphs = small_font();
  cut_glyphs.resize(32 + 95 * 5);
  auto cut_table = small_font();
  cut_table.pop_back();
  auto huge_glyphs = small_font();
  huge_glyphs[28] = 200;  // width 200
  auto wrong_size = small_font();
  wrong_size[20] = 6;  // glyph bytes that do not match 6 x 5
  auto header_beyond = small_font();
  header_beyond[8] = 0xFF;
  header_beyond[9] = 0xFF;
  Case cases[] = {{"empty", {}},
                  {"not a font", {'h', 'e', 'l', 'l', 'o'}},
                  {"glyphs cut short", cut_glyphs},
                  {"table cut short", cut_table},
                  {"glyph too wide", huge_glyphs},
                  {"glyph size mismatch", wrong_size},
                  {"header beyond the file", header_beyond},
                  {"version 1 cut short", {0x36, 0x04, 0x00, 16, 1, 2, 3}}};
  for (const Case& c : cases) {
    PsfFont font;
    std::string error;
    EXPECT_FALSE(ReadPsf(c.bytes.data(), c.bytes.size(), font, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

TEST(FontReader, TheImageMapsCodePageCharactersToTheirGlyphsAndOthersToTheQuestionMark) {
  auto bytes = small_font();
  PsfFont font;
  std::string error;
  ASSERT_TRUE(ReadPsf(bytes.data(), bytes.size(), font, error));
  auto image = BuildRasterFont(font);
  auto u16 = [&](std::size_t at) { return image[at] | (image[at + 1] << 8); };
  auto u32 = [&](std::size_t at) { return u16(at) | (u16(at + 2) << 16); };
  EXPECT_EQ(u16(0), 0x300);
  EXPECT_EQ(u16(20), 6);
  EXPECT_EQ(u16(22), 5);
  EXPECT_EQ(image[29], 0x20);
  EXPECT_EQ(image[30], 0xFF);
  // Each glyph is one strip of 5 rows; its only pixel is (g % 6, 0).
  auto first_row = [&](unsigned code) { return image[u32(82 + (code - 0x20) * 6 + 2)]; };
  EXPECT_EQ(first_row('A'), 0x80 >> (('A' - 0x20) % 6));
  EXPECT_EQ(first_row(0xE9), 0x80 >> 1);                   // U+00E9 is glyph 1
  EXPECT_EQ(first_row(0x80), 0x80 >> (('?' - 0x20) % 6));  // the euro sign has no glyph here
  EXPECT_LE(u32(82 + 0xDF * 6 + 2) + 5u, image.size());
}

}  // namespace
}  // namespace fontconv
