// Raster-operation blits: an independent truth-table reference for all 256
// operations, the dedicated routines against the general one, and the
// clipping, pattern and colour rules.
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <random>

#include "device/gray_device.h"
#include "device/rgb_device.h"
#include "test_support.h"

namespace bandrast::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Base 0 lets the variable hold decimal, 0x hexadecimal or leading-zero octal text; text that is
// no number gives seed 0. Without the variable the fixed seed makes each run draw the same
// sequence.
unsigned TestSeed() {
  const char* text = std::getenv("BANDRAST_SEED");
  return text ? static_cast<unsigned>(std::strtoul(text, nullptr, 0)) : 20261214u;
}

// The reference: result bit b is bit (4p + 2s + d) of the ROP index, where p,
// s, d are bit b of pattern, source and destination. Shares nothing with the
// library.
std::uint8_t ReferenceRop(unsigned index, std::uint8_t p, std::uint8_t s, std::uint8_t d) {
  // With index 0xCC (bits 2, 3, 6 and 7 set) the looked-up bit is 1 exactly when s is 1, so the
  // result is the source; 0xF0 (bits 4 to 7) gives the pattern in the same way.
  std::uint8_t result = 0;
  for (int bit = 0; bit < 8; ++bit) {
    unsigned k = 4 * ((p >> bit) & 1) + 2 * ((s >> bit) & 1) + ((d >> bit) & 1);
    result |= static_cast<std::uint8_t>(((index >> k) & 1) << bit);
  }
  return result;
}

// Channel j of a pixel in band order (0 blue, 1 green, 2 red) from a COLORREF.
std::uint8_t Channel(DWORD colour, int j) { return static_cast<std::uint8_t>(colour >> (16 - 8 * j)); }
// The weights add up to 100, so white stays 255. The division truncates: pure red gives 7650 / 100
// = 76.
std::uint8_t Gray(int r, int g, int b) { return static_cast<std::uint8_t>((30 * r + 59 * g + 11 * b) / 100); }

// One random blit scene: a band at a random place, a random origin, a source
// bitmap (monochrome or 24-bit) and a brush (solid, hatched or 8 x 8 pattern).
struct Scene {
  enum SourceKind { kMonochrome, kColour };
  enum BrushKind { kSolid, kHatched, kPattern };

