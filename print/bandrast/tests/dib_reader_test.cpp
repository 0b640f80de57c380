/*
 * Checks what a bitmap reader accepts and what it derives from the header bytes: the refusal, the
 * colour table and the channels of 16-bit pixels. Headers come from the shared builders as plain
 * byte vectors, which a test can shorten or patch before handing them to Open with a block of zero
 * bits. The table tests go on only after Open has answered kNone, and PrepareColourTable then
 * turns that table into device bytes. The channel test needs no reader, since ChannelFromMask
 * works from a mask alone.
 */
#include <gtest/gtest.h>

#include "dib/dib_reader.h"
#include "drawfix/dib_builders.h"

namespace bandrast {
namespace {

using drawfix::Colour;
using drawfix::CoreHeader;
using drawfix::InfoHeader;

// The info member holds raw bytes so that a header can be cut at any length; bits is just a
// length, and the test fills that many bytes with zero.
struct OpenCase {
  const char* what;
  std::vector<std::uint8_t> info;
  std::size_t bits;
  DibRefusal expected;
};

TEST(DibReader, RefusesBitmapsWhoseHeaderOrRowsDoNotFitTheirData) {
  std::vector<std::uint8_t> short_header = InfoHeader(4, 2, 24);
  short_header.resize(39);
  std::vector<std::uint8_t> odd_size = InfoHeader(4, 2, 24);
  // The size field comes first and is little-endian, so patching its low byte turns 40 into 20,
  // which lies between the core size of 12 and the info size of 40.
  odd_size[0] = 20;
  // A 24-bit row of 4 pixels takes 12 bytes, so two rows need 24: 23 is refused and 24 passes. At
  // 32 bits the same picture needs 32 bytes, and 8 are refused. Run-length data passes even when
  // empty, as its length does not follow from the header.
  const std::vector<OpenCase> cases = {
      {"no header at all", {1, 0}, 64, DibRefusal::kHeaderTruncated},
      {"an info header cut short", short_header, 64, DibRefusal::kHeaderTruncated},
      {"a header size between core and info", odd_size, 64, DibRefusal::kBadHeaderSize},
      {"two planes", InfoHeader(4, 2, 24, BI_RGB, {}, 0, {}, 2), 64, DibRefusal::kBadPlanes},
      {"2 bits per pixel", InfoHeader(4, 2, 2), 64, DibRefusal::kUnsupportedFormat},
      {"a 24-bit run-length source", InfoHeader(4, 2, 24, BI_RLE8), 64, DibRefusal::kUnsupportedFormat},
      {"width 0", InfoHeader(0, 2, 24), 64, DibRefusal::kBadDimensions},
      {"negative width", InfoHeader(-4, 2, 24), 64, DibRefusal::kBadDimensions},
      {"height 0", InfoHeader(4, 0, 24), 64, DibRefusal::kBadDimensions},
      {"a side beyond 16-bit coordinates", InfoHeader(32768, 1, 8), 1 << 20, DibRefusal::kBadDimensions},
      {"24-bit rows one byte short (2 rows of 12)", InfoHeader(4, 2, 24), 23, DibRefusal::kBitsTruncated},
      {"top-down rows one byte short", InfoHeader(4, -2, 24), 23, DibRefusal::kBitsTruncated},
      {"32-bit depth declared over 8-bit data", InfoHeader(4, 2, 32), 8, DibRefusal::kBitsTruncated},
      {"bit fields without their masks", InfoHeader(4, 2, 16, BI_BITFIELDS), 64, DibRefusal::kHeaderTruncated},
      {"24-bit rows that fit exactly", InfoHeader(4, 2, 24), 24, DibRefusal::kNone},
      {"1-bit rows of 4 bytes each", InfoHeader(33, 2, 1), 16, DibRefusal::kNone},
      {"a run-length stream of any length", InfoHeader(4, 2, 8, BI_RLE8), 0, DibRefusal::kNone},
      {"a core header", CoreHeader(4, 2, 24), 24, DibRefusal::kNone},
  };
  for (const OpenCase& c : cases) {
    std::vector<std::uint8_t> bits(c.bits, 0);
    BrsDibReader reader;
    EXPECT_EQ(reader.Open(c.info, bits), c.expected) << c.what;
    // The open state must agree with the answer, so that a refused bitmap does not leave the
    // reader looking usable.
    EXPECT_EQ(reader.is_open(), c.expected == DibRefusal::kNone) << c.what;
  }
}

TEST(DibReader, ColourTableIsBoundedByTheHeaderBytesAndPaddedWithWhite) {
  const RGBQUAD red = Colour(0xFF, 0, 0), green = Colour(0, 0xFF, 0), white = Colour(0xFF, 0xFF, 0xFF);
  std::vector<std::uint8_t> bits(8, 0);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> info;
    int entries, present;
  };
  std::vector<std::uint8_t> cut = InfoHeader(4, 1, 8, BI_RGB, {red, green, red, green});
  cut.resize(40 + 4 * 2 + 3);  // two whole entries and part of a third
  std::vector<std::uint8_t> core_cut = CoreHeader(4, 1, 4, {red, green});
  // The entries value is what the header implies, capped at the depth's full table (300 colours
  // used at 1 bit give 2); present counts whole entries found in the bytes, so 11 bytes of 4-byte
  // entries give 2.
  const std::vector<Case> cases = {
      {"8-bit with 2 colours used", InfoHeader(4, 1, 8, BI_RGB, {red, green}, 2), 2, 2},
      {"8-bit with the full table declared but only two entries given", InfoHeader(4, 1, 8, BI_RGB, {red, green}), 256, 2},
      {"a table cut in the middle of an entry", cut, 256, 2},
      {"colours used beyond the full table", InfoHeader(4, 1, 1, BI_RGB, {red, green}, 300), 2, 2},
      {"a core table of 3-byte entries", core_cut, 16, 2},
  };
  for (const Case& c : cases) {
    BrsDibReader reader;
    ASSERT_EQ(reader.Open(c.info, bits), DibRefusal::kNone) << c.what;
    EXPECT_EQ(reader.table_entries(), c.entries) << c.what;
    EXPECT_EQ(reader.table_entries_present(), c.present) << c.what;
    const auto& table = reader.colour_table();
    EXPECT_EQ(table[0].rgbRed, 0xFF) << c.what;
    EXPECT_EQ(table[0].rgbGreen, 0) << c.what;
    EXPECT_EQ(table[1].rgbGreen, 0xFF) << c.what;
    EXPECT_EQ(table[1].rgbRed, 0) << c.what;
    // The table has 256 slots at every depth, so the white padding is checked beyond the declared
    // entries too.
    for (int i = 2; i < 256; ++i) {
      ASSERT_TRUE(table[i].rgbRed == white.rgbRed && table[i].rgbGreen == white.rgbGreen && table[i].rgbBlue == white.rgbBlue)
          << c.what << ": entry " << i;
    }
  }
  // On a gray device the missing entries read as gray 255, the given ones by their weights.
  BrsDibReader reader;
  ASSERT_EQ(reader.Open(InfoHeader(4, 1, 8, BI_RGB, {red, Colour(0, 0, 0xFF)}, 2), bits), DibRefusal::kNone);
  std::array<std::uint8_t, 768> gray{};
  reader.PrepareColourTable(DibPixelForm::kGray, gray);
  // With weights 30, 59 and 11 over 100, full red gives 30 * 255 / 100 = 76 and full blue 11 * 255
  // / 100 = 28, both rounded down.
  EXPECT_EQ(gray[0], 76);
  EXPECT_EQ(gray[1], 28);
  EXPECT_EQ(gray[2], 255);
}

TEST(DibReader, SixteenBitChannelsFromMasks) {
  struct Case {
    const char* what;
    DWORD mask;
    int shift, extend;
    DWORD full_word;  // every bit of the channel set
  };
  // The shift moves the channel's top bit to bit 15 and extend is the channel's width: 0x03E0 << 6
  // is 0xF800, five bits wide. A full channel must still reach 0xFF, not 0xF8.
  const std::vector<Case> cases = {
      {"5-5-5 blue", 0x001F, 11, 5, 0x001F},  {"5-5-5 green", 0x03E0, 6, 5, 0x03E0},
      {"5-5-5 red", 0x7C00, 1, 5, 0x7C00},    {"5-6-5 red", 0xF800, 0, 5, 0xF800},
      {"5-6-5 green", 0x07E0, 5, 6, 0x07E0},  {"4-4-4 red", 0x0F00, 4, 4, 0x0F00},
      {"a mask above 16 bits keeps its low half", 0x001F001F, 11, 5, 0x001F},
  };
  for (const Case& c : cases) {
    const DibChannel channel = ChannelFromMask(c.mask);
    EXPECT_EQ(channel.shift, c.shift) << c.what;
    EXPECT_EQ(channel.extend, c.extend) << c.what;
    EXPECT_EQ(channel.Extract(c.full_word), 0xFF) << c.what;
    EXPECT_EQ(channel.Extract(0), 0) << c.what;
  }
  // A one-bit channel must not spill its bit past the top of the word.
  EXPECT_GE(ChannelFromMask(0x0400).Extract(0x0400), 0x80);
  EXPECT_GE(ChannelFromMask(0x8000).Extract(0x8000), 0x80);
}

}  // namespace
}  // namespace bandrast
