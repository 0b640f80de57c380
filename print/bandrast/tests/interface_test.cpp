// The exported interface: device choice, scaled sizes, escapes and handles.
#include <algorithm>

#include "device/scratch_buffer.h"
#include "platform/exports.h"
#include "test_support.h"

// C linkage keeps the name unmangled, so this declaration must agree with the definition in both
// name and linkage. The ordinal test further down reads it.
extern "C" const platform::ExportTable InkhostExportTable;

namespace bandrast::testing {
namespace {

// Each refused row spoils one thing in an otherwise acceptable description: the type, the depth,
// the sign of a size, or a row length that does not fit.
TEST(BandInterface, EnableAcceptsOnlyTheDirectDevicesItBuilds) {
  struct Case {
    WORD type, depth;
    LONG width, height;
    bool accepted;
  };
  // At 24 bits the width 0x7FFFFFFF needs three times as many bytes. At 8 bits 0x7FFFFFFD fits by
  // itself, but rounding the row up to a multiple of 4 gives 0x80000000, one past the largest
  // signed 32-bit value.
  const Case cases[] = {
      {1, 24, 16, 4, true},          {1, 8, 16, 4, true},
      {1, 16, 16, 4, false},         {3, 24, 16, 4, false},
      {1, 24, -1, 4, false},         {1, 8, 16, -4, false},
      {1, 24, 0x7FFFFFFF, 1, false},  // rows beyond 32-bit arithmetic
      {1, 8, 0x7FFFFFFD, 1, false},
  };
  std::vector<std::uint8_t> buffer(4096);
  RECT band{0, 0, 0, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << " depth " << c.depth << " width " << c.width);
    BrsSurfaceDesc desc{c.type, c.depth, 360, c.width, c.height, 360};
    BrsHandle* handle = BRSEnable(&desc, &band, buffer.data(), nullptr);
    EXPECT_EQ(handle != nullptr, c.accepted);
    // This also runs for the refused rows, so disabling a null handle has to be harmless.
    BRSDisable(handle);
  }
  // The description is valid, so in the second call below only the missing band rectangle can
  // cause the refusal.
  BrsSurfaceDesc desc{1, 24, 360, 16, 4, 360};
  EXPECT_EQ(BRSEnable(nullptr, &band, buffer.data(), nullptr), nullptr);
  EXPECT_EQ(BRSEnable(&desc, nullptr, buffer.data(), nullptr), nullptr);
}

TEST(BandInterface, GetDeviceInfoReportsTheScaledSizeRoundedDown) {
  struct Case {
    WORD type, depth, sourceDpi;
    LONG width, height;
    WORD targetDpi;
    INT result, scaledWidth, scaledHeight;
  };
  // The direct devices drop the fraction: 1001 * 360 / 720 is 500.5 and gives 500, and 1000 * 100
  // / 720 is 138.9 and gives 138, where type 0 gives 139. A size of 0, as from 7 * 100 / 720,
  // still counts as success. In the last row only the width overflows, so the height is still 3.
  const Case cases[] = {
      {1, 24, 360, 1000, 10, 720, 8, 2000, 20},
      {1, 8, 720, 1001, 3, 360, 8, 500, 1},
      {1, 24, 720, 1000, 1000, 100, 8, 138, 138},
      {0, 24, 720, 1000, 1000, 100, 8, 139, 139},  // the resampling device rounds
      {0, 0, 360, 1001, 10, 720, 8, 2002, 20},
      {2, 24, 720, 1000, 7, 100, 8, 138, 0},
      {1, 16, 360, 1000, 10, 720, 0, 0, 0},
      {3, 24, 360, 1000, 10, 720, 0, 0, 0},
      {1, 24, 1, 0x7FFFFFFF, 1, 3, 8, 0, 3},  // beyond 32 bits: reported as 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "width " << c.width << " " << c.sourceDpi << " -> " << c.targetDpi);
    BrsSurfaceDesc desc{c.type, c.depth, c.sourceDpi, c.width, c.height, c.targetDpi};
    // No expected size is -1, so a field that the call leaves unwritten shows up as a mismatch.
    INT out[2] = {-1, -1};
    ASSERT_EQ(BRSGetDeviceInfo(&desc, out), c.result);
    if (c.result) {
      EXPECT_EQ(out[0], c.scaledWidth);
      EXPECT_EQ(out[1], c.scaledHeight);
    }
  }
  BrsSurfaceDesc desc{1, 24, 360, 10, 10, 360};
  EXPECT_EQ(BRSGetDeviceInfo(&desc, nullptr), 0);
  EXPECT_EQ(BRSGetDeviceInfo(nullptr, nullptr), 0);
}

TEST(BandInterface, ClearBandFillsExactlyTheBufferWithWhite) {
  for (WORD depth : {WORD{24}, WORD{8}}) {
    TestBand band(depth, 5, 2);
    band.Fill(0x00);
    EXPECT_EQ(BRSControl(band.handle(), BRS_CLEARBAND, nullptr, nullptr), 1);
    // Rows are padded to 4 bytes: five pixels take 15 bytes, padded to 16, at 24 bits, and 5,
    // padded to 8, at 8 bits. With two rows that makes 32 and 16, and the padding must turn white
    // too.
    EXPECT_EQ(band.size(), depth == 24 ? 32u : 16u);
    auto bytes = band.Snapshot();
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(band.GuardsIntact());
  }
}

TEST(BandInterface, EscapesCompareTheLow16BitsAndRefuseMissingInput) {
  TestBand band(24, 5, 2);
  band.Fill(0x00);
  // The low 16 bits of 0x12002 are 0x2002, and the white last pixel shows that the call really
  // cleared the band.
  EXPECT_EQ(BRSControl(band.handle(), 0x12002, nullptr, nullptr), 1);
  EXPECT_EQ(band.Pixel(4, 1), (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(BRSControl(band.handle(), 0x2003, nullptr, nullptr), 0);
  EXPECT_EQ(BRSControl(band.handle(), BRS_SETORIGIN, nullptr, nullptr), 0);
  EXPECT_EQ(BRSControl(band.handle(), BRS_SETBANDRECT, nullptr, nullptr), 0);
  LONG origin[2] = {3, 1};
  EXPECT_EQ(BRSControl(band.handle(), BRS_SETORIGIN, origin, nullptr), 1);
}

TEST(BandInterface, DrawingBeforeAnyOriginUsesZeroAndTheBandRectPlacesTheBuffer) {
  TestBand band(24, 8, 4, {100, 50, 108, 54});
  DRAWMODE mode = Mode();
  RECT clip{-1000, -1000, 1000, 1000};
  // With the origin still zero, (101, 52) is a page position; the band starts at (100, 50), so it
  // lands in column 1, row 2 of the buffer.
  BRSPixel(band.handle(), 101, 52, 0x00112233, &mode, &clip);
  EXPECT_EQ(band.Pixel(101, 52), (std::vector<std::uint8_t>{0x11, 0x22, 0x33}));
  // From here on coordinates are relative to the origin, so (0, 0) reaches the band's first pixel.
  band.SetOrigin(100, 50);
  BRSPixel(band.handle(), 0, 0, 0x00445566, &mode, &clip);
  EXPECT_EQ(band.Pixel(100, 50), (std::vector<std::uint8_t>{0x44, 0x55, 0x66}));
}

// A band rectangle larger than the buffer never leads a drawing outside it.
TEST(BandInterface, BandRectBeyondTheBufferIsCutToTheBuffer) {
  TestBand band(24, 4, 2, {0, 0, 100, 100});
  DRAWMODE mode = Mode();
  BrsPhysBrush brush = RealizeBrush(band.handle(), BS_SOLID, 0x000000FF);
  // Four zeros do not restrict this blit: the pixel at (3, 1) is still painted.
  RECT clip{0, 0, 0, 0};
  EXPECT_EQ(BRSDevBitBlt(band.handle(), 0, 0, nullptr, 0, 0, 100, 100, PATCOPY, &brush, &mode, &clip), 1);
  EXPECT_EQ(band.Pixel(3, 1), (std::vector<std::uint8_t>{0, 0, 0xFF}));
  EXPECT_TRUE(band.GuardsIntact());
}

// Every export refuses a null, foreign or disabled handle and draws nothing.
TEST(BandInterface, BadHandlesGiveZeroFromEveryExport) {
  TestBand live(24, 4, 4);
  // The 4 x 4 device needs 48 of these 64 bytes. The fill value lets the check at the end notice a
  // single write.
  std::vector<std::uint8_t> buffer(64, 0x11);
  BrsSurfaceDesc desc{1, 24, 360, 4, 4, 360};
  RECT band{0, 0, 4, 4};
  BrsHandle* disabled = BRSEnable(&desc, &band, buffer.data(), nullptr);
  ASSERT_NE(disabled, nullptr);
  BRSDisable(disabled);
  BRSDisable(disabled);  // a second disable does nothing
  // A later device may reuse the slot; the old token stays dead.
  BrsHandle* reused = BRSEnable(&desc, &band, buffer.data(), nullptr);
  ASSERT_NE(reused, nullptr);
  EXPECT_NE(reused, disabled);

  int local = 0;
  BrsHandle* foreign = reinterpret_cast<BrsHandle*>(&local);
  // Flipping one high bit of a live handle gives a near match, which must be refused although the
  // device behind the rest of the value exists.
  BrsHandle* forged = reinterpret_cast<BrsHandle*>(reinterpret_cast<std::uintptr_t>(live.handle()) ^ (1ull << 40));
  DRAWMODE mode = Mode();
  RECT clip{0, 0, 4, 4};
  BrsPhysBrush brush = RealizeBrush(live.handle(), BS_SOLID, 0);
  Points points;
  points.i16(0).i16(0).i16(0).i16(4);
  // One block serves as the object output, the font and the bitmap bits. Its contents do not
  // matter, because the handle must be refused first.
  std::uint8_t out[268];
  LOGPEN pen{0, 1, 1, 0};
  for (BrsHandle* bad : {static_cast<BrsHandle*>(nullptr), foreign, disabled, forged}) {
    EXPECT_EQ(BRSDevBitBlt(bad, 0, 0, nullptr, 0, 0, 4, 4, BLACKNESS, &brush, &mode, &clip), 0);
    EXPECT_EQ(BRSColorInfo(bad, 0xFF, nullptr), 0u);
    EXPECT_EQ(BRSControl(bad, BRS_CLEARBAND, nullptr, nullptr), 0);
    EXPECT_EQ(BRSOutput(bad, OS_SCANLINES, 2, points.data(), nullptr, &brush, &mode, &clip, points.size()), 0);
    EXPECT_EQ(BRSPixel(bad, 0, 0, 0, &mode, &clip), 0);
    EXPECT_EQ(BRSRealizeObject(bad, OBJ_PEN, &pen, out, nullptr), 0);
    EXPECT_EQ(BRSRealizeObject(bad, OBJ_BRUSH, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(BRSDevExtTextOut(bad, 0, 0, &clip, "A", 1, out, 0, &mode, nullptr, nullptr, nullptr, 0, sizeof out), 0);
    EXPECT_EQ(BRSDevSetDIBitsToDevice(bad, 0, 0, 0, 1, &clip, &mode, out, nullptr, nullptr, 0, 0), 0);
    EXPECT_EQ(BRSStretchDIBits(bad, 0, 0, 0, 1, 1, 0, 0, 1, 1, out, nullptr, nullptr, SRCCOPY, &brush, &mode, &clip, 0, 0), 0);
    EXPECT_EQ(BRSPolyPixel(bad, 0, 0, 3, 3, 0, &mode, &clip), 0);
    // Disabling a bad handle must not take down another device; the lookup of the live handle
    // after the loop checks this.
    BRSDisable(bad);
  }
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0x11; }));
  auto bytes = live.Snapshot();
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0xFF; }));
  EXPECT_NE(FindDevice(live.handle()), nullptr);
  BRSDisable(reused);
}