  // Builds everything from the one generator, so a scene depends on all draws made before it.
  // source and pattern point into this object's own buffers, so a copied Scene would still refer
  // to the buffers of the first one.
  Scene(std::mt19937& random, WORD depth, SourceKind sourceKind, BrushKind brushKind)
      : sourceKind(sourceKind), brushKind(brushKind) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    width = pick(1, 29);
    height = pick(1, 7);
    bandRect = {pick(-40, 40), pick(-40, 40), 0, 0};
    bandRect.right = bandRect.left + width;
    bandRect.bottom = bandRect.top + height;
    origin = {pick(-50, 50), pick(-50, 50)};
    // Rows are padded to 4 bytes: 5 pixels at 24 bits take 15 bytes and occupy 16. The padding
    // gets random bytes too, and Expected carries them over unchanged, so a write into the padding
    // fails the comparison.
    band.resize(static_cast<std::size_t>((width * (depth == 24 ? 3 : 1) + 3) & ~3) * height);
    for (auto& b : band) b = static_cast<std::uint8_t>(random());
    // Destination inside the band, source inside the bitmap.
    const int w = pick(1, width), h = pick(1, height);
    // Destinations are in the caller's coordinates, so the origin is subtracted here and comes
    // back when the device adds its drawing offset. With left -10, a pick of 3 and origin 7, dstX
    // is -14, which lands on -7, column 3 of the band.
    dstX = bandRect.left + pick(0, width - w) - origin.x;
    dstY = bandRect.top + pick(0, height - h) - origin.y;
    blitWidth = w, blitHeight = h;
    srcX = pick(0, 9), srcY = pick(0, 3);
    // The bitmap always covers the whole blit: up to 3 spare columns on the right and no spare
    // row, so the last row drawn is the last row of the bitmap.
    const int sw = srcX + w + pick(0, 3), sh = srcY + h;
    const int bits = sourceKind == kMonochrome ? 1 : 24;
    // Source rows are padded to 16 bits, unlike the 4-byte rows of the band: 17 monochrome pixels
    // need 4 bytes, and one 24-bit pixel also needs 4.
    const int rowBytes = ((sw * bits + 15) / 16) * 2;
    sourceBits.resize(static_cast<std::size_t>(rowBytes) * sh);
    for (auto& b : sourceBits) b = static_cast<std::uint8_t>(random());
    // Filled in only after sourceBits has its final size, since a later resize could move the
    // storage that this pointer refers to.
    source = {0, static_cast<SHORT>(sw), static_cast<SHORT>(sh), static_cast<WORD>(rowBytes), 1,
              static_cast<BYTE>(bits), sourceBits.data()};
    for (auto& b : patternBits) b = static_cast<std::uint8_t>(random());
    pattern = {0, 8, 8, 24, 1, 24, patternBits};
    colour = random() & 0xFFFFFF;
    mode = Mode(R2_COPYPEN, OPAQUE, random() & 0xFFFFFF, random() & 0xFFFFFF);
    hatch = static_cast<SHORT>(pick(0, 5));
    hatchBackground = random() & 0xFFFFFF;
  }

  // Each call gives a fresh band with the same starting bytes, which lets two routines be compared
  // on equal ground. The depth must be the one the scene was built with, because the byte count
  // copied was computed from it.
  std::unique_ptr<TestBand> MakeBand(WORD depth) const {
    auto test = std::make_unique<TestBand>(depth, width, height, bandRect);
    std::memcpy(test->bits(), band.data(), band.size());
    test->SetOrigin(origin.x, origin.y);
    return test;
  }
  // The pattern case passes the address of the scene's own BITMAP, so the scene should outlive the
  // use of the brush.
  BrsPhysBrush Brush(BrsHandle* handle) const {
    switch (brushKind) {
      case kSolid: return RealizeBrush(handle, BS_SOLID, colour);
      case kHatched: return RealizeBrush(handle, BS_HATCHED, colour, hatch, hatchBackground);
      default: return RealizeBrush(handle, BS_PATTERN, reinterpret_cast<ULONG_PTR>(&pattern));
    }
  }

  // Expected bytes of the whole band after the blit, from the reference.
  Bytes Expected(WORD depth, unsigned index) const {
    // Valid only while the blit lies inside the band and inside the bitmap, as the constructor
    // arranges. Nothing is clipped here, so a scene enlarged past those edges would index outside
    // the buffers.
    const int bpp = depth == 24 ? 3 : 1;
    const int stride = (width * bpp + 3) & ~3;
    // The result starts as the untouched band. The blit visits each byte once, so the value read
    // through d below is still the original destination.
    Bytes out = band;
    const int x0 = dstX + origin.x, y0 = dstY + origin.y;
    for (int y = y0; y < y0 + blitHeight; ++y)
      for (int x = x0; x < x0 + blitWidth; ++x) {
        const int col = x - bandRect.left, row = y - bandRect.top;
        const int sx = srcX + x - x0, sy = srcY + y - y0;
        const std::uint8_t* srcRow = sourceBits.data() + sy * source.bmWidthBytes;
        // The pattern repeats from the band's top left corner, not from the destination rectangle.
        // Columns 0 and 8 of the band therefore show the same cell column wherever the blit
        // begins.
        const std::uint8_t* cell = patternBits + (row % 8) * 24 + (col % 8) * 3;  // red, green, blue
        for (int j = 0; j < bpp; ++j) {
          std::uint8_t s, p;
          // Monochrome bits are read from the high bit down; a 1 takes the background colour and a
          // 0 the text colour. An 8-bit band uses the low byte of that colour as it is, and for a
          // 24-bit source the first byte of the pixel, without a gray conversion.
          if (sourceKind == kMonochrome)
            s = ((srcRow[sx / 8] >> (7 - sx % 8)) & 1) ? (bpp == 3 ? Channel(mode.bkColor, j) : mode.bkColor & 0xFF)
                                                         : (bpp == 3 ? Channel(mode.TextColor, j) : mode.TextColor & 0xFF);
          else
            s = bpp == 3 ? srcRow[3 * sx + 2 - j] : srcRow[3 * sx];
          // Unlike source colours, brush colours do go through the weighted gray conversion on an
          // 8-bit band. The low byte of the COLORREF is red, hence the order of the arguments.
          if (brushKind == kSolid)
            p = bpp == 3 ? Channel(colour, j) : Gray(colour & 0xFF, (colour >> 8) & 0xFF, colour >> 16);
          else if (brushKind == kPattern)
            p = bpp == 3 ? cell[2 - j] : Gray(cell[0], cell[1], cell[2]);
          else
            p = 0;  // hatched brushes are compared between routines, not with the reference
          std::uint8_t& d = out[row * stride + col * bpp + j];
          d = ReferenceRop(index, p, s, d);
        }
      }
    return out;
  }

  SourceKind sourceKind;
  BrushKind brushKind;
  int width, height;
  RECT bandRect;
  POINT origin;
  Bytes band;
  // The destination is in the caller's coordinates, before the origin is added; the source
  // position is in bitmap pixels.
  INT dstX, dstY, srcX, srcY, blitWidth, blitHeight;
  Bytes sourceBits;
  BITMAP source;
  std::uint8_t patternBits[8 * 24];
  BITMAP pattern;
  DWORD colour;
  DRAWMODE mode;
  SHORT hatch;
  DWORD hatchBackground;
};

