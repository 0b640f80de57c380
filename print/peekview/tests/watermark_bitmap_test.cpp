// The watermark picture: which .BMP files load, what the loaded picture
// holds, and how tints and the palette follow from it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "bmp_writer.h"
#include "platform/testing/child_process.h"
#include "platform/testing/outsized_files.h"
#include "watermark/watermark_bitmap.h"

namespace peekview::testing {
namespace {

// Blue, green, red of pixel x in row y of the working copy (24-bit).
std::array<int, 3> PixelOf(const CWatermarkBitmap& picture, int x, int y) {
  // Rows are counted as they lie in memory, whichever way up the picture is shown. The stride
  // includes the padding, so 3 * width would miss the next row.
  const BYTE* p = picture.Bits() + y * picture.RowStride() + 3 * x;
  return {p[0], p[1], p[2]};
}

// Gives blue, green, red like PixelOf, so that table entries and pixels are compared in the same
// order.
std::array<int, 3> EntryOf(const CWatermarkBitmap& picture, int i) {
  const RGBQUAD& q = picture.Info()->bmiColors[i];
  return {q.rgbBlue, q.rgbGreen, q.rgbRed};
}

CWatermarkBitmap& Load(CWatermarkBitmap& picture, const BmpSpec& spec) {
  // These bytes are gone when Load returns, while the tests go on reading pixels, so the picture
  // has to hold a copy of its own.
  const auto bytes = WriteBmp(spec);
  picture.CreateFromBytes(bytes);
  return picture;
}

// A two-pixel 24-bit picture: black, then the given blue, green, red.
BmpSpec TwoPixels(std::uint8_t b, std::uint8_t g, std::uint8_t r) {
  BmpSpec spec;
  spec.width = 2;
  // Two pixels take 6 bytes; the last two zeros pad the row to 8. Black comes first because the
  // tints treat it differently from other colours.
  spec.pixels = {0, 0, 0, b, g, r, 0, 0};
  return spec;
}

BmpSpec Grey8Bit() {
  BmpSpec spec;
  spec.bits = 8;
  spec.colours_used = 3;
  // Black, middle grey and white, each with 7 as its fourth byte, so that a test can see whether
  // that byte survives.
  spec.table = {0, 0, 0, 7, 128, 128, 128, 7, 255, 255, 255, 7};
  // Three indices and one byte of padding.
  spec.pixels = {0, 1, 2, 0};
  spec.width = 3;
  return spec;
}

TEST(WatermarkPicture, ConvertedAndCopiedPictures) {
  struct Case {
    const char* behaviour;
    BmpSpec spec;
    std::array<int, 3> first_pixel;  // blue, green, red after loading
  };
  BmpSpec five_five_five;  // red 31, green 16, blue 0
  five_five_five.bits = 16;
  // Read low byte first this is 0x7E00: red 31, green 16, blue 0. Green becomes 16 * 255 / 31 =
  // 131, with the fraction cut off.
  five_five_five.pixels = {0x00, 0x7E, 0, 0};
  BmpSpec bit_fields_32;  // red in bits 4..7, green 8..15, blue 20..21
  bit_fields_32.bits = 32;
  bit_fields_32.compression = 3;
  bit_fields_32.masks = {0xF0, 0xFF00, 0x300000};
  // The bytes make 0x001080F0. Each field is masked, shifted down and scaled to its own maximum:
  // red 15 of 15 gives 255, green 128 of 255 stays 128, blue 1 of 3 gives 85.
  bit_fields_32.pixels = {0xF0, 0x80, 0x10, 0};  // red 15, green 128, blue 1
  BmpSpec bit_fields_16 = five_five_five;  // 5-6-5 through the masks
  bit_fields_16.compression = 3;
  bit_fields_16.masks = {0xF800, 0x07E0, 0x001F};
  // The value is 0x041F: green is 32 of 63, which gives 129, and blue is 31 of 31, which gives
  // 255.
  bit_fields_16.pixels = {0x1F, 0x04, 0, 0};  // red 0, green 32, blue 31
  BmpSpec plain_32;
  plain_32.bits = 32;
  // The fourth byte is no colour and has no place in the 24-bit copy.
  plain_32.pixels = {1, 2, 3, 4};
  // 54 is the 14-byte file header plus the first 40 bytes of the info header, so the longer header
  // does not move the masks.
  BmpSpec longer_header_masks = bit_fields_32;  // masks stay at 54 inside a longer header
  longer_header_masks.header_size = 108;
  const Case cases[] = {
      {"16-bit 5-5-5 scales 31 to 255 and 16 to 131", five_five_five, {0, 131, 255}},
      {"16-bit bit fields go through the shifted masks", bit_fields_16, {255, 129, 0}},
      {"32-bit bit fields go through the shifted masks", bit_fields_32, {85, 128, 255}},
      {"32-bit without bit fields takes bytes 0, 1, 2", plain_32, {1, 2, 3}},
      {"a longer info header keeps the masks at 54", longer_header_masks, {85, 128, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    CWatermarkBitmap picture;
    ASSERT_TRUE(Load(picture, c.spec).Loaded());
    // Whatever the source format, the copy comes out as plain 24-bit without a colour table, its
    // pixels right behind the 40-byte header. One pixel of 3 bytes is padded to a stride of 4.
    EXPECT_EQ(picture.Info()->bmiHeader.biBitCount, 24);
    EXPECT_EQ(picture.Info()->bmiHeader.biCompression, 0u);
    EXPECT_EQ(picture.ColourTableBytes(), 0u);
    EXPECT_EQ(picture.Colours(), 0u);
    EXPECT_EQ(picture.RowStride(), 4u);
    EXPECT_EQ(picture.Bits(), reinterpret_cast<const BYTE*>(picture.Info()) + 40);
    EXPECT_EQ(PixelOf(picture, 0, 0), c.first_pixel);
  }
}

TEST(WatermarkPicture, SixteenBitRowsKeepTheirWidthAndPadding) {
  BmpSpec spec;  // three pixels a row (stride 8), two rows, with bytes behind the rows
  spec.bits = 16;
  spec.width = 3;
  spec.height = -2;
  // Row 0 holds 0x001F, 0x03E0 and 0x7C00, pure blue, green and red, then AA BB as padding. Row 1
  // starts with 0x7FFF, white, and pads with CC DD. The six bytes at the end belong to no row.
  spec.pixels = {0x1F, 0, 0xE0, 0x03, 0, 0x7C, 0xAA, 0xBB, 0xFF, 0x7F, 0, 0, 0, 0, 0xCC, 0xDD, 1, 2, 3, 4, 5, 6};
  CWatermarkBitmap picture;
  ASSERT_TRUE(Load(picture, spec).Loaded());
  EXPECT_EQ(picture.Height(), -2);
  // Three pixels now take 9 bytes, padded to 12, where the source row had 6 padded to 8.
  EXPECT_EQ(picture.RowStride(), 12u);
  EXPECT_EQ(PixelOf(picture, 0, 0), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(PixelOf(picture, 1, 0), (std::array<int, 3>{0, 255, 0}));
  EXPECT_EQ(PixelOf(picture, 2, 0), (std::array<int, 3>{0, 0, 255}));
  EXPECT_EQ(PixelOf(picture, 0, 1), (std::array<int, 3>{255, 255, 255}));
  // The copy's padding has to be zero; finding AA or BB here would mean that source padding was
  // carried over.
  const BYTE* padding = picture.Bits() + 9;
  EXPECT_EQ(std::vector<int>(padding, padding + 3), (std::vector<int>{0, 0, 0}));
}

TEST(WatermarkPicture, PalettePicturesKeepTheirTable) {
  BmpSpec core;  // a core header's 3-byte entries become 4 with a zero fourth byte
  core.header_size = 12;
  core.bits = 1;
  core.width = 8;
  core.table = {1, 2, 3, 4, 5, 6};
  core.pixels = {0xAA, 0, 0, 0};
  CWatermarkBitmap picture;
  ASSERT_TRUE(Load(picture, core).Loaded());
  // One bit a pixel gives 1 << 1 = 2 colours, and at 4 bytes an entry the table grows from 6 bytes
  // to 8.
  EXPECT_EQ(picture.Colours(), 2u);
  EXPECT_EQ(picture.ColourTableBytes(), 8u);
  const BYTE* table = reinterpret_cast<const BYTE*>(picture.Info()) + 40;
  EXPECT_EQ(std::vector<int>(table, table + 8), (std::vector<int>{1, 2, 3, 0, 4, 5, 6, 0}));
  EXPECT_EQ(picture.Bits()[0], 0xAA);
  // The core header of 12 bytes is replaced by a 40-byte info header, which states the colour
  // count outright.
  EXPECT_EQ(picture.Info()->bmiHeader.biSize, 40u);
  EXPECT_EQ(picture.Info()->bmiHeader.biClrUsed, 2u);

  BmpSpec longer = Grey8Bit();  // the table follows a 108-byte header
  longer.header_size = 108;
  // The same object is loaded again; nothing of the two-colour table before it may remain.
  ASSERT_TRUE(Load(picture, longer).Loaded());
  EXPECT_EQ(picture.Colours(), 3u);
  EXPECT_EQ(EntryOf(picture, 1), (std::array<int, 3>{128, 128, 128}));
  EXPECT_EQ(picture.Info()->bmiColors[1].rgbReserved, 7);
  EXPECT_EQ(std::vector<int>(picture.Bits(), picture.Bits() + 3), (std::vector<int>{0, 1, 2}));

  BmpSpec four_bits;  // colours used 0 means 1 << bits
  four_bits.bits = 4;
  // 16 entries of 4 bytes.
  four_bits.table.assign(64, 9);
  four_bits.pixels = {0x10, 0, 0, 0};
  ASSERT_TRUE(Load(picture, four_bits).Loaded());
  EXPECT_EQ(picture.Colours(), 16u);
  EXPECT_EQ(picture.ColourTableBytes(), 64u);
}

TEST(WatermarkPicture, NegativeHeightStaysSigned) {
  BmpSpec spec = TwoPixels(1, 2, 3);
  spec.height = -1;
  CWatermarkBitmap picture;
  ASSERT_TRUE(Load(picture, spec).Loaded());
  EXPECT_EQ(picture.Width(), 2);
  // The sign tells that the rows are stored from the top down. Without it the picture would be
  // drawn upside down.
  EXPECT_EQ(picture.Height(), -1);
  EXPECT_EQ(picture.Info()->bmiHeader.biHeight, -1);
}

TEST(WatermarkPicture, FilesThatAreNotLoaded) {
  // forge changes the description before the file is written; damage changes the finished bytes,
  // for cuts and a wrong signature. Most cases need one of them, and none or keep fills the other
  // place.
  struct Case {
    const char* behaviour;
    std::function<void(BmpSpec&)> forge;
    std::function<void(std::vector<std::uint8_t>&)> damage;
  };
  const auto none = [](std::vector<std::uint8_t>&) {};
  const auto keep = [](BmpSpec&) {};
  // Some sizes behind the cases: height 2 needs 16 bytes of rows where 8 are given. The 8-bit
  // table runs from 54 to 66, so an offset of 60 falls inside it. A file of 58 bytes ends after
  // the first of the three masks.
  const Case cases[] = {
      {"no BM signature", keep, [](auto& f) { f[0] = 'M'; }},
      {"run-length compression", [](BmpSpec& s) { s.bits = 8; s.compression = 1; s.table.assign(1024, 0); }, none},
      {"bit fields at 24 bits", [](BmpSpec& s) { s.compression = 3; s.masks = {1, 2, 4}; }, none},
      {"a zero mask", [](BmpSpec& s) { s.bits = 32; s.compression = 3; s.masks = {0xFF, 0, 0xFF0000}; }, none},
      {"width 0", [](BmpSpec& s) { s.width = 0; }, none},
      {"height 0", [](BmpSpec& s) { s.height = 0; }, none},
      {"negative width", [](BmpSpec& s) { s.width = -2; }, none},
      {"a depth without a picture form", [](BmpSpec& s) { s.bits = 2; }, none},
      {"rows shorter than height times stride", [](BmpSpec& s) { s.height = 2; }, none},
      {"a huge height", [](BmpSpec& s) { s.height = INT32_MIN; }, none},
      {"a huge width", [](BmpSpec& s) { s.width = INT32_MAX; }, none},
      {"pixel offset past the file", [](BmpSpec& s) { s.pixel_offset = 4000; }, none},
      {"pixel offset inside the headers", [](BmpSpec& s) { s.pixel_offset = 20; }, none},
      {"pixel offset inside the colour table",
       [](BmpSpec& s) { s = Grey8Bit(); s.pixel_offset = 60; }, none},
      {"colour table past the file", [](BmpSpec& s) { s = Grey8Bit(); s.colours_used = 5000; }, none},
      {"core colour table past the file",
       [](BmpSpec& s) { s.header_size = 12; s.bits = 8; s.table.assign(30, 0); s.pixel_offset = 26; }, none},
      {"masks past the file",
       [](BmpSpec& s) { s.bits = 32; s.compression = 3; s.pixels.clear(); }, [](auto& f) { f.resize(58); }},
      {"header size past the file", [](BmpSpec& s) { s.header_size = 5000; }, [](auto& f) { f.resize(200); }},
      {"a file shorter than the info header", keep, [](auto& f) { f.resize(40); }},
      {"an empty file", keep, [](auto& f) { f.clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    // Starts from a picture that loads, so that the change made by the case is what turns it down.
    BmpSpec spec = TwoPixels(1, 2, 3);
    c.forge(spec);
    auto bytes = WriteBmp(spec);
    c.damage(bytes);
    CWatermarkBitmap picture;
    picture.CreateFromBytes(bytes);
    // A picture that was turned down reports zero sizes and null pointers throughout, so callers
    // can test for them.
    EXPECT_FALSE(picture.Loaded());
    EXPECT_EQ(picture.Width(), 0);
    EXPECT_EQ(picture.Height(), 0);
    EXPECT_EQ(picture.Bits(), nullptr);
    EXPECT_EQ(picture.Info(), nullptr);
    EXPECT_EQ(picture.Palette(), nullptr);
  }
}

TEST(WatermarkPicture, SixteenBitDataLongerThanItsRoomIsCopiedOnlyIntoIt) {
  BmpSpec spec;
  spec.bits = 16;
  spec.width = 2;
  // The row needs 4 source bytes and becomes 8 in the copy. The 4096 bytes behind it must not be
  // converted, since there is no room for them.
  spec.pixels.assign(4 + 4096, 0xFF);  // one row of two pixels and a long tail
  CWatermarkBitmap picture;
  ASSERT_TRUE(Load(picture, spec).Loaded());
  // 0xFFFF has the unused top bit set as well, and it does not disturb the three colours.
  EXPECT_EQ(PixelOf(picture, 1, 0), (std::array<int, 3>{255, 255, 255}));
}

TEST(WatermarkPicture, Tints) {
  // Each value v moves towards white as 255 - (255 - v) * density / 100, with the division cut
  // off: 100 at 20 % is 255 - 31 = 224. Apply-colour puts the given colour in place of pure black
  // before this step; red 1 already counts as another colour and becomes 128 at 50 %.
  struct Case {
    const char* behaviour;
    std::array<int, 3> other;  // the second pixel, blue, green, red
    WORD density;
    DWORD colour;
    BOOL apply_colour, grey;
    std::array<int, 3> black_after, other_after;
  };
  const Case cases[] = {
      {"grey at 50 %: white stays", {255, 255, 255}, 50, 0, FALSE, TRUE, {128, 128, 128}, {255, 255, 255}},
      {"grey at 50 %: 128 becomes 192", {128, 128, 128}, 50, 0, FALSE, TRUE, {128, 128, 128}, {192, 192, 192}},
      {"grey weighs red, green and blue", {0, 0, 255}, 100, 0, FALSE, TRUE, {0, 0, 0}, {76, 76, 76}},
      {"grey wins over apply-colour", {10, 10, 10}, 100, 0xFF, TRUE, TRUE, {0, 0, 0}, {10, 10, 10}},
      {"apply-colour 255 at 100: black becomes blue", {10, 20, 30}, 100, 255, TRUE, FALSE, {255, 0, 0}, {10, 20, 30}},
      {"apply-colour takes bytes 0, 1, 2 at density", {0, 0, 1}, 50, 0x00C86432, TRUE, FALSE, {153, 178, 228},
       {128, 128, 128}},
      {"plain density lightens every pixel", {100, 200, 255}, 20, 0, FALSE, FALSE, {204, 204, 204}, {224, 244, 255}},
      {"density 0 makes white", {1, 2, 3}, 0, 0, FALSE, FALSE, {255, 255, 255}, {255, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    CWatermarkBitmap picture;
    const auto o = c.other;
    ASSERT_TRUE(Load(picture, TwoPixels(o[0], o[1], o[2])).Loaded());
    picture.Tint(c.density, c.colour, c.apply_colour, c.grey);
    EXPECT_EQ(PixelOf(picture, 0, 0), c.black_after);
    EXPECT_EQ(PixelOf(picture, 1, 0), c.other_after);
  }
}

TEST(WatermarkPicture, TintsNeverAddUpAndFullDensityWritesNothing) {
  CWatermarkBitmap picture;
  ASSERT_TRUE(Load(picture, TwoPixels(0, 100, 200)).Loaded());
  picture.Tint(50, 0, FALSE, FALSE);
  picture.Tint(50, 0, FALSE, FALSE);
  // Each tint starts from the loaded colours: 100 at 50 % is 255 - 77 = 178. A second pass over
  // that result would have given 217.
  EXPECT_EQ(PixelOf(picture, 1, 0), (std::array<int, 3>{128, 178, 228}));
  // 100 % without flags leaves the working copy as the last tint made it.
  picture.Tint(100, 0, FALSE, FALSE);
  EXPECT_EQ(PixelOf(picture, 1, 0), (std::array<int, 3>{128, 178, 228}));
  picture.Tint(100, 0, FALSE, TRUE);
  // Grey at full density is computed, unlike full density without flags, and brings black back
  // from 128 to 0.
  EXPECT_EQ(PixelOf(picture, 0, 0), (std::array<int, 3>{0, 0, 0}));
}

// Every repaint asks for the tint: the same tint again is not recomputed,
// another one is, and so is the first one after it.
TEST(WatermarkPicture, TheSameTintIsNotComputedAgain) {
  CWatermarkBitmap picture;
  ASSERT_TRUE(Load(picture, TwoPixels(0, 100, 200)).Loaded());
  // count is the running total. The fifth step repeats the first one's values but is computed
  // again, because just the latest tint is remembered.
  struct Step {
    WORD density;
    DWORD colour;
    BOOL apply, grey;
    int count;
  } const steps[] = {{50, 0, FALSE, FALSE, 1}, {50, 0, FALSE, FALSE, 1}, {50, 0xFF, TRUE, FALSE, 2},
                     {50, 0xFF, TRUE, FALSE, 2}, {50, 0, FALSE, FALSE, 3}, {60, 0, FALSE, FALSE, 4},
                     {60, 0, FALSE, TRUE, 5}};
  for (const Step& step : steps) {
    picture.Tint(step.density, step.colour, step.apply, step.grey);
    EXPECT_EQ(picture.TintCount(), step.count);
  }
  // Black at 60 % is 255 - 153 = 102.
  EXPECT_EQ(PixelOf(picture, 0, 0), (std::array<int, 3>{102, 102, 102})) << "the last tint holds";
  // Loading forgets the remembered tint, so the same values are computed for the new picture. The
  // total is not reset, which is why it goes from 5 to 6.
  ASSERT_TRUE(Load(picture, TwoPixels(0, 100, 200)).Loaded());
  picture.Tint(60, 0, FALSE, TRUE);
  EXPECT_EQ(picture.TintCount(), 6) << "a new picture is tinted";
}

TEST(WatermarkPicture, PaletteFollowsTheWorkingCopy) {
  CWatermarkBitmap picture;
  ASSERT_TRUE(Load(picture, Grey8Bit()).Loaded());
  HPALETTE first = picture.Palette();
  ASSERT_NE(first, nullptr);
  PALETTEENTRY entries[3]{};
  ASSERT_EQ(GetPaletteEntries(first, 0, 3, entries), 3u);
  EXPECT_EQ(entries[1].peRed, 128);
  // The table's fourth byte is 7, yet the palette entry's flags stay 0: that byte is not passed
  // on.
  EXPECT_EQ(entries[0].peFlags, 0);
  // An unchanged working copy gives the same handle again.
  EXPECT_EQ(picture.Palette(), first) << "built again without a change";

  picture.Tint(100, 0, FALSE, FALSE);
  EXPECT_EQ(picture.Palette(), first) << "a tint that writes nothing keeps the palette";

  picture.Tint(50, 0, FALSE, TRUE);
  // For a picture with a table the tint changes the entries, not the pixel indices: 128 becomes
  // 255 - 63 = 192.
  EXPECT_EQ(EntryOf(picture, 1), (std::array<int, 3>{192, 192, 192}));
  EXPECT_EQ(EntryOf(picture, 2), (std::array<int, 3>{255, 255, 255}));
  EXPECT_EQ(picture.Info()->bmiColors[1].rgbReserved, 7) << "the fourth byte is not touched";
  // Asked for anew, since the palette has to be built from the tinted entries: black now reads
  // 128.
  HPALETTE tinted = picture.Palette();
  ASSERT_NE(tinted, nullptr);
  ASSERT_EQ(GetPaletteEntries(tinted, 0, 3, entries), 3u);
  EXPECT_EQ(entries[1].peRed, 192);
  EXPECT_EQ(entries[0].peBlue, 128);

  CWatermarkBitmap true_colour;
  ASSERT_TRUE(Load(true_colour, TwoPixels(1, 2, 3)).Loaded());
  // A 24-bit picture has no colour table to build a palette from.
  EXPECT_EQ(true_colour.Palette(), nullptr);
}

TEST(WatermarkPicture, LoadsFromTheMachineRoot) {
  ::platform::testing::ScopedMachineRoot root;
  const auto bytes = WriteBmp(TwoPixels(1, 2, 3));
  const std::string picture_bytes(bytes.begin(), bytes.end());
  // The directory drive_c under the root is what the preview sees as C:. The file is written in
  // lower case and opened in upper case, so the lookup has to ignore case.
  std::filesystem::create_directories(root.path() / "drive_c");
  const auto host = root.path() / "drive_c" / "mark.bmp";
  // The largest picture file loaded.
  constexpr std::uint64_t kLargest = 32u << 20;
  // Both oversized files begin with the same valid picture, so it is their size and not their
  // content that keeps them from loading.
  const struct {
    const char* what;
    std::function<void()> make;
    bool loads;
  } cases[] = {
      {"the picture alone", [&] { std::ofstream(host, std::ios::binary) << picture_bytes; }, true},
      {"the picture in a file one byte larger",
       [&] { ::platform::testing::MakeSparseFile(host, kLargest + 1, picture_bytes); }, false},
      {"the picture in a sparse file of 2 GB",
       [&] { ::platform::testing::MakeSparseFile(host, ::platform::testing::kHugeFileBytes, picture_bytes); }, false},
      {"a link to a device that never ends", [&] { ::platform::testing::MakeEndlessFile(host); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case makes its file anew. Removing a name that does not exist yet, as in the first
    // round, is no error.
    std::filesystem::remove(host);
    c.make();
    CWatermarkBitmap picture;
    picture.Create("C:\\MARK.BMP");
    ASSERT_EQ(picture.Loaded(), c.loads);
    if (c.loads) {
      EXPECT_EQ(PixelOf(picture, 1, 0), (std::array<int, 3>{1, 2, 3}));
    }
  }
  CWatermarkBitmap picture;
  picture.Create("C:\\missing.bmp");
  EXPECT_FALSE(picture.Loaded());
  // A null name leaves the picture unloaded, as a missing file does.
  picture.Create(nullptr);
  EXPECT_FALSE(picture.Loaded());
}

}  // namespace
}  // namespace peekview::testing