TEST(BandInterface, ExportTableCarriesTheOrdinals) {
  const std::pair<WORD, const char*> expected[] = {
      {1, "BRSDevBitBlt"},    {2, "BRSColorInfo"},     {3, "BRSControl"},
      {4, "BRSDisable"},      {5, "BRSEnable"},        {8, "BRSOutput"},
      {9, "BRSPixel"},        {10, "BRSRealizeObject"}, {14, "BRSDevExtTextOut"},
      {21, "BRSDevSetDIBitsToDevice"}, {28, "BRSStretchDIBits"}, {100, "BRSGetDeviceInfo"},
      {109, "BRSPolyPixel"},
  };
  // This must stop the test on a mismatch, since the loop below indexes the table by the expected
  // length.
  ASSERT_EQ(InkhostExportTable.count, std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(InkhostExportTable.entries[i].ordinal, expected[i].first);
    EXPECT_STREQ(InkhostExportTable.entries[i].name, expected[i].second);
  }
}

TEST(BandInterface, ScratchBufferIsTakenByOneUserAndGrows) {
  BrsScratchBuffer scratch;
  // Asking for 0 bytes still yields the minimum block of 1024.
  ASSERT_TRUE(scratch.Init(0));
  EXPECT_EQ(scratch.capacity(), 1024u);
  // Growth happens inside Acquire, from 1024 to at least 4000, and is possible here because nobody
  // holds the block.
  std::uint8_t* block = scratch.Acquire(4000);
  ASSERT_NE(block, nullptr);
  EXPECT_GE(scratch.capacity(), 4000u);
  EXPECT_EQ(scratch.Acquire(16), nullptr);  // still in use
  EXPECT_TRUE(scratch.Release());
  // Release reports whether there was a holder, so the second call in a row returns false.
  EXPECT_FALSE(scratch.Release());
  EXPECT_NE(scratch.Acquire(16), nullptr);
  scratch.Free();
}

}  // namespace
}  // namespace bandrast::testing