// The clip rectangle that the drawing offset moves to four zeros: no clip.
RECT NoClipAt(POINT origin) { return {-origin.x, -origin.y, -origin.x, -origin.y}; }

// Calls BltRop3 directly, past the choice of a dedicated routine. It passes on only the call, the
// offset and the band rectangle, so a caller first has to run a BRSDevBitBlt with the same brush,
// mode and clip to get those prepared.
SHORT GeneralRoutine(BrsDevice* device, const BrsBlitCall& call) {
  if (auto* rgb = dynamic_cast<BrsRgbDevice*>(device))
    return rgb->BltRop3(call, rgb->drawing_offset(), rgb->band_rect());
  auto* gray = dynamic_cast<BrsGrayDevice*>(device);
  return gray->BltRop3(call, gray->drawing_offset(), gray->band_rect());
}

TEST(Blits, EveryRasterOperationMatchesTheTruthTableReference) {
  const unsigned seed = TestSeed();
  std::mt19937 random(seed);
  for (WORD depth : {WORD{24}, WORD{8}}) {
    for (unsigned index = 0; index < 256; ++index) {
      for (int round = 0; round < 4; ++round) {
        // The four rounds cover each pairing once: round 0 is monochrome with solid, 1 colour with
        // solid, 2 monochrome with pattern and 3 colour with pattern.
        const auto sourceKind = round % 2 ? Scene::kColour : Scene::kMonochrome;
        const auto brushKind = round < 2 ? Scene::kSolid : Scene::kPattern;
        Scene scene(random, depth, sourceKind, brushKind);
        auto band = scene.MakeBand(depth);
        BrsPhysBrush brush = scene.Brush(band->handle());
        const RECT clip = NoClipAt(scene.origin);
        // Only the index byte is set and the low word stays zero, so SRCCOPY arrives as
        // 0x00CC0000. The result must follow from the index alone.
        const DWORD rop = index << 16;
        ASSERT_EQ(BRSDevBitBlt(band->handle(), scene.dstX, scene.dstY, &scene.source, scene.srcX, scene.srcY,
                               scene.blitWidth, scene.blitHeight, rop, &brush, &scene.mode, &clip),
                  1);
        ASSERT_EQ(band->Snapshot(), scene.Expected(depth, index))
            << "replay with BANDRAST_SEED=" << seed << ", depth " << depth << ", index 0x" << std::hex << index
            << ", round " << round;
        ASSERT_TRUE(band->GuardsIntact());
      }
    }
  }
}

