/*
 * Runs the print devices over small scripted journals and checks the journal calls they make, the
 * pixels they leave and the exceptions they throw. ScriptedJournal hands out prepared payloads and
 * logs the locks, fetches and unlocks. FirstBand plans a sheet, assigns the elements to bands,
 * attaches a device and steps to the first band, so a test has only to clear and render. Journals
 * keep bare pointers to payloads, so payloads must outlive the rendering.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "drawfix/draw_object_writer.h"
#include "elements/payloads.h"
#include "objects/object_store.h"
#include "plan/band_assignment.h"
#include "plan/band_element_lists.h"
#include "render/render_device.h"
#include "status/replay_exception.h"
#include "tests/replay_fixture.h"

namespace replaycore {
namespace {

using namespace ReplayException;

// A plan of fixed bands: band size {0, 0, width - 1, height - 1}, as a plan
// whose bands are width x height pixels would give the device.
class FixedPlan : public BandPlan {
 public:
  // The arguments enter the rectangle unchanged, so the caller passes sizes already reduced by
  // one: FixedPlan(999, 63) stands for bands of 1000 x 64 pixels.
  FixedPlan(LONG width, LONG height) : width_(width), height_(height) {}

 protected:
  RECT ComputeBandSize(int, const Extent&) const override { return RECT{0, 0, width_, height_}; }

 private:
  LONG width_, height_;
};

// A journal serving prepared payloads and logging what the renderer asks.
class ScriptedJournal : public Journal {
 public:
  // The payload is not owned and must have the type that belongs to its kind, because it travels
  // as a bare pointer. The bounds are in the page's own coordinates, before the placement's origin
  // is added.
  struct Element {
    int kind;
    const void* payload;
    RECT bounds;
  };
  explicit ScriptedJournal(std::vector<Element> elements) : Journal(nullptr), elements_(std::move(elements)) {}
  void Index() override {}
  void Close() override {}
  DWORD Count() override { return static_cast<DWORD>(elements_.size()); }
  // Returns a word of its own, not the small number that Get reports; only kind 3 gets a different
  // word.
  WORD Kind(DWORD i) override { return static_cast<WORD>(elements_.at(i).kind == 3 ? 0x0101 : 0x0302); }
  void Bounds(DWORD i, RECT& r) override { r = elements_.at(i).bounds; }
  void SetupSheet(void*, DocPropModule*, int) override {}
  void EndSheet() override {}
  void SetReadMode(int mode) override { read_mode_ = mode; }
  // Each logged call adds a letter, the index and a space, so the order of calls can be compared
  // as one string.
  LONG Lock(DWORD i) override {
    log += "L" + std::to_string(i) + " ";
    return 1;
  }
  void Unlock(DWORD i) override { log += "U" + std::to_string(i) + " "; }
  // Leaves no trace in the log, so a U there always comes from a single Unlock.
  void UnlockAll() override {}
  const void* Get(DWORD i, int& kind) override {
    log += "G" + std::to_string(i) + " ";
    kind = elements_.at(i).kind;
    return elements_.at(i).payload;
  }
  std::string log;

 private:
  std::vector<Element> elements_;
};

// Builds one placement entry: the origin, then the page's edges in sheet coordinates, packed as
// six LONGs from byte 4 on. The bytes around them stay zero, as the vector clears its elements.
std::vector<BYTE> Placement(LONG x, LONG y, RECT page) {
  std::vector<BYTE> entry(kPlacementEntrySize);
  const LONG fields[] = {x, y, page.left, page.top, page.right, page.bottom};
  std::memcpy(entry.data() + 4, fields, sizeof fields);
  return entry;
}

// The braces zero the remaining fields, so the background colour is black until a test sets
// another.
bandrast::DRAWMODE CopyPen() {
  bandrast::DRAWMODE mode{};
  mode.Rop2 = bandrast::R2_COPYPEN;
  mode.bkMode = bandrast::OPAQUE;
  return mode;
}

// A one-page sheet of one journal on a device (24-bit unless given), standing at its first band.
struct FirstBand {
  // The order of steps matters: the lists are built again once Setup has given the plan its bands,
  // and the elements are assigned before either cursor moves. Plan and lists each have a cursor of
  // their own, so both are reset and then advanced once to stand at the same first band.
  FirstBand(ObjectStore* store, Journal* journal, Extent size, std::vector<BYTE> placement_entry,
            std::unique_ptr<RenderDevice> chosen = std::make_unique<PrintDevice24>())
      : placement(std::move(placement_entry)), lists(&plan), journals{journal}, owned(std::move(chosen)), device(*owned) {
    plan.Setup(0, size, {360, 360}, {360, 360});
    lists = BandElementLists(&plan);
    AssignBands(&lists, journals, 1, placement.data(), nullptr);
    device.Attach(store, &plan);
    plan.Reset();
    plan.Next();
    lists.ResetBands();
    lists.NextBand();
  }
  // Does not clear the surface; a test that reads pixels calls ClearBand first, so that untouched
  // ones are white.
  void Render() { device.RenderBand(journals, &lists, 1, placement.data()); }

  // Members are constructed in the order declared: lists takes the plan's address and device
  // refers to what owned holds, so plan must stay before lists and owned before device.
  BandPlanFixed32 plan;
  std::vector<BYTE> placement;
  BandElementLists lists;
  Journal* journals[1];
  std::unique_ptr<RenderDevice> owned;
  RenderDevice& device;
};

// Gives each test an object store with a single solid black brush. The store is a member of the
// derived class, so it is destroyed before the machine root that holds its file.
class RenderDeviceTest : public testing::MachineRootTest {
 protected:
  void SetUp() override {
    drawfix::DrawObjectWriter objects;
    solid_black_ = static_cast<LONG>(objects.SolidBrush(0x000000));
    store_ = std::make_unique<ObjectStore>(WriteFile("objects.dob", objects.bytes()).c_str());
  }
  std::unique_ptr<ObjectStore> store_;
  LONG solid_black_ = -1;
};

// The plan's 999 and 63 must come back as 1000 x 64 pixels. At three bytes per pixel a row takes
// 3000 bytes and the image 192000; both row sizes are already multiples of four, so no padding
// enters the figures.
TEST_F(RenderDeviceTest, SurfacesAreOneColumnAndRowLargerThanTheBand) {
  FixedPlan plan(999, 63);
  plan.Setup(0, {1000, 640}, {360, 360}, {360, 360});
  struct Case {
    const char* name;
    std::unique_ptr<RenderDevice> device;
    int surfaces;
    DWORD stride0;
  };
  Case cases[] = {{"24-bit", std::make_unique<PrintDevice24>(), 1, 3000},
                  {"8-bit", std::make_unique<PrintDevice8>(), 1, 1000},
                  {"24-bit with tags", std::make_unique<PrintDevice24Plus8>(), 2, 3000}};
  for (auto& c : cases) {
    c.device->Attach(store_.get(), &plan);
    const BITMAPINFOHEADER* h = c.device->SurfaceHeader(0);
    ASSERT_NE(h, nullptr) << c.name;
    EXPECT_EQ(h->biWidth, 1000) << c.name;
    EXPECT_EQ(h->biHeight, 64) << c.name;
    EXPECT_EQ(c.device->SurfaceStride(0), c.stride0) << c.name;
    EXPECT_EQ(h->biSizeImage, c.stride0 * 64) << c.name;
    // A device with one surface answers null for the second; the tag surface holds one byte per
    // pixel, hence its stride of 1000.
    EXPECT_EQ(c.device->SurfaceBits(1) != nullptr, c.surfaces == 2) << c.name;
    if (c.surfaces == 2) {
      EXPECT_EQ(c.device->SurfaceStride(1), 1000u) << c.name;
    }
  }
  PrintDevice24 device;
  EXPECT_THROW(device.Attach(nullptr, &plan), InvalidArg);
}

// The 96 rows make three bands of 32. By their bounds, the tall element covers rows 0 to 70 and so
// meets all three, early lies in band 0 and late in band 1. The tall one is therefore locked once,
// fetched three times and unlocked once.
TEST_F(RenderDeviceTest, ElementsAreLockedInTheirFirstBandAndUnlockedAfterTheirLast) {
  BandPlanFixed32 plan;
  plan.Setup(0, {64, 96}, {360, 360}, {360, 360});
  PixelPayload early{2, 2, 0, CopyPen()};
  PixelRectPayload tall{0, 0, 3, 70, 0, CopyPen()};
  PixelPayload late{5, 40, 0, CopyPen()};
  ScriptedJournal journal({{7, &tall, {0, 0, 4, 71}}, {6, &early, {2, 2, 3, 3}}, {6, &late, {5, 40, 6, 41}}});
  auto placement = Placement(0, 0, {0, 0, 64, 96});
  BandElementLists lists(&plan);
  Journal* journals[] = {&journal};
  AssignBands(&lists, journals, 1, placement.data(), nullptr);
  PrintDevice24 device;
  device.Attach(store_.get(), &plan);
  plan.Reset();
  lists.ResetBands();
  // Plan and lists advance together, or the device would draw one band's elements into another.
  // The break leaves the loop on the last band, before either cursor is moved past it.
  for (plan.Next(), lists.NextBand(); plan.current() < plan.count(); plan.Next(), lists.NextBand()) {
    device.ClearBand();
    device.RenderBand(journals, &lists, 1, placement.data());
    if (lists.current() == plan.count() - 1) break;
  }
  // Band 0 locks both of its starters first; band 1 its own; band 2 ends the tall one.
  EXPECT_EQ(journal.log, "L0 L1 G0 G1 U1 L2 G0 G2 U2 G0 U0 ");
}

TEST_F(RenderDeviceTest, DrawsAtThePageOriginWithinThePageAndKeepsTheBandWhiteElsewhere) {
  // The fill covers sheet pixels 10 to 13 across and 8 to 11 down. The dot lands at (30, 9), the
  // first column outside, since the page's right edge of 30 is exclusive.
  PatternBlitPayload fill{0, 0, 4, 4, bandrast::PATCOPY, solid_black_, CopyPen()};
  PixelPayload dot{20, 1, 0, CopyPen()};  // outside the page: not drawn
  ScriptedJournal journal({{1, &fill, {0, 0, 4, 4}}, {6, &dot, {20, 1, 21, 2}}});
  FirstBand sheet(store_.get(), &journal, {64, 32}, Placement(10, 8, {10, 8, 30, 30}));
  sheet.device.ClearBand();
  sheet.Render();
  const BYTE* bits = sheet.device.SurfaceBits(0);
  const DWORD stride = sheet.device.SurfaceStride(0);
  // Reads only the first of a pixel's three bytes, which is enough where everything drawn is black
  // on white.
  auto pixel = [&](int x, int y) { return bits[y * stride + x * 3]; };
  EXPECT_EQ(pixel(10, 8), 0);
  EXPECT_EQ(pixel(13, 11), 0);
  EXPECT_EQ(pixel(14, 11), 255);
  EXPECT_EQ(pixel(9, 8), 255);
  EXPECT_EQ(pixel(30, 9), 255);
}

TEST_F(RenderDeviceTest, UnknownKindsAndMissingArgumentsAreRefused) {
  PixelPayload dot{1, 1, 0, CopyPen()};
  // The payload is a sound pixel and its bounds lie on the page, so the element reaches the
  // renderer and the kind, 11, is what it has to refuse.
  ScriptedJournal journal({{11, &dot, {0, 0, 4, 4}}});
  FirstBand sheet(store_.get(), &journal, {16, 16}, Placement(0, 0, {0, 0, 16, 16}));
  EXPECT_THROW(sheet.Render(), OutOfRange);
  // This call and the next spoil one argument each, the journal array and then the journal count,
  // and keep the others valid.
  EXPECT_THROW(sheet.device.RenderBand(nullptr, &sheet.lists, 1, sheet.placement.data()), InvalidArg);
  EXPECT_THROW(sheet.device.RenderBand(sheet.journals, &sheet.lists, 0, sheet.placement.data()), InvalidArg);
}

TEST_F(RenderDeviceTest, TextWithFewerWidthsThanCharactersIsRefusedBeforeTheRasteriserReadsThem) {
  static const BYTE font[64] = {};
  static const SHORT widths[1] = {8};
  TextPayload text{};
  text.string = "abc";
  // Three characters need three widths, but the array and widthCount offer one; reading on would
  // pass the end of the array.
  text.count = 3;
  text.font = font + 8;
  text.fontBase = 8;
  text.fontImageSize = sizeof font;
  text.drawMode = CopyPen();
  text.widths = widths;
  text.widthCount = 1;
  text.clip = RECT{0, 0, 64, 32};
  ScriptedJournal journal({{10, &text, {0, 0, 64, 32}}});
  FirstBand sheet(store_.get(), &journal, {64, 32}, Placement(0, 0, {0, 0, 64, 32}));
  EXPECT_THROW(sheet.Render(), OutOfRange);
}

TEST_F(RenderDeviceTest, AColourBitmapCopiedOntoA24BitDeviceMustHold24BitPixels) {
  // The rasteriser reads three bytes per pixel of any colour source on a
  // 24-bit device: an 8-bit row of 4 bytes would be read as 12.
  struct Case {
    const char* name;
    BYTE bits_pixel;
    bool grey_device;
    bool refused;
  } cases[] = {{"8-bit source, 24-bit device", 8, false, true},
               {"16-bit source, 24-bit device", 16, false, true},
               {"32-bit source, 24-bit device", 32, false, true},
               {"24-bit source, 24-bit device", 24, false, false},
               {"monochrome source, 24-bit device", 1, false, false},
               {"8-bit source, 8-bit device", 8, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A monochrome row of four pixels needs half a byte and is padded to 2; the others take 4
    // pixels times the depth, so 24 bits give 12 bytes.
    const WORD row_bytes = static_cast<WORD>(c.bits_pixel == 1 ? 2 : 4 * c.bits_pixel / 8);
    std::vector<BYTE> rows(static_cast<std::size_t>(row_bytes) * 4, 0x40);
    BitmapBlitPayload blit{};
    blit.x = blit.y = 2;
    blit.bitmap = {0, 4, 4, row_bytes, 1, c.bits_pixel, rows.data()};
    blit.cx = blit.cy = 4;
    blit.rop = bandrast::SRCCOPY;
    blit.brush = -1;
    blit.drawMode = CopyPen();
    blit.bitsSize = rows.size();
    ScriptedJournal journal({{0, &blit, {2, 2, 6, 6}}});
    // Both branches name the base pointer type, because unique_ptrs to two different devices have
    // no common type for the conditional.
    FirstBand sheet(store_.get(), &journal, {16, 16}, Placement(0, 0, {0, 0, 16, 16}),
                    c.grey_device ? std::unique_ptr<RenderDevice>(new PrintDevice8())
                                  : std::unique_ptr<RenderDevice>(new PrintDevice24()));
    sheet.device.ClearBand();
    // Depth decides, not the length of the row: 32-bit rows hold 16 bytes, more than the 12 that
    // would be read, and are still refused.
    if (c.refused) {
      EXPECT_THROW(sheet.Render(), OutOfRange);
    } else {
      EXPECT_NO_THROW(sheet.Render());
    }
  }
}

TEST_F(RenderDeviceTest, TextWithoutAFontFillsItsOpaqueRectangleOnlyWhenAskedAsFontTextDoes) {
  // The page stands at (10, 8) on the sheet, so its clip reaches above and
  // left of the page's own coordinate 0, where a fill is cut off.
  struct Case {
    const char* name;
    WORD options;
    RECT opaque, clip;
    RECT filled;  // on the sheet, all zero when nothing is filled
  } cases[] = {
      {"no options", 0, {0, 0, 8, 8}, {0, 0, 20, 20}, {}},
      {"clipped only", bandrast::ETO_CLIPPED, {0, 0, 8, 8}, {0, 0, 20, 20}, {}},
      {"opaque", bandrast::ETO_OPAQUE, {0, 0, 8, 8}, {2, 3, 20, 20}, {12, 11, 18, 16}},
      {"opaque and clipped", bandrast::ETO_OPAQUE | bandrast::ETO_CLIPPED, {1, 1, 4, 4}, {0, 0, 20, 20},
       {11, 9, 14, 12}},
      {"opaque above and left of the page's 0", bandrast::ETO_OPAQUE, {-4, -4, 3, 3}, {-10, -10, 20, 20},
       {10, 8, 13, 11}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextPayload text{};
    text.drawMode = CopyPen();
    text.drawMode.bkColor = 0x000000;
    // The clip applies without ETO_CLIPPED too: in the third case {0, 0, 8, 8} cut to {2, 3, 20,
    // 20} leaves {2, 3, 8, 8}, which the origin (10, 8) moves to {12, 11, 18, 16}.
    text.clip = c.clip;
    text.opaqueRect = c.opaque;
    // Points into the same payload, so a copy of text would still refer to the original's
    // rectangle.
    text.opaque = &text.opaqueRect;
    text.options = c.options;
    // With the origin added, these bounds are exactly the 64 x 32 sheet, so they hide no pixel
    // filled by mistake.
    ScriptedJournal journal({{10, &text, {-10, -8, 54, 24}}});
    FirstBand sheet(store_.get(), &journal, {64, 32}, Placement(10, 8, {0, 0, 64, 32}));
    sheet.device.ClearBand();
    sheet.Render();
    const BYTE* bits = sheet.device.SurfaceBits(0);
    const DWORD stride = sheet.device.SurfaceStride(0);
    for (LONG y = 0; y < 32; ++y)
      for (LONG x = 0; x < 64; ++x) {
        // An all-zero rectangle contains no pixel, so those cases demand a wholly white sheet.
        const bool filled = x >= c.filled.left && x < c.filled.right && y >= c.filled.top && y < c.filled.bottom;
        ASSERT_EQ(bits[y * stride + x * 3], filled ? 0 : 255) << x << "," << y;
      }
  }
}

TEST_F(RenderDeviceTest, PageOriginsAtTheEndsOfTheRangeAreAddedWide) {
  // An element at page x 10 under an origin of 2147483642 lies past the
  // sheet's coordinate range: it is assigned to no band and nothing is drawn.
  // A page whose right edge, in its own coordinates, lies past that range is
  // refused.
  PatternBlitPayload fill{10, 0, 4, 4, bandrast::PATCOPY, solid_black_, CopyPen()};
  {
    ScriptedJournal journal({{1, &fill, {10, 0, 14, 4}}});
    // 2147483642 + 10 is 2147483652, five more than a LONG holds; a 32-bit sum would wrap to
    // -2147483644.
    FirstBand sheet(store_.get(), &journal, {64, 32}, Placement(2147483642, 0, {0, 0, 64, 32}));
    EXPECT_EQ(sheet.lists.active().size(), 0u);
    sheet.device.ClearBand();
    EXPECT_NO_THROW(sheet.Render());
    const BYTE* bits = sheet.device.SurfaceBits(0);
    for (DWORD i = 0; i < sheet.device.SurfaceStride(0) * 32; ++i) ASSERT_EQ(bits[i], 255) << i;
    // An empty log shows that the element was neither locked nor fetched.
    EXPECT_EQ(journal.log, "");
  }
  {
    ScriptedJournal journal({{1, &fill, {10, 0, 14, 4}}});
    // Here the fill itself lands at sheet x 0 to 3 and is assigned to the band, but the page's
    // right edge becomes 2147483647 + 10 in its own coordinates, so the refusal comes only on
    // rendering.
    FirstBand sheet(store_.get(), &journal, {64, 32}, Placement(-10, 0, {0, 0, 2147483647, 32}));
    EXPECT_EQ(sheet.lists.active().size(), 1u);
    EXPECT_THROW(sheet.Render(), OutOfRange);
  }
}

}  // namespace
}  // namespace replaycore
