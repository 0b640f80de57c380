/*
 * Draws bitmaps through the transfer object into a small band in memory and compares the bytes. A
 * test builds header and bits, opens a reader on them and describes the geometry in a stretch
 * request; Render maps that request to a plan, begins the transfer and pulls source rows until the
 * plan is used up. The same two-colour picture is encoded in each source format, so one expected
 * band serves them all. The remaining tests cover channel values, colour tables, how many rows are
 * read, fast paths against the general routine, and a plan that does not fit.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "dib/dib_transfer.h"
#include "drawfix/dib_builders.h"

namespace bandrast {
namespace {

using drawfix::Colour;
using drawfix::DibFixture;
using drawfix::InfoHeader;

// Draws a bitmap as the direct devices' copy path does: each source row placed
// once, then replicated onto the further rows it covers. The band is filled
// with 0xCD first so that unwritten bytes show.
std::vector<std::uint8_t> Render(const BrsDibReader& reader, const DibStretchRequest& request, DibPixelForm form,
                                 bool fastPaths = true, int* rowsRead = nullptr) {
  const int width = request.band.right - request.band.left;
  const int height = request.band.bottom - request.band.top;
  // Band rows are padded to 4 bytes: 7 pixels of 3 bytes take 21 and occupy 24.
  const std::size_t stride = (static_cast<std::size_t>(width) * BytesPerPixel(form) + 3) & ~std::size_t{3};
  std::vector<std::uint8_t> band(stride * static_cast<std::size_t>(height), 0xCD);
  DibStretchPlan plan;
  // A request that maps to nothing, or a transfer that will not begin, returns the untouched 0xCD
  // band and leaves rowsRead as the caller set it.
  if (MapDibRects(request, plan) != DibStretchOutcome::kReady) return band;
  BrsDibTransfer transfer;
  if (!transfer.Begin(reader, plan, form, fastPaths)) return band;
  // The band's first drawn row need not be row 0, so writing starts at the plan's visible top.
  std::uint8_t* row = band.data() + static_cast<std::size_t>(plan.visibleTop) * stride;
  for (int i = 0; i < transfer.source_rows(); ++i) {
    // NextDibRow writes one band row and answers how many band rows that source row covers; the
    // rest are filled by the copies below.
    const int n = transfer.NextDibRow(row);
    for (int k = 1; k < n; ++k) {
      // Just the drawn span is copied, so bytes left and right of it keep 0xCD in the repeated
      // rows as they do in the first.
      std::memcpy(row + k * stride + transfer.x_byte_offset(), row + transfer.x_byte_offset(), transfer.span_bytes());
    }
    row += static_cast<std::size_t>(n) * stride;
  }
  if (rowsRead != nullptr) *rowsRead = transfer.rows_read();
  return band;
}

// Destination, source, clip and band are all the same rectangle, so a test can change a single
// field and see its effect alone. The offsets are left at the request's defaults.
DibStretchRequest OneToOne(int width, int height, bool topDown = false) {
  DibStretchRequest r;
  r.dstW = width;
  r.dstH = height;
  r.srcW = width;
  r.srcH = height;
  r.clip = RECT{0, 0, width, height};
  r.band = RECT{0, 0, width, height};
  r.sourceWidth = width;
  r.sourceHeight = height;
  r.topDown = topDown;
  return r;
}

// The test picture, top row first: 0 is yellow, 1 is blue.
constexpr int kWidth = 7;
constexpr int kHeight = 3;
// The width of 7 makes rows end inside a byte at 1 and 4 bits and need padding at 8, 16 and 24
// bits. The top and bottom rows differ, so a picture drawn upside down is noticed.
constexpr int kPicture[kHeight][kWidth] = {
    {0, 1, 1, 0, 0, 0, 1},
    {1, 1, 1, 1, 0, 1, 0},
    {0, 0, 0, 0, 0, 0, 0},
};
const RGBQUAD kYellow = Colour(0xFF, 0xFF, 0x00);
const RGBQUAD kBlue = Colour(0x00, 0x00, 0xFF);

// Picture row of stored row r.
int PictureRow(int r, bool topDown) { return topDown ? r : kHeight - 1 - r; }

// Returns the rows in stored order, which PictureRow maps to the picture: bottom-up storage begins
// with the picture's last row.
std::vector<std::uint8_t> PackedRows(int bitCount, bool topDown) {
  // Bits are rounded up to bytes and then to 4: at 24 bits, 168 bits are 21 bytes and the stride
  // is 24; at 1 bit, 7 bits are 1 byte and the stride is 4.
  const std::size_t stride = ((kWidth * bitCount + 7) / 8 + 3) & ~3;
  std::vector<std::uint8_t> bits(stride * kHeight, 0);
  for (int r = 0; r < kHeight; ++r) {
    std::uint8_t* row = bits.data() + r * stride;
    for (int x = 0; x < kWidth; ++x) {
      const int index = kPicture[PictureRow(r, topDown)][x];
      const RGBQUAD c = index ? kBlue : kYellow;
      switch (bitCount) {
        // The leftmost pixel sits in the highest bit, and at 4 bits in the high nibble.
        case 1: row[x / 8] |= static_cast<std::uint8_t>(index << (7 - x % 8)); break;
        case 4: row[x / 2] |= static_cast<std::uint8_t>(index << (x % 2 ? 0 : 4)); break;
        case 8: row[x] = static_cast<std::uint8_t>(index); break;
        case 16: platform::store_le16(row + 2 * x, index ? 0x001F : 0x7FE0); break;  // 5-5-5
        // RGBQUAD lies in memory as blue, green, red and a reserved byte, which is the order of
        // 24-bit and 32-bit pixels, so it can be copied directly.
        case 24: std::memcpy(row + 3 * x, &c, 3); break;
        // The fourth byte is set to a non-zero value so that a reader which let it into the colour
        // would fail the comparison.
        case 32: std::memcpy(row + 4 * x, &c, 4); row[4 * x + 3] = 0x5A; break;
      }
    }
  }
  return bits;
}

// Mixes both kinds of run in one stream, so that a single picture exercises absolute and encoded
// codes.
std::vector<std::uint8_t> Rle(bool four, bool topDown) {
  std::vector<std::uint8_t> s;
  for (int r = 0; r < kHeight; ++r) {
    const int* row = kPicture[PictureRow(r, topDown)];
    if (r % 2 == 1) {  // one absolute run for the row
      s.push_back(0);
      // A count after the zero byte means an absolute run only from 3 upwards, since 0, 1 and 2
      // are escapes; the width of 7 satisfies that.
      s.push_back(kWidth);
      std::size_t bytes = 0;
      for (int x = 0; x < kWidth; x += four ? 2 : 1, ++bytes) {
        // In the 4-bit form two pixels share a byte and the odd last pixel leaves the low nibble
        // 0: 1 1 1 1 0 1 0 becomes 11 11 01 00.
        s.push_back(four ? static_cast<std::uint8_t>(row[x] << 4 | (x + 1 < kWidth ? row[x + 1] : 0))
                         : static_cast<std::uint8_t>(row[x]));
      }
      // Absolute runs are padded to an even number of bytes: 7 bytes at 8 bits get a pad byte, 4
      // bytes at 4 bits do not.
      if (bytes % 2) s.push_back(0);
    } else {  // encoded runs of equal pixels
      for (int x = 0; x < kWidth;) {
        int n = 1;
        while (x + n < kWidth && row[x + n] == row[x]) ++n;
        s.push_back(static_cast<std::uint8_t>(n));
        // An encoded 4-bit run alternates the two nibbles, so multiplying by 0x11 puts the same
        // index in both.
        s.push_back(static_cast<std::uint8_t>(four ? row[x] * 0x11 : row[x]));
        x += n;
      }
    }
    // The pair 0, 0 ends each row; the pair 0, 1 after the loop ends the bitmap.
    s.push_back(0);
    s.push_back(0);
  }
  s.push_back(0);
  s.push_back(1);
  return s;
}

std::vector<std::uint8_t> ExpectedPicture(DibPixelForm form, bool mirrored = false) {
  const std::size_t bpp = BytesPerPixel(form);
  const std::size_t stride = (kWidth * bpp + 3) & ~std::size_t{3};
  // The row padding stays 0xCD as in Render, so comparing whole bands also shows that the transfer
  // does not write past the last pixel.
  std::vector<std::uint8_t> band(stride * kHeight, 0xCD);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // Works from the top-down picture alone, so the expectation does not depend on how the
      // source was stored.
      const RGBQUAD c = kPicture[y][mirrored ? kWidth - 1 - x : x] ? kBlue : kYellow;
      std::uint8_t* p = band.data() + y * stride + x * bpp;
      if (form == DibPixelForm::kGray) {
        p[0] = GrayLevel(c.rgbRed, c.rgbGreen, c.rgbBlue);
      } else if (form == DibPixelForm::kBandOrder) {
        p[0] = c.rgbBlue, p[1] = c.rgbGreen, p[2] = c.rgbRed;
      } else {
        p[0] = c.rgbRed, p[1] = c.rgbGreen, p[2] = c.rgbBlue;
      }
    }
  }
  return band;
}

TEST(DibTransfer, EverySourceFormatAndStorageOrderGivesTheSamePicture) {
  struct Format {
    const char* name;
    WORD bitCount;
    DWORD compression;
    std::vector<DWORD> masks;
  };
  // The masks of the last entry name red and blue the other way round from the usual 32-bit
  // layout; honouring them would swap the colours and fail the case.
  const std::vector<Format> formats = {
      {"1-bit", 1, BI_RGB, {}},          {"4-bit", 4, BI_RGB, {}},
      {"8-bit", 8, BI_RGB, {}},          {"RLE4", 4, BI_RLE4, {}},
      {"RLE8", 8, BI_RLE8, {}},          {"16-bit 5-5-5", 16, BI_RGB, {}},
      {"16-bit 5-6-5 fields", 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}},
      {"24-bit", 24, BI_RGB, {}},        {"32-bit", 32, BI_RGB, {}},
      {"32-bit with masks (ignored)", 32, BI_BITFIELDS, {0x0000FF, 0x00FF00, 0xFF0000}},
  };
  for (const Format& f : formats) {
    for (bool topDown : {false, true}) {
      const bool rle = f.compression == BI_RLE4 || f.compression == BI_RLE8;
      DibFixture dib;
      const std::vector<RGBQUAD> colours = f.bitCount <= 8 ? std::vector<RGBQUAD>{kYellow, kBlue} : std::vector<RGBQUAD>{};
      dib.info = InfoHeader(kWidth, topDown ? -kHeight : kHeight, f.bitCount, f.compression, colours,
                            f.bitCount <= 8 ? 2 : 0, f.masks);
      if (rle) {
        dib.bits = Rle(f.bitCount == 4, topDown);
      } else {
        dib.bits = PackedRows(f.bitCount, topDown);
        if (f.bitCount == 16 && f.compression == BI_BITFIELDS) {  // the same colours as 5-6-5 words
          for (std::size_t i = 0; i + 1 < dib.bits.size(); i += 2) {
            const WORD w = platform::load_le16(dib.bits.data() + i);
            // Yellow is 0x7FE0 in 5-5-5 and 0xFFE0 in 5-6-5. Blue is 0x001F in both and the
            // padding word is 0, so neither needs changing.
            if (w == 0x7FE0) platform::store_le16(dib.bits.data() + i, 0xFFE0);
          }
        }
      }
      BrsDibReader reader;
      ASSERT_EQ(reader.Open(dib.info, dib.bits), DibRefusal::kNone) << f.name;
      for (DibPixelForm form : {DibPixelForm::kBandOrder, DibPixelForm::kBitmapOrder, DibPixelForm::kGray}) {
        EXPECT_EQ(Render(reader, OneToOne(kWidth, kHeight, topDown), form), ExpectedPicture(form))
            << f.name << (topDown ? " top-down" : " bottom-up") << " form " << static_cast<int>(form);
        DibStretchRequest mirror = OneToOne(kWidth, kHeight, topDown);
        // A negative width extends to the left of dstX, so starting at 7 with width -7 covers
        // columns 0 to 6 again, in reverse.
        mirror.dstX = kWidth;
        mirror.dstW = -kWidth;
        EXPECT_EQ(Render(reader, mirror, form), ExpectedPicture(form, true))
            << f.name << (topDown ? " top-down" : " bottom-up") << " mirrored, form " << static_cast<int>(form);
      }
    }
  }
}

TEST(DibTransfer, DirectColourWordsGiveTheirChannels) {
  struct Case {
    const char* what;
    WORD bitCount;
    DWORD compression;
    std::vector<DWORD> masks;
    std::uint32_t word;
    std::uint8_t blue, green, red;
  };
  // In 5-5-5 the word 0x0001 has the blue bits 00001, which become the top five of eight, 00001000
  // or 8; the three bits filled in below repeat the channel's top bits, here 0.
  const std::vector<Case> cases = {
      {"5-5-5 0x7FFF is white", 16, BI_RGB, {}, 0x7FFF, 0xFF, 0xFF, 0xFF},
      {"5-5-5 0x0001 is blue 8", 16, BI_RGB, {}, 0x0001, 8, 0, 0},
      {"5-5-5 ignores bit 15", 16, BI_RGB, {}, 0x8000, 0, 0, 0},
      {"5-6-5 0xFFFF is white", 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, 0xFFFF, 0xFF, 0xFF, 0xFF},
      {"5-6-5 green alone", 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, 0x07E0, 0, 0xFF, 0},
      {"32-bit ignores its top byte", 32, BI_RGB, {}, 0xAA123456, 0x56, 0x34, 0x12},
      {"32-bit ignores its masks", 32, BI_BITFIELDS, {0xFF, 0xFF00, 0xFF0000}, 0x00123456, 0x56, 0x34, 0x12},
  };
  for (const Case& c : cases) {
    DibFixture dib;
    dib.info = InfoHeader(1, 1, c.bitCount, c.compression, {}, 0, c.masks);
    dib.bits.assign(4, 0);
    // Four bytes hold one padded row at either depth; for a 16-bit pixel the word's upper half
    // falls in the padding.
    platform::store_le32(dib.bits.data(), c.word);
    BrsDibReader reader;
    ASSERT_EQ(reader.Open(dib.info, dib.bits), DibRefusal::kNone) << c.what;
    const std::vector<std::uint8_t> band = Render(reader, OneToOne(1, 1), DibPixelForm::kBandOrder);
    EXPECT_EQ(band[0], c.blue) << c.what;
    EXPECT_EQ(band[1], c.green) << c.what;
    EXPECT_EQ(band[2], c.red) << c.what;
    const std::vector<std::uint8_t> gray = Render(reader, OneToOne(1, 1), DibPixelForm::kGray);
    // Gray is computed from the channels after they are widened to 8 bits, so the direct-colour
    // path must agree with GrayLevel on those values.
    EXPECT_EQ(gray[0], GrayLevel(c.red, c.green, c.blue)) << c.what;
  }
}

TEST(DibTransfer, OneBitOnAGrayBandUsesTheTableWeights) {
  DibFixture dib;
  dib.info = InfoHeader(2, 1, 1, BI_RGB, {Colour(0, 0, 0), Colour(0xFF, 0xFF, 0xFF)});
  // 0x40 is 01000000 and pixels are read from the top bit down, so the first has index 0, black,
  // and the second index 1, white.
  dib.bits = {0x40, 0, 0, 0};  // pixel 0 is bit 0, pixel 1 is bit 1
  BrsDibReader reader;
  ASSERT_EQ(reader.Open(dib.info, dib.bits), DibRefusal::kNone);
  const std::vector<std::uint8_t> band = Render(reader, OneToOne(2, 1), DibPixelForm::kGray);
  EXPECT_EQ(band[0], 0);
  EXPECT_EQ(band[1], 255);
}

TEST(DibTransfer, CoreHeadersReadThreeByteColourEntries) {
  DibFixture dib;
  dib.info = drawfix::CoreHeader(3, 1, 4, {Colour(0x10, 0x20, 0x30), Colour(0x40, 0x50, 0x60), Colour(1, 2, 3)});
  // The nibbles 1, 2 and 0 pick table entries out of order. If the 3-byte core entries were read 4
  // bytes apart, entries 1 and 2 would come out shifted.
  dib.bits = {0x12, 0x00, 0, 0};  // pixels 1, 2, 0
  BrsDibReader reader;
  ASSERT_EQ(reader.Open(dib.info, dib.bits), DibRefusal::kNone);
  const std::vector<std::uint8_t> band = Render(reader, OneToOne(3, 1), DibPixelForm::kBitmapOrder);
  EXPECT_EQ(std::vector<int>(band.begin(), band.begin() + 9), (std::vector<int>{0x40, 0x50, 0x60, 1, 2, 3, 0x10, 0x20, 0x30}));
}

// A 4-row 8-bit bitmap whose row r holds index r everywhere, with table
// entry i = gray level 10 * i + 10.
BrsDibReader RowIndexed(DibFixture& dib, int width, int height, bool rle) {
  std::vector<RGBQUAD> colours;
  // The gray level names the stored row: rows 0 to 3 give 10, 20, 30 and 40. The levels fit a byte
  // for heights up to 25.
  for (int i = 0; i < height; ++i) colours.push_back(Colour(static_cast<BYTE>(10 * i + 10), static_cast<BYTE>(10 * i + 10), static_cast<BYTE>(10 * i + 10)));
  dib.info = InfoHeader(width, height, 8, rle ? BI_RLE8 : BI_RGB, colours, static_cast<DWORD>(height));
  dib.bits.clear();
  const std::size_t stride = (static_cast<std::size_t>(width) + 3) & ~std::size_t{3};
  for (int r = 0; r < height; ++r) {
    if (rle) {
      // Each row is one run of the full width followed by an end of line. No end-of-bitmap code
      // follows; the stream simply stops after the last row.
      dib.bits.insert(dib.bits.end(), {static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(r), 0, 0});
    } else {
      dib.bits.insert(dib.bits.end(), stride, static_cast<std::uint8_t>(r));
    }
  }
  BrsDibReader reader;
  EXPECT_EQ(reader.Open(dib.info, dib.bits), DibRefusal::kNone);
  // The bytes stay in the caller's fixture, which the tests keep for as long as they use the
  // returned reader.
  return reader;
}

// Takes every stride-th byte from column x, one per band row, which is one gray pixel because the
// gray form uses one byte per pixel.
std::vector<int> GrayColumn(const std::vector<std::uint8_t>& band, int stride, int x) {
  std::vector<int> out;
  for (std::size_t i = static_cast<std::size_t>(x); i < band.size(); i += static_cast<std::size_t>(stride)) out.push_back(band[i]);
  return out;
}

TEST(DibTransfer, RowsAreDecodedOncePerCallAndOnlyWhereNeeded) {
  for (bool rle : {false, true}) {
    SCOPED_TRACE(rle ? "RLE8" : "8-bit");
    DibFixture dib;
    const BrsDibReader reader = RowIndexed(dib, 4, 4, rle);

    // Start scan 1, two scans: row y shows stored row 2, row y + 1 stored row 1.
    int rowsRead = 0;
    DibStretchRequest rows = DibStretchRequest::ForRows(0, 1, 1, 2, RECT{0, 0, 4, 4}, RECT{0, 0, 4, 4}, 4, 4, false);
    EXPECT_EQ(GrayColumn(Render(reader, rows, DibPixelForm::kGray, true, &rowsRead), 4, 0),
              (std::vector<int>{0xCD, 30, 20, 0xCD}));
    EXPECT_EQ(rowsRead, 2);

    // One source row stretched to four destination rows is read once.
    DibStretchRequest tall = OneToOne(4, 4);
    // In this bottom-up bitmap source rows count from the bottom, so srcY 3 selects stored row 3,
    // gray 40.
    tall.srcY = 3;
    tall.srcH = 1;
    EXPECT_EQ(GrayColumn(Render(reader, tall, DibPixelForm::kGray, true, &rowsRead), 4, 2),
              (std::vector<int>{40, 40, 40, 40}));
    EXPECT_EQ(rowsRead, 1);

    // Four rows squeezed into two: rows 3 and 1 show (top of the picture first).
    DibStretchRequest squeeze = OneToOne(4, 4);
    // Each destination row steps over two source rows, and the lower two band rows lie outside the
    // destination and keep 0xCD.
    squeeze.dstH = 2;
    EXPECT_EQ(GrayColumn(Render(reader, squeeze, DibPixelForm::kGray), 4, 3), (std::vector<int>{40, 20, 0xCD, 0xCD}));

    // A band holding the lower half of the destination reads only the rows it shows.
    DibStretchRequest lower = OneToOne(4, 4);
    // The band's own row 0 is now destination row 2, so the result has two rows. They show stored
    // rows 1 and 0, the reverse of their order in the run-length stream, and still count as two
    // reads.
    lower.band = RECT{0, 2, 4, 4};
    EXPECT_EQ(GrayColumn(Render(reader, lower, DibPixelForm::kGray, true, &rowsRead), 4, 1), (std::vector<int>{20, 10}));
    EXPECT_EQ(rowsRead, 2);
  }
}

// The 24-bit copy fast path equals the general routine on random geometry.
TEST(DibTransfer, FastPathsEqualTheGeneralRoutine) {
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    const int width = 1 + static_cast<int>(random() % 40), height = 1 + static_cast<int>(random() % 12);
    const WORD bitCount = round % 3 == 0 ? 8 : 24;
    DibFixture dib;
    std::vector<RGBQUAD> colours;
    for (int i = 0; i < 256; ++i) colours.push_back(Colour(static_cast<BYTE>(random()), static_cast<BYTE>(random()), static_cast<BYTE>(random())));
    // A negative height marks top-down storage; the request below must say the same, so both use
    // the parity of the round.
    dib.info = InfoHeader(width, round % 2 ? height : -height, bitCount, BI_RGB, bitCount == 8 ? colours : std::vector<RGBQUAD>{});
    dib.bits.resize(((static_cast<std::size_t>(width) * bitCount / 8 + 3) & ~std::size_t{3}) * height);
    for (auto& b : dib.bits) b = static_cast<std::uint8_t>(random());
    BrsDibReader reader;
    ASSERT_EQ(reader.Open(dib.info, dib.bits), DibRefusal::kNone);
    DibStretchRequest r = OneToOne(width, height, round % 2 == 0);
    // The band begins at negative coordinates, so destination, clip and band origins all differ
    // and a mix-up between them changes the output.
    r.band = RECT{-3, -2, 45, 15};
    r.dstX = static_cast<LONG>(random() % 10) - 5;
    r.dstY = static_cast<LONG>(random() % 6) - 3;
    r.srcX = static_cast<LONG>(random() % 4);
    // For very narrow bitmaps this can be 0 or negative: width 1 with srcX 3 gives -2. Both
    // renderings must then still agree, even if nothing is drawn.
    r.srcW = width - r.srcX;
    // About a quarter of the rounds mirror; the rest split between original and double width, so
    // rounds that a straight copy could serve are mixed with others.
    r.dstW = random() % 4 == 0 ? -r.srcW : (random() % 2 ? r.srcW : 2 * r.srcW);
    r.dstH = random() % 2 ? height : height * 3 / 2 + 1;
    r.clip = RECT{static_cast<LONG>(random() % 8) - 4, -5, 40, static_cast<LONG>(random() % 15)};
    for (DibPixelForm form : {DibPixelForm::kBandOrder, DibPixelForm::kBitmapOrder, DibPixelForm::kGray}) {
      // Whole bands are compared, so a fast path that wrote outside the visible span would also
      // differ.
      ASSERT_EQ(Render(reader, r, form, true), Render(reader, r, form, false)) << "round " << round;
    }
  }
}

TEST(DibTransfer, BeginRefusesAPlanOutsideTheBitmap) {
  DibFixture dib;
  const BrsDibReader reader = RowIndexed(dib, 4, 4, false);
  DibStretchPlan plan;
  ASSERT_EQ(MapDibRects(OneToOne(4, 4), plan), DibStretchOutcome::kReady);
  // The plan was valid for 4 rows; claiming 5 would send the transfer past the bitmap's last row,
  // so Begin has to compare the plan with the reader.
  plan.srcHeight = 5;  // a plan made for another bitmap
  BrsDibTransfer transfer;
  EXPECT_FALSE(transfer.Begin(reader, plan, DibPixelForm::kGray));
  std::uint8_t row[8] = {};
  // After a refused Begin the transfer supplies no rows, and NextDibRow answers 0.
  EXPECT_EQ(transfer.NextDibRow(row), 0);
}

}  // namespace
}  // namespace bandrast