// The general routine itself, called for every index (the sixteen with
// dedicated routines too), against the truth-table reference.
TEST(Blits, TheGeneralRoutineMatchesTheTruthTableReferenceForEveryIndex) {
  // The offset gives this test other scenes than the one above. The failure message subtracts it
  // again, because TestSeed adds nothing to the value taken from the environment.
  const unsigned seed = TestSeed() + 2;
  std::mt19937 random(seed);
  for (WORD depth : {WORD{24}, WORD{8}})
    for (unsigned index = 0; index < 256; ++index)
      for (int round = 0; round < 4; ++round) {
        Scene scene(random, depth, round % 2 ? Scene::kColour : Scene::kMonochrome,
                    round < 2 ? Scene::kSolid : Scene::kPattern);
        auto band = scene.MakeBand(depth);
        BrsPhysBrush brush = scene.Brush(band->handle());
        const RECT clip = NoClipAt(scene.origin);
        const BrsBlitCall call{scene.dstX, scene.dstY, &scene.source, scene.srcX, scene.srcY,
                               scene.blitWidth, scene.blitHeight, index << 16, &brush, &scene.mode};
        // Has to come before GeneralRoutine, which relies on the brush and clip this call
        // prepares. Operation 0xAA keeps the destination, so the bytes compared below come from
        // BltRop3 working on the scene's original band.
        BRSDevBitBlt(band->handle(), call.dstX, call.dstY, call.source, call.srcX, call.srcY, call.width,
                     call.height, 0x00AA0029, &brush, &scene.mode, &clip);
        ASSERT_EQ(GeneralRoutine(band->device(), call), 1);
        ASSERT_EQ(band->Snapshot(), scene.Expected(depth, index))
            << "replay with BANDRAST_SEED=" << seed - 2 << ", depth " << depth << ", index 0x" << std::hex << index
            << ", round " << round;
        ASSERT_TRUE(band->GuardsIntact());
      }
}

// The sixteen dedicated routines give exactly the general evaluation's bytes
// for every source kind, brush kind and device, with clipping in play.
TEST(Blits, DedicatedRoutinesMatchTheGeneralEvaluation) {
  // Hatched brushes can take part here because the two routines are compared with each other;
  // Expected has no model of a hatch.
  const unsigned dedicated[] = {0x00, 0x11, 0x33, 0x44, 0x55, 0x5A, 0x66, 0x88,
                                0xBB, 0xC0, 0xCC, 0xE2, 0xEE, 0xF0, 0xFB, 0xFF};
  const unsigned seed = TestSeed() + 1;
  std::mt19937 random(seed);
  for (WORD depth : {WORD{24}, WORD{8}})
    for (auto sourceKind : {Scene::kMonochrome, Scene::kColour})
      for (auto brushKind : {Scene::kSolid, Scene::kHatched, Scene::kPattern})
        for (unsigned index : dedicated)
          for (int round = 0; round < 3; ++round) {
            Scene scene(random, depth, sourceKind, brushKind);
            // Let the blit hang over the band and cut it with a clip rectangle.
            scene.dstX -= 2, scene.dstY -= 1, scene.blitWidth += 5, scene.blitHeight += 2;
            // Takes one column off each side of the blit. The blit is at least 6 wide by now, so
            // left and right differ and the moved rectangle can never become the four zeros that
            // mean no clip.
            RECT clip{scene.dstX + 1, scene.dstY, scene.dstX + scene.blitWidth - 1, scene.dstY + scene.blitHeight};
            auto fast = scene.MakeBand(depth);
            auto general = scene.MakeBand(depth);
            // Realized once and used for both bands, so a difference in the bytes can come only
            // from the routines.
            BrsPhysBrush brush = scene.Brush(fast->handle());
            const BrsBlitCall call{scene.dstX, scene.dstY, &scene.source, scene.srcX, scene.srcY,
                                   scene.blitWidth, scene.blitHeight, index << 16, &brush, &scene.mode};
            ASSERT_EQ(BRSDevBitBlt(fast->handle(), call.dstX, call.dstY, call.source, call.srcX, call.srcY,
                                   call.width, call.height, call.rop, &brush, &scene.mode, &clip),
                      1);
            // Index 0xAA prepares the brush and the clip and returns; then the
            // general routine runs the same call.
            BRSDevBitBlt(general->handle(), call.dstX, call.dstY, call.source, call.srcX, call.srcY, call.width,
                         call.height, 0x00AA0029, &brush, &scene.mode, &clip);
            ASSERT_EQ(GeneralRoutine(general->device(), call), 1);
            ASSERT_EQ(fast->Snapshot(), general->Snapshot())
                << "replay with BANDRAST_SEED=" << seed - 1 << ", depth " << depth << ", source " << sourceKind
                << ", brush " << brushKind << ", index 0x" << std::hex << index;
          }
}

