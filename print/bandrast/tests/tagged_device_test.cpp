// The tagged device: the colour plane equals the 24-bit device's, the tag plane
// records images (3), other drawing (1) and opaque text backgrounds (0), and
// marking waits for the band's first image.
#include <random>

#include "drawfix/dib_builders.h"
#include "drawfix/font_builder.h"
#include "test_support.h"

namespace bandrast::testing {

using drawfix::DibFixture;
using drawfix::FontSpec;
using drawfix::InfoHeader;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Twelve pixels fill both strides exactly, 36 and 12 bytes, so the planes have no padding and can
// be compared as whole vectors.
constexpr LONG kW = 12, kH = 6;
constexpr RECT kClip{-100, -100, 100, 100};

// A tagged band and, for comparison, a plain 24-bit band that gets the same calls.
class Tagged : public ::testing::Test {
 protected:
  // The three buffers, plainColour_ through its own initializer, are complete before the body
  // hands their addresses to BRSEnable. The handles keep drawing into them, so no test may resize
  // a plane. The 0xAA filling makes bytes that were not written stand out.
  Tagged()
      : colour_(static_cast<std::size_t>(Stride()) * kH, 0xAA),
        tags_(static_cast<std::size_t>(TagStride()) * kH, 0xAA) {
    BrsSurfaceDesc desc{BRS_TYPE_DIRECT, 24, 360, kW, kH, 360};
    const RECT zero{0, 0, 0, 0}, band{0, 0, kW, kH};
    handle_ = BRSEnable(&desc, &zero, colour_.data(), tags_.data());
    plain_ = BRSEnable(&desc, &zero, plainColour_.data(), nullptr);
    for (BrsHandle* h : {handle_, plain_}) {
      BRSControl(h, BRS_CLEARBAND, nullptr, nullptr);
      BRSControl(h, BRS_SETBANDRECT, &band, nullptr);
    }
  }
  ~Tagged() override {
    BRSDisable(handle_);
    BRSDisable(plain_);
  }
  // Rows are rounded up to four bytes: five pixels take 15 bytes of colour and a stride of 16.
  static LONG Stride() { return (kW * 3 + 3) & ~3; }
  static LONG TagStride() { return (kW + 3) & ~3; }

  // Tag plane rows as text, one digit per pixel.
  std::string TagRow(int y, int from = 0, int to = kW) const {
    std::string s;
    for (int x = from; x < to; ++x) s += static_cast<char>('0' + tags_[y * TagStride() + x]);
    return s;
  }
  BYTE Tag(int x, int y) const { return tags_[y * TagStride() + x]; }
  bool AllTags(BYTE value) const {
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        if (Tag(x, y) != value) return false;
    return true;
  }

  // Sends the same fill to both devices, which keeps ExpectSameColour usable afterwards, and
  // answers the tagged device's result.
  SHORT PatCopy(DWORD colour, RECT r, DWORD rop = PATCOPY) {
    const BrsPhysBrush brush = RealizeBrush(handle_, BS_SOLID, colour);
    DRAWMODE mode = Mode();
    BRSDevBitBlt(plain_, r.left, r.top, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, rop, &brush, &mode, &kClip);
    return BRSDevBitBlt(handle_, r.left, r.top, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, rop, &brush,
                        &mode, &kClip);
  }
  SHORT Image(RECT r, DWORD rop = SRCCOPY) {
    DibFixture f;
    f.info = InfoHeader(2, 2, 24);
    f.bits = {10, 20, 30, 40, 50, 60, 0, 0, 70, 80, 90, 100, 110, 120, 0, 0};
    DRAWMODE mode = Mode();
    // The tagged handle has to come last, because the loop returns on it; in the other order the
    // plain band would miss the image and the colour planes would differ.
    for (BrsHandle* h : {plain_, handle_}) {
      const SHORT result = BRSStretchDIBits(h, 0, r.left, r.top, r.right - r.left, r.bottom - r.top, 0, 0, 2, 2,
                                            f.bits.data(), reinterpret_cast<const BITMAPINFO*>(f.info.data()),
                                            nullptr, rop, nullptr, &mode, &kClip, f.info.size(), f.bits.size());
      if (h == handle_) return result;
    }
    return 0;
  }
  // Holds only while both devices have received the same calls since the last clear.
  void ExpectSameColour() const { EXPECT_EQ(colour_, plainColour_); }