// With a hollow brush, an operation that reads the pattern draws nothing yet still returns 1,
// while one that ignores the pattern draws as usual. That is why SRCCOPY, BLACKNESS and DSTINVERT
// change the band and PATCOPY does not.
TEST(Blits, DestinationOnlyAndHollowBrushRules) {
  struct Case {
    const char* name;
    DWORD rop;
    bool hollow;
    bool withSource;
    bool changes;
  };
  const Case cases[] = {
      {"0xAA hollow, no source", 0x00AA0029, true, false, false},
      {"PATCOPY hollow", PATCOPY, true, false, false},
      {"PATINVERT hollow", PATINVERT, true, false, false},
      {"MERGECOPY hollow", MERGECOPY, true, true, false},
      {"DSPDxax hollow", DSPDXAX, true, true, false},
      {"0x0F hollow", 0x000F0000, true, false, false},
      {"SRCCOPY hollow", SRCCOPY, true, true, true},
      {"BLACKNESS hollow", BLACKNESS, true, false, true},
      {"DSTINVERT hollow", DSTINVERT, true, false, true},
      {"PATCOPY solid", PATCOPY, false, false, true},
  };
  for (WORD depth : {WORD{24}, WORD{8}})
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.name << " depth " << depth);
      TestBand band(depth, 6, 3);
      // 0x5C differs from every value a drawing case can leave: 0 from the black source or
      // BLACKNESS, 0xA3 from DSTINVERT, and 0x3A from the solid brush on the gray band. A blit
      // that draws is thus always seen as a change.
      band.Fill(0x5C);
      const Bytes before = band.Snapshot();
      BrsPhysBrush brush = RealizeBrush(band.handle(), c.hollow ? BS_HOLLOW : BS_SOLID, 0x123456);
      std::uint8_t bits[3 * 24] = {};
      BITMAP source{0, 6, 3, 24, 1, 24, bits};
      DRAWMODE mode = Mode();
      RECT clip{0, 0, 0, 0};
      EXPECT_EQ(BRSDevBitBlt(band.handle(), 0, 0, c.withSource ? &source : nullptr, 0, 0, 6, 3, c.rop, &brush,
                             &mode, &clip),
                1);
      EXPECT_EQ(band.Snapshot() != before, c.changes);
    }
}

// Having nothing to draw counts as success, so each case must return 1 and leave the band at its
// initial 0xFF.
TEST(Blits, EmptyAndOutsideBlitsDrawNothing) {
  struct Case {
    INT x, y, width, height;
  };
  // The right and bottom edges are exclusive, so (-3, -3) with size 3 only touches the band's
  // corner. In the last case x + width does not fit in 32 bits; wrapped it would be -17, so the
  // edge cannot be judged by a plain 32-bit sum.
  const Case cases[] = {{0, 0, 0, 3}, {0, 0, 3, 0}, {0, 0, -4, 3}, {6, 0, 3, 3}, {0, 3, 2, 2}, {-3, -3, 3, 3},
                        {0x7FFFFFF0, 0, 0x7FFFFFFF, 1}};
  for (const Case& c : cases) {
    TestBand band(24, 6, 3);
    BrsPhysBrush brush = RealizeBrush(band.handle(), BS_SOLID, 0);
    DRAWMODE mode = Mode();
    RECT clip{0, 0, 0, 0};
    EXPECT_EQ(BRSDevBitBlt(band.handle(), c.x, c.y, nullptr, 0, 0, c.width, c.height, PATCOPY, &brush, &mode, &clip),
              1);
    auto bytes = band.Snapshot();
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0xFF; }));
  }
}

// A gray 8 x 4 source whose pixel (x, y) is 10 * y + x.
struct GraySource {
  // The values run from 0 to 37 and are all different, so a drawn pixel tells which source pixel
  // it came from and cannot be mistaken for the band's 0xFF.
  GraySource() {
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x) bits[y * 8 + x] = static_cast<std::uint8_t>(10 * y + x);
  }
  std::uint8_t bits[32];
  BITMAP bitmap{0, 8, 4, 8, 1, 8, bits};
};

// Cutting columns or rows off the destination must advance the source by the same amount. In the
// first case the blit starts at x 1 and the clip at x 3 after the origin is added, so the first
// pixel drawn is source column 1 + 3 - 1 = 3, not column 1.
TEST(Blits, ClippingKeepsSourceAndDestinationInRegister) {
  GraySource source;
  struct Case {
    const char* name;
    INT dstX, dstY, srcX, srcY, width, height;
    RECT clip;
  };
  const Case cases[] = {
      {"clip cuts the left", 0, 0, 1, 0, 6, 3, {2, 0, 20, 20}},
      {"clip cuts the top", 1, 0, 0, 0, 6, 3, {0, 1, 20, 20}},
      {"source beyond the bitmap", 2, 1, 4, 1, 8, 8, NoClipAt({1, 0})},
      {"negative source origin", 3, 2, -2, -1, 6, 3, NoClipAt({1, 0})},
      {"band cuts the right", 6, 0, 0, 0, 8, 4, NoClipAt({1, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestBand band(8, 10, 5);
    band.SetOrigin(1, 0);
    DRAWMODE mode = Mode();
    EXPECT_EQ(BRSDevBitBlt(band.handle(), c.dstX, c.dstY, &source.bitmap, c.srcX, c.srcY, c.width, c.height, SRCCOPY,
                           nullptr, &mode, &c.clip),
              1);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 10; ++x) {
        // The origin is (1, 0), so only x values are shifted. For the negative source origin, x0
        // is 4 and srcX is -2: source column 0 falls on x 6, and columns 4 and 5 keep their 0xFF.
        const int x0 = c.dstX + 1, y0 = c.dstY;
        const int sx = c.srcX + x - x0, sy = c.srcY + y - y0;
        // The first half recognises the clip that becomes four zeros once the origin is added; the
        // second tests the moved rectangle, whose right and bottom edges are exclusive.
        const bool inClip = (c.clip.left + 1 == 0 && c.clip.top == 0 && c.clip.right + 1 == 0 && c.clip.bottom == 0) ||
                            (x >= c.clip.left + 1 && x < c.clip.right + 1 && y >= c.clip.top && y < c.clip.bottom);
        const bool drawn = x >= x0 && x < x0 + c.width && y >= y0 && y < y0 + c.height && inClip && sx >= 0 &&
                           sx < 8 && sy >= 0 && sy < 4;
        EXPECT_EQ(band.Pixel(x, y)[0], drawn ? 10 * sy + sx : 0xFF) << x << "," << y;
      }
  }
}

// The clip rectangle is moved by the drawing offset before it is judged:
// four zeros after the move mean no clip, four zeros before it do not. With
// no clip the band alone limits the blit, whichever operands the operation
// reads and wherever the band lies.
TEST(Blits, AClipOfFourZerosIsJudgedAfterTheDrawingOffsetMovesIt) {
  struct Case {
    const char* name;
    RECT clip;
    bool drawn;
  };
  // The origin is (1000, 510). Four zeros become the empty rectangle at (1000, 510), which lets
  // nothing through, while the second clip becomes four zeros and leaves only the band as the
  // limit.
  const Case cases[] = {
      {"zeros moved by the offset clip everything away", {0, 0, 0, 0}, false},
      {"a clip the offset moves to zeros is no clip", {-1000, -510, -1000, -510}, true},
  };
  struct Placement {
    RECT band;
    POINT destination;  // in the caller's coordinates
  };
  // Both destinations land on the top left of their band: (0, 0) moves to (1000, 510) and (-1000,
  // -510) moves to (0, 0). The second band covers the device's own zero point, the first lies far
  // from it.
  const Placement placements[] = {{{1000, 510, 1006, 513}, {0, 0}}, {{0, 0, 6, 3}, {-1000, -510}}};
  std::uint8_t sourceBits[4 * 24];
  std::fill(std::begin(sourceBits), std::end(sourceBits), std::uint8_t{0});
  const BITMAP source{0, 8, 4, 24, 1, 24, sourceBits};
  for (WORD depth : {WORD{24}, WORD{8}})
    for (DWORD rop : {PATCOPY, DWORD{0x000F0001} /* NOT pattern, the general routine */, BLACKNESS, SRCCOPY,
                      DWORD{0x000C0000} /* NOT pattern AND source, the general routine */})
      for (const Placement& at : placements)
        for (const Case& c : cases) {
          SCOPED_TRACE(::testing::Message() << c.name << ", depth " << depth << ", rop " << std::hex << rop
                                            << std::dec << ", band at " << at.band.left << "," << at.band.top);
          TestBand band(depth, 6, 3, at.band);
          band.SetOrigin(1000, 510);
          // Every operation gives black: the general ones under a white brush.
          const bool general = rop == 0x000F0001 || rop == 0x000C0000;
          // NOT pattern turns white into 0, and the source is all zeros, so one expected value
          // serves all five operations. The band starts at 0xFF, which makes drawn and undrawn
          // pixels easy to tell apart.
          const BrsPhysBrush brush = RealizeBrush(band.handle(), BS_SOLID, general ? 0xFFFFFF : 0);
          DRAWMODE mode = Mode();
          EXPECT_EQ(BRSDevBitBlt(band.handle(), at.destination.x, at.destination.y, &source, 0, 0, 6, 3, rop, &brush,
                                 &mode, &c.clip),
                    1);
          for (long y = at.band.top; y < at.band.bottom; ++y)
            for (long x = at.band.left; x < at.band.right; ++x)
              EXPECT_EQ(band.Pixel(x, y), Bytes(band.bpp(), c.drawn ? 0 : 0xFF)) << x << "," << y;
        }
}

// Cell (r, c) holds 8r + c, so each pixel names the cell it came from. The band starts at x 100,
// where 100 % 8 is 4: a pattern anchored at the device's zero point would show column 4 there
// instead of column 0.
TEST(Blits, PatternIsAnchoredAtTheBandsTopLeft) {
  std::uint8_t cells[8 * 8];
  for (int i = 0; i < 64; ++i) cells[i] = static_cast<std::uint8_t>(i);
  BITMAP pattern{0, 8, 8, 8, 1, 8, cells};
  for (POINT origin : {POINT{0, 0}, POINT{3, 5}, POINT{-7, 2}}) {
    TestBand band(8, 20, 10, {100, 40, 120, 50});
    band.SetOrigin(origin.x, origin.y);
    BrsPhysBrush brush = RealizeBrush(band.handle(), BS_PATTERN, reinterpret_cast<ULONG_PTR>(&pattern));
    DRAWMODE mode = Mode();
    const RECT clip = NoClipAt(origin);
    // Two neighbouring rectangles join without a seam.
    BRSDevBitBlt(band.handle(), 100 - origin.x, 40 - origin.y, nullptr, 0, 0, 9, 10, PATCOPY, &brush, &mode, &clip);
    // Starts 9 columns into the band, at pattern column 1. A pattern restarted at each destination
    // rectangle would show column 0 here and leave a seam.
    BRSDevBitBlt(band.handle(), 109 - origin.x, 40 - origin.y, nullptr, 0, 0, 11, 10, PATCOPY, &brush, &mode, &clip);
    for (int y = 40; y < 50; ++y)
      for (int x = 100; x < 120; ++x)
        ASSERT_EQ(band.Pixel(x, y)[0], ((y - 40) % 8) * 8 + (x - 100) % 8) << x << "," << y;
  }
}

TEST(Blits, MonochromeSourcesTakeTheDrawModeColours) {
  std::uint8_t bits[2] = {0xA0, 0};  // 1 0 1 0 ...
  BITMAP source{0, 4, 1, 2, 1, 1, bits};
  RECT clip{0, 0, 0, 0};
  TestBand rgb(24, 4, 1);
  // The band stores blue, green, red, so the red background reads back as 0, 0, 255 and the blue
  // text colour as 255, 0, 0.
  DRAWMODE mode = Mode(R2_COPYPEN, OPAQUE, 0x000000FF, 0x00FF0000);  // background red, text blue
  BRSDevBitBlt(rgb.handle(), 0, 0, &source, 0, 0, 4, 1, SRCCOPY, nullptr, &mode, &clip);
  EXPECT_EQ(rgb.Pixel(0, 0), (Bytes{0, 0, 255}));
  EXPECT_EQ(rgb.Pixel(1, 0), (Bytes{255, 0, 0}));
  TestBand gray(8, 4, 1);
  // The gray band takes the low byte of the colour unweighted: 0xC8 stays 200, whereas the gray
  // conversion used for brushes would make it 60.
  DRAWMODE grayMode = Mode(R2_COPYPEN, OPAQUE, 0x000000C8, 0x00000010);
  BRSDevBitBlt(gray.handle(), 0, 0, &source, 0, 0, 4, 1, SRCCOPY, nullptr, &grayMode, &clip);
  EXPECT_EQ(gray.Pixel(0, 0)[0], 200);
  EXPECT_EQ(gray.Pixel(1, 0)[0], 0x10);
}

TEST(Blits, ColourSourceBytesAreReversedIntoBandOrder) {
  std::uint8_t bits[4] = {10, 20, 30, 0};
  BITMAP source{0, 1, 1, 4, 1, 24, bits};
  TestBand band(24, 2, 1);
  DRAWMODE mode = Mode();
  RECT clip{0, 0, 0, 0};
  // Drawn at x 1 so that the untouched pixel at x 0 also shows that nothing spills to the left.
  BRSDevBitBlt(band.handle(), 1, 0, &source, 0, 0, 1, 1, SRCCOPY, nullptr, &mode, &clip);
  EXPECT_EQ(band.Pixel(1, 0), (Bytes{30, 20, 10}));
  EXPECT_EQ(band.Pixel(0, 0), (Bytes{255, 255, 255}));
}

// Each missing input must make the call return 0 before a pixel is written, which the 0xFF check
// at the end confirms for all four calls together.
TEST(Blits, MissingInputsAreReportedNotRead) {
  TestBand band(24, 4, 4);
  BrsPhysBrush brush = RealizeBrush(band.handle(), BS_SOLID, 0);
  DRAWMODE mode = Mode();
  RECT clip{0, 0, 0, 0};
  std::uint8_t bits[2] = {};
  BITMAP noBits{0, 4, 1, 2, 1, 1, nullptr};
  BITMAP mono{0, 4, 1, 2, 1, 1, bits};
  EXPECT_EQ(BRSDevBitBlt(band.handle(), 0, 0, nullptr, 0, 0, 4, 4, SRCCOPY, &brush, &mode, &clip), 0);
  EXPECT_EQ(BRSDevBitBlt(band.handle(), 0, 0, &noBits, 0, 0, 4, 4, SRCCOPY, &brush, &mode, &clip), 0);
  // A monochrome source has no colours of its own and takes them from the draw mode, so the call
  // cannot go ahead without one.
  EXPECT_EQ(BRSDevBitBlt(band.handle(), 0, 0, &mono, 0, 0, 4, 4, SRCCOPY, &brush, nullptr, &clip), 0);
  // The clip rectangle is required even for BLACKNESS, which needs neither source nor brush. No
  // clipping is asked for with four zeros, not with a null pointer.
  EXPECT_EQ(BRSDevBitBlt(band.handle(), 0, 0, nullptr, 0, 0, 4, 4, BLACKNESS, &brush, &mode, nullptr), 0);
  auto bytes = band.Snapshot();
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0xFF; }));
}

}  // namespace
}  // namespace bandrast::testing