  Bytes colour_, tags_;
  Bytes plainColour_ = Bytes(static_cast<std::size_t>(Stride()) * kH, 0xAA);
  BrsHandle* handle_ = nullptr;
  BrsHandle* plain_ = nullptr;
};

// A surface of 5 by 2 has strides of 16 and 8, so a clear must write 32 colour bytes and 16 tag
// bytes, row padding included. The eight bytes after each plane are guards that must keep 0xAA.
TEST_F(Tagged, ClearWritesBothPlanesExactly) {
  BrsSurfaceDesc desc{BRS_TYPE_DIRECT, 24, 360, 5, 2, 360};
  Bytes colour(16 * 2 + 8, 0xAA), tags(8 * 2 + 8, 0xAA);
  const RECT zero{0, 0, 0, 0};
  BrsHandle* h = BRSEnable(&desc, &zero, colour.data(), tags.data());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(BRSControl(h, BRS_CLEARBAND, nullptr, nullptr), 1);
  EXPECT_EQ(Bytes(colour.begin(), colour.begin() + 32), Bytes(32, 0xFF));
  EXPECT_EQ(Bytes(colour.begin() + 32, colour.end()), Bytes(8, 0xAA));
  EXPECT_EQ(Bytes(tags.begin(), tags.begin() + 16), Bytes(16, 0x01));
  EXPECT_EQ(Bytes(tags.begin() + 16, tags.end()), Bytes(8, 0xAA));
  BRSDisable(h);
}

TEST_F(Tagged, OnlyATwentyFourBitColourSurfaceTakesATagPlane) {
  for (WORD depth : {WORD{8}, WORD{16}, WORD{0}}) {
    BrsSurfaceDesc desc{BRS_TYPE_DIRECT, depth, 360, kW, kH, 360};
    const RECT zero{0, 0, 0, 0};
    EXPECT_EQ(BRSEnable(&desc, &zero, colour_.data(), tags_.data()), nullptr) << depth;
  }
}

// The image covers columns 2 to 5 of rows 1 and 2. The later fill takes columns 3 and 4 back to 1
// and leaves 3 on either side, so the last drawing decides the tag of each pixel.
TEST_F(Tagged, ImagesTagThreeAndLaterGraphicsTagOne) {
  EXPECT_EQ(PatCopy(0x000000FF, {0, 0, kW, kH}), 1);
  EXPECT_TRUE(AllTags(1)) << "marking waits for the first image";
  EXPECT_EQ(Image({2, 1, 6, 3}), 1);
  EXPECT_EQ(TagRow(0), "111111111111");
  EXPECT_EQ(TagRow(1), "113333111111");
  EXPECT_EQ(TagRow(2), "113333111111");
  EXPECT_EQ(PatCopy(0x0000FF00, {3, 0, 5, 4}), 1);
  EXPECT_EQ(TagRow(1), "113113111111");
  EXPECT_EQ(TagRow(2), "113113111111");
  ExpectSameColour();
  // A clear resets the tags and suspends marking again.
  for (BrsHandle* h : {handle_, plain_}) BRSControl(h, BRS_CLEARBAND, nullptr, nullptr);
  EXPECT_TRUE(AllTags(1));
}

// The key is the source colour that leaves the destination as it was: white under SRCAND, black
// under SRCPAINT. Only the one pixel that is not white gets tagged by SRCAND, while SRCPAINT tags
// all twelve because none of them is black.
TEST_F(Tagged, SourceOperationsTagOnlyPixelsThatDifferFromTheKey) {
  Image({0, 5, 1, 6});  // resumes marking
  // A 24-bit source, white but for one red pixel at (2, 1).
  Bytes rgb(4 * 3 * 3, 0xFF);
  rgb[(1 * 4 + 2) * 3 + 1] = 0, rgb[(1 * 4 + 2) * 3 + 2] = 0;
  const BITMAP source{0, 4, 3, 12, 1, 24, rgb.data()};
  struct Case {
    const char* name;
    DWORD rop;
    std::vector<std::string> rows;  // tag rows 0..2, columns 4..7, all 3 before
  } cases[] = {
      {"SRCAND keys on white", SRCAND, {"3333", "3313", "3333"}},
      {"SRCINVERT never tags", SRCINVERT, {"3333", "3333", "3333"}},
      {"DSTINVERT never tags", DSTINVERT, {"3333", "3333", "3333"}},
      {"SRCPAINT keys on black", SRCPAINT, {"1111", "1111", "1111"}},
      {"SRCCOPY takes every pixel", SRCCOPY, {"1111", "1111", "1111"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the tags back to 3 directly in the plane, since the case before may have left ones.
    for (int y = 0; y < 3; ++y)
      for (int x = 4; x < 8; ++x) tags_[y * TagStride() + x] = 3;
    DRAWMODE mode = Mode();
    EXPECT_EQ(BRSDevBitBlt(handle_, 4, 0, &source, 0, 0, 4, 3, c.rop, nullptr, &mode, &kClip), 1);
    BRSDevBitBlt(plain_, 4, 0, &source, 0, 0, 4, 3, c.rop, nullptr, &mode, &kClip);
    for (int y = 0; y < 3; ++y) EXPECT_EQ(TagRow(y, 4, 8), c.rows[y]) << "row " << y;
  }
  ExpectSameColour();
}

// Three source pixels land on columns 1 to 3, and only the middle one is not white, so column 2
// alone gets a 3. The white pixels keep the 1 from the clear. This call is also the band's first
// image and needs no other to start the marking.
TEST_F(Tagged, ABitmapUnderSrcAndTagsThreeWhereItIsNotWhite) {
  DibFixture f;
  f.info = InfoHeader(3, 1, 24);
  f.bits = {0xFF, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0};
  DRAWMODE mode = Mode();
  for (BrsHandle* h : {plain_, handle_}) {
    EXPECT_EQ(BRSStretchDIBits(h, 0, 1, 0, 3, 2, 0, 0, 3, 1, f.bits.data(),
                               reinterpret_cast<const BITMAPINFO*>(f.info.data()), nullptr, SRCAND, nullptr, &mode,
                               &kClip, f.info.size(), f.bits.size()),
              1);
  }
  EXPECT_EQ(TagRow(0, 0, 5), "11311");
  EXPECT_EQ(TagRow(1, 0, 5), "11311");
  ExpectSameColour();
  // The darken code tags the same way.
  EXPECT_EQ(BRSStretchDIBits(handle_, 0, 4, 0, 3, 1, 0, 0, 3, 1, f.bits.data(),
                             reinterpret_cast<const BITMAPINFO*>(f.info.data()), nullptr, 0x01000000, nullptr, &mode,
                             &kClip, f.info.size(), f.bits.size()),
            1);
  // Columns 4 to 6 were drawn, so the middle pixel is column 5, the third digit of a string that
  // starts at column 3. The call went to the tagged device alone, which is why the colour planes
  // are compared before it.
  EXPECT_EQ(TagRow(0, 3, 8), "11311");
}

// Each cell is 4 wide and 2 high with ink in its column 1. Two cells from column 1 on cover
// columns 1 to 8, with ink at 2 and 6: 0100 twice, between the threes of the image.
TEST_F(Tagged, OpaqueTextAfterAnImageTagsInkOneAndCellBackgroundZero) {
  FontSpec spec;
  spec.pixWidth = 4;
  spec.pixHeight = 2;
  spec.width = [](unsigned) { return 4u; };
  spec.ink = [](unsigned, unsigned col, unsigned) { return col == 1; };
  const auto font = spec.Build();
  DRAWMODE mode = Mode(R2_COPYPEN, OPAQUE, 0x00808080, 0);
  // Before any image the text changes no tag.
  EXPECT_NE(BRSDevExtTextOut(handle_, 0, 0, &kClip, "A", 1, font.data(), 6, &mode, nullptr, nullptr, nullptr, 0,
                             font.size()),
            BRS_FAILURE_32);
  EXPECT_TRUE(AllTags(1));
  Image({0, 0, kW, kH});
  EXPECT_NE(BRSDevExtTextOut(handle_, 1, 1, &kClip, "AA", 2, font.data(), 6, &mode, nullptr, nullptr, nullptr, 0,
                             font.size()),
            BRS_FAILURE_32);
  EXPECT_EQ(TagRow(0), "333333333333");
  EXPECT_EQ(TagRow(1), "301000100333");
  EXPECT_EQ(TagRow(2), "301000100333");
  EXPECT_EQ(TagRow(3), "333333333333");
}

TEST_F(Tagged, PixelsTagByTheirRop2AndAlwaysAnswerTheColourPlane) {
  Image({0, 0, 1, 1});
  // Assigning the same size refills the vector in place, so the device still points at the live
  // plane. The image before it has already started the marking.
  tags_.assign(tags_.size(), 3);
  struct Case {
    const char* name;
    SHORT rop2;
    DWORD colour;
    BYTE tag;
  } cases[] = {
      {"MASKPEN with white changes nothing", R2_MASKPEN, 0xFFFFFF, 3},
      {"MASKPEN with black", R2_MASKPEN, 0x000000, 1},
      {"MERGEPEN with black changes nothing", R2_MERGEPEN, 0x000000, 3},
      {"XORPEN never tags", R2_XORPEN, 0x123456, 3},
      {"COPYPEN", R2_COPYPEN, 0x123456, 1},
  };
  int x = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DRAWMODE mode = Mode(c.rop2);
    EXPECT_EQ(BRSPixel(handle_, x, 2, c.colour, &mode, &kClip), 0);
    EXPECT_EQ(Tag(x, 2), c.tag);
    // Each case gets a column of its own, so its tag starts at 3.
    ++x;
  }
  DRAWMODE copy = Mode();
  BRSPixel(handle_, 0, 4, 0x00336699, &copy, &kClip);
  EXPECT_EQ(BRSPixel(handle_, 0, 4, 0, nullptr, &kClip), 0x00336699) << "a read answers the colour plane";
  // Without a clip a read answers 0, although the pixel holds 0x00336699.
  EXPECT_EQ(BRSPixel(handle_, 0, 4, 0, nullptr, nullptr), 0);
}

// The null pen goes first, while row 1 is still all threes; after the second call a missing tag
// change could no longer be told from a painted one.
TEST_F(Tagged, ScanLineOutputMarksByPenAndStyle) {
  Image({0, 0, 1, 1});
  tags_.assign(tags_.size(), 3);
  const BrsPhysBrush red = RealizeBrush(handle_, BS_SOLID, 0x000000FF);
  const BrsPhysPen nullPen = RealizePen(handle_, 0, PS_NULL);
  DRAWMODE mode = Mode();
  Points span;
  span.i16(0).i16(1).i16(2).i16(5);  // style 4: row 1, columns [2, 5)
  const RECT clip{0, 0, kW, kH};
  EXPECT_EQ(BRSOutput(handle_, OS_SCANLINES, 2, span.data(), &nullPen, &red, &mode, &clip, span.size()), 1);
  EXPECT_EQ(TagRow(1), "333333333333") << "a null pen changes no tag";
  EXPECT_EQ(BRSOutput(handle_, OS_SCANLINES, 2, span.data(), nullptr, &red, &mode, &clip, span.size()), 1);
  EXPECT_EQ(TagRow(1), "331113333333");
  const Bytes before = colour_;
  // The tagged device answers 0 for style 6, where the style table in the scan-line tests expects
  // -1 on its band.
  EXPECT_EQ(BRSOutput(handle_, 6, 2, span.data(), nullptr, &red, &mode, &clip, span.size()), 0);
  EXPECT_EQ(colour_, before) << "an unknown style draws nothing in colour either";
}

// Keyed marking through brushes: the tags set are exactly the pixels that a
// plain copy of the same brush paints in a colour other than the key.
TEST_F(Tagged, KeyedBrushMarkingTagsExactlyThePaintedCells) {
  const Bytes monoBits = {0xF0, 0, 0x0F, 0, 0xAA, 0, 0x55, 0, 0xFF, 0, 0x00, 0, 0x81, 0, 0x18, 0};
  const BITMAP monoPattern{0, 8, 8, 2, 1, 1, monoBits.data()};
  Bytes rgbBits(8 * 24);
  // i is never 0 where i % 3 is not 0, so the black cells are exactly every third one and the rest
  // differ from the black key.
  for (int i = 0; i < 64; ++i) {  // every third cell black, the others dark colours
    rgbBits[3 * i] = static_cast<std::uint8_t>(i % 3 == 0 ? 0 : i);
    rgbBits[3 * i + 1] = rgbBits[3 * i + 2] = 0;
  }
  const BITMAP colourPattern{0, 8, 8, 24, 1, 24, rgbBits.data()};
  struct Case {
    const char* name;
    bool output;  // scan-line output instead of a blit
    DWORD rop;    // blit code, or the Rop2 for output
    LOGBRUSH brush;
    SHORT bkMode;
    DWORD bk, text, key;
  } cases[] = {
      {"DPa with a hatched brush keys on white", false, 0x00A000C9, {BS_HATCHED, 0, HS_CROSS, 0xFFFFFF}, OPAQUE,
       0xFFFFFF, 0, 0xFFFFFF},
      {"DPo with a hatched brush keys on black", false, 0x00FA0089, {BS_HATCHED, 0xFF, HS_DIAGCROSS, 0}, OPAQUE, 0, 0,
       0},
      {"DPa with a monochrome pattern", false, 0x00A000C9,
       {BS_PATTERN, reinterpret_cast<ULONG_PTR>(&monoPattern), 0, 0}, OPAQUE, 0xFFFFFF, 0x00123456, 0xFFFFFF},
      {"MASKPEN with a transparent hatch", true, R2_MASKPEN, {BS_HATCHED, 0xFF0000, HS_VERTICAL, 0}, TRANSPARENT,
       0x00808080, 0, 0xFFFFFF},
      {"MERGEPEN with a colour pattern", true, R2_MERGEPEN,
       {BS_PATTERN, reinterpret_cast<ULONG_PTR>(&colourPattern), 0, 0}, OPAQUE, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The clear and the full image give every case the same start: all tags 3 and marking active.
    BRSControl(handle_, BRS_CLEARBAND, nullptr, nullptr);
    Image({0, 0, kW, kH});
    // The oracle: the same brush copied onto a band of a sentinel colour.
    Bytes oracle(static_cast<std::size_t>(Stride()) * kH, 0x5A);
    // The reference band has no tag plane and is not cleared, because a clear would wipe out the
    // 0x5A sentinel.
    BrsSurfaceDesc desc{BRS_TYPE_DIRECT, 24, 360, kW, kH, 360};
    const RECT band{0, 0, kW, kH};
    BrsHandle* reference = BRSEnable(&desc, &band, oracle.data(), nullptr);
    BrsPhysBrush brush{}, referenceBrush{};
    BRSRealizeObject(handle_, OBJ_BRUSH, &c.brush, &brush, nullptr);
    BRSRealizeObject(reference, OBJ_BRUSH, &c.brush, &referenceBrush, nullptr);
    DRAWMODE mode = Mode(c.output ? static_cast<SHORT>(c.rop) : R2_COPYPEN, c.bkMode, c.bk, c.text);
    DRAWMODE copy = Mode(R2_COPYPEN, c.bkMode, c.bk, c.text);
    // Both kinds of call paint the same 10 by 4 pixels: the blit is cut by this clip, the scan
    // lines span columns 1 to 10 of rows 1 to 4.
    const RECT clip{1, 1, 11, 5};
    if (c.output) {
      Points rows;
      rows.i16(1).i16(1).i16(11).i16(1).i16(11).i16(1).i16(11).i16(1).i16(11);  // rows 1-4, columns [1, 11)
      EXPECT_EQ(BRSOutput(handle_, OS_BRSROWSPANS, 4, rows.data(), nullptr, &brush, &mode, &clip, rows.size()), 1);
      BRSOutput(reference, OS_BRSROWSPANS, 4, rows.data(), nullptr, &referenceBrush, &copy, &clip, rows.size());
    } else {
      EXPECT_EQ(BRSDevBitBlt(handle_, 0, 0, nullptr, 0, 0, kW, kH, c.rop, &brush, &mode, &clip), 1);
      BRSDevBitBlt(reference, 0, 0, nullptr, 0, 0, kW, kH, PATCOPY, &referenceBrush, &copy, &clip);
    }
    BRSDisable(reference);
    int tagged = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const std::uint8_t* p = oracle.data() + y * Stride() + 3 * x;
        // Puts the stored bytes blue, green, red back into a colour value with red lowest: 0x33,
        // 0x66, 0x99 gives 0x00336699, comparable with the key.
        const DWORD colour = p[2] | (p[1] << 8) | (static_cast<DWORD>(p[0]) << 16);
        // A pixel still at the sentinel was not painted, as in the gaps of a transparent hatch or
        // outside the clip. This needs brushes that never paint 0x5A5A5A themselves, so keep that
        // in mind when adding cases.
        const bool painted = !(p[0] == 0x5A && p[1] == 0x5A && p[2] == 0x5A);
        const BYTE expected = painted && colour != c.key ? 1 : 3;
        EXPECT_EQ(Tag(x, y), expected) << "at " << x << ", " << y;
        tagged += expected == 1;
      }
    // Of the 40 pixels inside the clip at least one must be tagged and one left alone; otherwise
    // the case would not show the key at work.
    EXPECT_GT(tagged, 0);
    EXPECT_LT(tagged, 40);
  }
}

// Tag marking judges a clip of four zeros after the drawing offset moves it,
// as the colour blit does.
TEST_F(Tagged, AClipOfFourZerosIsJudgedAfterTheDrawingOffsetMovesIt) {
  // Four zeros count as no clip for the blit, but only after the origin (1000, 510) is added. {0,
  // 0, 0, 0} becomes an empty rectangle at (1000, 510), so nothing is drawn and the threes stay.
  // {-1000, -510, -1000, -510} becomes four zeros, so the whole band is filled and tagged 1.
  for (auto [clip, tags] : {std::pair{RECT{0, 0, 0, 0}, "333333333333"}, {RECT{-1000, -510, -1000, -510}, "111111111111"}}) {
    SCOPED_TRACE(clip.left);
    EXPECT_EQ(Image({0, 0, kW, kH}), 1);
    LONG origin[2] = {1000, 510}, home[2] = {0, 0};
    for (BrsHandle* h : {handle_, plain_}) BRSControl(h, BRS_SETORIGIN, origin, nullptr);
    const BrsPhysBrush brush = RealizeBrush(handle_, BS_SOLID, 0x000000FF);
    DRAWMODE mode = Mode();
    for (BrsHandle* h : {handle_, plain_})
      EXPECT_EQ(BRSDevBitBlt(h, -1000, -510, nullptr, 0, 0, kW, kH, PATCOPY, &brush, &mode, &clip), 1);
    for (int y = 0; y < kH; ++y) EXPECT_EQ(TagRow(y), tags) << "row " << y;
    ExpectSameColour();
    // The next pass draws its image in band coordinates, so the origin has to be back at zero
    // first.
    for (BrsHandle* h : {handle_, plain_}) BRSControl(h, BRS_SETORIGIN, home, nullptr);
  }
}

// Random calls of every kind give the 24-bit device's colour plane.
TEST_F(Tagged, ColourPlaneEqualsTheTwentyFourBitDevice) {
  std::mt19937 random(7);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  const DWORD rops[] = {PATCOPY, SRCCOPY, SRCAND, SRCPAINT, PATINVERT, DSTINVERT, PATPAINT, 0x00A00000, 0x00B80000};
  Bytes rgb(6 * 3 * 4);
  // About half the bytes are 0xFF, so white pixels, the key of SRCAND, turn up often enough to
  // matter.
  for (auto& b : rgb) b = static_cast<std::uint8_t>(pick(0, 1) ? 0xFF : pick(0, 255));
  const BITMAP source{0, 6, 4, 18, 1, 24, rgb.data()};
  for (int i = 0; i < 60; ++i) {
    // Positions from -2 up to the band's width and height let calls hang over the edges or miss
    // the band. The sizes stay within the 6 by 4 source.
    const RECT r{pick(-2, kW), pick(-2, kH), 0, 0};
    const int w = pick(1, 6), h = pick(1, 4);
    // The first image comes at i = 3, so the run covers drawing both before and after marking
    // starts.
    if (i % 7 == 3) {
      Image({r.left, r.top, r.left + w, r.top + h});
      continue;
    }
    const WORD style = static_cast<WORD>(pick(0, 2) == 2 ? BS_HATCHED : BS_SOLID);
    const BrsPhysBrush a = RealizeBrush(handle_, style, pick(0, 1) ? 0xFFFFFF : 0x00102030 * pick(0, 5), HS_CROSS);
    // Each device gets its own copy of the draw mode, so neither can see a change the other might
    // make to it.
    DRAWMODE ma = Mode(R2_COPYPEN, static_cast<SHORT>(pick(1, 2)), 0xFFFFFF, 0), mb = ma;
    const DWORD rop = rops[pick(0, 8)];
    BRSDevBitBlt(handle_, r.left, r.top, &source, 0, 0, w, h, rop, &a, &ma, &kClip);
    BRSDevBitBlt(plain_, r.left, r.top, &source, 0, 0, w, h, rop, &a, &mb, &kClip);
  }
  ExpectSameColour();
  // No text is drawn here, so the background tag 0 must not appear.
  for (std::uint8_t t : tags_) EXPECT_TRUE(t == 1 || t == 3 || t == 0xAA);
}

}  // namespace
}  // namespace bandrast::testing
