// Model lookups, the device-mode merge and the information structures on the
// sample model of the fixture writer.
#include <gtest/gtest.h>

#include <cstring>

#include "devmode_merge.h"
#include "fake_services.h"
#include "model_loader.h"
#include "model_lookups.h"
#include "platform/byte_order.h"
#include "propfix.h"
#include "propkit.h"

namespace propkit {
namespace {

using testing::FakeServices;
using testing::ScopedServices;

// Checks the model lookups, the device-mode merge and the exported information structures against
// fixed numbers, on an in-memory machine. SetUp stores the sample model's two files in the fake
// services; Default() derives a device mode from them and Model() loads the parsed model that the
// lookups take beside it. A test then changes words of the device mode, calls a lookup and checks
// the result. ModelData comes from one load, so a test that installs another model must call
// Model() again. InfoTest goes the longer way through a print-properties file and the exported
// calls.
class LookupsTest : public ::testing::Test {
 protected:
  void SetUp() override { Install(propfix::SampleModel()); }
  void Install(const propfix::Model& m) {
    s.files["C:\\WINDOWS\\SYSTEM\\MODEL.dat"] = m.Dat();
    s.files["C:\\WINDOWS\\SYSTEM\\MODEL.cfg"] = m.Cfg();
  }
  DevMode Default() {
    auto d = DefaultDevMode(s, "Demo", "Demo Model");
    EXPECT_TRUE(d);
    return d.value_or(DevMode{});
  }
  ModelData Model(const DevMode& d) {
    auto m = LoadModelData(s, nullptr, d, true);
    EXPECT_TRUE(m);
    return m.value_or(ModelData{});
  }
  // Declared before scoped, so it is destroyed after it and the installed pointer stays valid
  // until the Win32 layer is back.
  FakeServices s;
  ScopedServices scoped{&s};
};

// 2100 is A4's 210 mm in tenths of a millimetre, 850 is Letter's 8.5 inches in hundredths of an
// inch; the unit tells which scale the user sizes use. A setting other than 0 or 1, here 7, gives
// the same result as 0.
TEST_F(LookupsTest, DefaultPaperFollowsTheMeasurementSetting) {
  const struct {
    const char* measure;
    int paper, unit, user_width;
  } cases[] = {{"0", 9, 1, 2100}, {"1", 1, 2, 850}, {"7", 9, 1, 2100}};
  for (const auto& c : cases) {
    s.profile["iMeasure"] = c.measure;
    DevMode d = Default();
    EXPECT_EQ(d.paperSize(), c.paper) << c.measure;
    EXPECT_EQ(d.i16(dm::UserUnit), c.unit) << c.measure;
    EXPECT_EQ(d.i16(dm::UserWidth), c.user_width) << c.measure;
    EXPECT_EQ(d.u16(dm::PrivateVersion), 0x0400);
    EXPECT_EQ(d.text(dm::Dll32Name, 32), "DLLName32=propkit.dll");
    EXPECT_EQ(d.u32(dm::ModelReference), 0u);
  }
}

TEST_F(LookupsTest, PaperSizesAndMargins) {
  DevMode d = Default();
  ModelData m = Model(d);
  d.set16(dm::PaperWidth, 1000);
  d.set16(dm::PaperLength, 2000);
  // The size comes from the device mode's own words in tenths of a millimetre: at 360 dots per
  // inch, 1000 gives 1000 * 360 / 254 = 1417.3 and 2000 gives 2834.6, each rounded to the nearest
  // dot.
  EXPECT_EQ(PaperSize(d, m, 4711), (std::pair<std::int32_t, std::int32_t>{1417, 2835}));
  d.setBit16(dm::SourceBits, 9, true);
  EXPECT_EQ(PaperSize(d, m, 4711).first, 1417 + 71);
  d.setBit16(dm::SourceBits, 9, false);

  // A source that prints 2880 wide limits a 3000-wide paper with margins 10 and 10.
  auto model = propfix::SampleModel();
  model.papers[0].width = 3000;
  model.papers[0].margins = {10, 10, 10, 10};
  Install(model);
  m = Model(d);
  // The left margin stays and the right one takes the excess: 3000 - 10 - 2880 = 110.
  EXPECT_EQ(PaperMargins(d, m, 9), (Margins{10, 10, 110, 10}));
  d.set16(dm::Centring, 1);
  // Centring gives the left side the same 110, so the printable part shrinks to 3000 - 220 = 2780.
  EXPECT_EQ(PaperMargins(d, m, 9), (Margins{110, 10, 110, 10}));
  d.set16(dm::Turned180, 1);
  d.set16(dm::Centring, 0);
  model.papers[0].margins = {10, 20, 30, 40};
  // 2000 is below the source's 2880, so no margin is widened and the half turn alone decides: left
  // changes place with right and top with bottom.
  model.papers[0].width = 2000;
  Install(model);
  m = Model(d);
  EXPECT_EQ(PaperMargins(d, m, 9), (Margins{30, 40, 10, 20}));
}

TEST_F(LookupsTest, PosterLimitByPaperSize) {
  const struct {
    int length, width, code, expected;
  } cases[] = {{9000, 6000, -3, -2}, {17000, 6000, -3, 1}, {8000, 6000, -3, -3}, {12000, 6000, -3, -1}, {9000, 6000, 2, 2}};
  // At width 6000 a poster of -3 survives length 8000, falls to -2 at 9000, to -1 at 12000 and to
  // plain 1 at 17000. The positive code 2 stays as it is, even at a length that limits -3.
  for (const auto& c : cases) {
    DevMode d;
    d.set16(dm::PaperLength, InchToMm(c.length));
    d.set16(dm::PaperWidth, InchToMm(c.width));
    d.set16(dm::LayoutCode, c.code);
    ApplyPosterLimit(d);
    EXPECT_EQ(d.layoutCode(), c.expected) << c.length;
  }
}

TEST_F(LookupsTest, WatermarkLayoutAndCheck) {
  s.files["C:\\PIC.BMP"] = propfix::Bitmap(200, 100);
  s.files["C:\\WINDOWS\\USER.wat"] = propfix::WatFile({{0, 5, 1, 20, {}, "C:\\PIC.BMP"}, {1}}, 0, 40);
  DevMode d;
  d.set32(dm::DocWidth, 1000);
  d.set32(dm::DocHeight, 1000);
  ModelData m = Model(d);
  const struct {
    int position;
    std::array<int, 4> rect;
  } cases[] = {{5, {8000, 4500, 10000, 5500}}, {1, {0, 0, 2000, 1000}}, {7, {4000, 9000, 6000, 10000}},
               {0, {4000, 4500, 6000, 5500}}, {12, {4000, 4500, 6000, 5500}}};
  // Rectangles count the page as 10000 each way. Size 20 makes the watermark 2000 wide and the 200
  // by 100 picture makes it 1000 high; position 5 then starts at 10000 - 2000 = 8000 and is
  // centred vertically at (10000 - 1000) / 2 = 4500. Position 12 gives the same centred place as
  // 0.
  for (const auto& c : cases) {
    d.set16(dm::WatermarkIndex, 0);
    d.set16(dm::WatermarkOn, 1);
    d.set16(dm::WatermarkSize, 20);
    d.set16(dm::WatermarkPosition, c.position);
    LayoutWatermark(s, d, m);
    EXPECT_EQ(d.i16(dm::WatermarkAspect), 200);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(d.i32(dm::WatermarkRect + 4 * i), c.rect[i]) << c.position << " " << i;
  }
  // A picture that cannot be read turns the watermark off.
  s.files.erase("C:\\PIC.BMP");
  // The model loaded earlier is still in use, so this also shows that the picture is read at each
  // layout.
  LayoutWatermark(s, d, m);
  EXPECT_EQ(d.i16(dm::WatermarkOn), 0);

  // Index A + B neither selects nor turns off; beyond it, or negative, turns off.
  const struct {
    int index, on;
  } checks[] = {{2, 1}, {3, 0}, {-1, 0}, {1, 1}};
  for (const auto& c : checks) {
    d.set16(dm::WatermarkIndex, c.index);
    d.set16(dm::WatermarkOn, 1);
    // 77 is a marker: index 1 selects an entry and overwrites it with that entry's position 0,
    // while the other indexes must leave it alone.
    d.set16(dm::WatermarkPosition, 77);
    CheckWatermark(d, m);
    EXPECT_EQ(d.i16(dm::WatermarkOn), c.on) << c.index;
    EXPECT_EQ(d.i16(dm::WatermarkPosition), c.index == 1 ? 0 : 77) << c.index;
  }
}

TEST_F(LookupsTest, MergeClampsCopiesAndUserSizes) {
  const DevMode base = Default();
  const struct {
    const char* what;
    DWORD fields;
    std::size_t offset;
    int request, expected;
  } cases[] = {
      {"copies 0", 0x100, dm::Copies, 0, 1},
      {"copies 12000", 0x100, dm::Copies, 12000, 9999},
      {"copies 5", 0x100, dm::Copies, 5, 5},
      {"orientation 3 ignored", 0x1, dm::Orientation, 3, 1},
      {"collate 1", 0x8000, dm::Collate, 1, 1},
  };
  // Copies are clamped to 1..9999, but an orientation outside the range is dropped and the target
  // keeps its 1.
  for (const auto& c : cases) {
    DevMode t = base, r = base;
    // Fields holds the standard dmFields bits, which tell the merge which words of the request to
    // take.
    r.set32(dm::Fields, c.fields);
    r.set16(c.offset, c.request);
    MergeDevMode(s, nullptr, t, r);
    EXPECT_EQ(t.i16(c.offset), c.expected) << c.what;
    EXPECT_EQ(t.u32(dm::ModelReference), 0u);
  }
  DevMode t = base, r = base;
  r.set32(dm::Fields, 0x2 | 0x4 | 0x8);
  r.set16(dm::PaperSize, 256);
  r.set16(dm::PaperWidth, 5000);
  r.set16(dm::PaperLength, 500);
  MergeDevMode(s, nullptr, t, r);
  EXPECT_EQ(t.paperSize(), 256);
  EXPECT_EQ(t.i16(dm::PaperWidth), 3300);   // the source's largest user width
  EXPECT_EQ(t.i16(dm::PaperLength), 1270);  // its smallest user length
  EXPECT_EQ(t.i16(dm::UserWidth), 3300);
}

TEST_F(LookupsTest, MergeFromAnotherDriverLeavesThePrivatePart) {
  const DevMode base = Default();
  DevMode t = base, r = base;
  // Another driver lays out its private part in its own way, so a differing name must keep all of
  // it out; the copies still pass, the colour does not.
  r.setText(dm::DriverName, 32, "Other Driver");
  r.set16(dm::Color, 1);
  r.set16(dm::LayoutCode, 3);
  r.set16(dm::Copies, 4);
  MergeDevMode(s, nullptr, t, r);
  EXPECT_EQ(std::memcmp(t.data() + kPublicSize, base.data() + kPublicSize, kPrivateSize), 0);
  EXPECT_EQ(t.color(), 2);
  EXPECT_EQ(t.i16(dm::Copies), 4);
}

TEST_F(LookupsTest, IndexesFromADeviceModeAreBounded) {
  // Past every table, and negative as the signed words read them.
  for (int index : {0x7FFF, 0xFFFF, 0x8000}) {
    DevMode d = Default();
    for (std::size_t offset : {dm::PaperIndex, dm::SourceIndex, dm::ResolutionIndex, dm::MediaIndex, dm::HalftoneCode,
                               dm::WatermarkIndex, dm::ModeRecord})
      d.set16(offset, index);
    ModelData m = Model(d);
    // These four calls have no expectations of their own: the test is that none of them indexes
    // outside a table.
    RecomputePage(d, m, 1);
    UpdatePaperRuleBit(d, m);
    ChooseResolutionHalftoneMedia(d, m);
    SelectModeForKey(d, m, 0);
    // As a signed word 0xFFFF is -1 and 0x8000 is -32768; a bad index yields a default entry.
    EXPECT_EQ(WatermarkAt(m, static_cast<std::int16_t>(index)), WatermarkEntry{}) << index;
    DevMode r = d;
    MergeDevMode(s, nullptr, d, r);  // a mode index past the table resets the mode
    EXPECT_EQ(d.i16(dm::ModeOrigin), 1) << index;
    EXPECT_EQ(d.u16(dm::ModeRecord), 0) << index;
  }
}

// Damaged device modes and pictures bring zeros and negative values where the
// lookups divide: each is refused (page unscaled, watermark off), never divided by.
TEST_F(LookupsTest, ZeroOrNegativeSizesAreNeverDividedBy) {
  s.files["C:\\PIC.BMP"] = propfix::Bitmap(200, 100);
  s.files["C:\\FLAT.BMP"] = propfix::Bitmap(200, 0);
  s.files["C:\\NARROW.BMP"] = propfix::Bitmap(0, 100);
  s.files["C:\\WINDOWS\\USER.wat"] = propfix::WatFile(
      {{0, 5, 1, 20, {}, "C:\\PIC.BMP"}, {0, 5, 1, 20, {}, "C:\\FLAT.BMP"}, {0, 5, 1, 20, {}, "C:\\NARROW.BMP"}}, 0, 40);
  const struct {
    const char* damage;
    void (*spoil)(DevMode&);
    bool scaled;  // the page keeps a scale of its own (a damaged resolution is chosen again)
  } cases[] = {
      {"no damage", [](DevMode&) {}, true},
      {"horizontal resolution 0", [](DevMode& d) { d.set16(dm::PrintQuality, 0); }, true},
      {"vertical resolution negative", [](DevMode& d) { d.set16(dm::YResolution, -360); }, true},
      {"user paper of width 0", [](DevMode& d) {
         d.set16(dm::PaperSize, kUserPaperId);
         d.set16(dm::OutputPaper, kUserPaperId);
         d.set16(dm::UserWidth, 0);
       }, false},
      {"user paper of negative length", [](DevMode& d) {
         d.set16(dm::PaperSize, kUserPaperId);
         d.set16(dm::OutputPaper, kUserPaperId);
         d.set16(dm::UserLength, -500);
       }, false},
  };
  for (const auto& c : cases) {
    for (int layout : {0, 2, -1, -3}) {
      DevMode d = Default();
      d.set16(dm::LayoutCode, layout);
      d.set16(dm::ScalePercent, 100);
      c.spoil(d);
      ModelData m = Model(d);
      RecomputePage(d, m, 1);
      ApplyScaleLimit(d, m);
      EXPECT_GT(d.xres(), 0) << c.damage;
      EXPECT_GT(d.yres(), 0) << c.damage;
      if (!c.scaled) {
        // A scaled resolution equal to the real one is what an unscaled page looks like.
        EXPECT_EQ(d.i16(dm::ScaledXRes), d.xres()) << c.damage << ", layout " << layout;
        EXPECT_EQ(d.i16(dm::ScaledYRes), d.yres()) << c.damage << ", layout " << layout;
      }
    }
  }
  // The watermark: a picture without height or width, or a page without size, turns it off.
  const struct {
    int entry;
    int width, height;
    int on;
  } watermarks[] = {{0, 1000, 1000, 1}, {1, 1000, 1000, 0}, {2, 1000, 1000, 0}, {0, 0, 1000, 0}, {0, 1000, -5, 0}};
  for (const auto& c : watermarks) {
    DevMode d;
    d.set32(dm::DocWidth, c.width);
    d.set32(dm::DocHeight, c.height);
    ModelData m = Model(d);
    d.set16(dm::WatermarkIndex, c.entry);
    d.set16(dm::WatermarkOn, 1);
    d.set16(dm::WatermarkSize, 20);
    LayoutWatermark(s, d, m);
    EXPECT_EQ(d.i16(dm::WatermarkOn), c.on) << c.entry << " " << c.width << "x" << c.height;
  }
}

// A poster of the most sheets on a huge damaged paper at the highest
// resolution: the scale factor's product passes 64 bits. The true factor is
// far past 16 bits, so the page stays unscaled (a wrapped product once gave a
// small factor that scaled it).
TEST_F(LookupsTest, APosterOfAHugePaperStaysUnscaled) {
  propfix::Model model = propfix::SampleModel();
  model.papers.push_back({500, 188749727, 4209, {0, 0, 0, 0}, 1, 0});
  Install(model);
  DevMode d;
  d.set16(dm::ModeRecord, 2000);  // no mode: the resolution stays as set
  d.set16(dm::PaperSize, 500);
  d.set16(dm::SourceBits, 0x200);
  d.set16(dm::PrintQuality, 32767);
  d.set16(dm::YResolution, 360);
  // The lowest value of a signed 16-bit word; its magnitude, 32768, no longer fits such a word.
  d.set16(dm::LayoutCode, -32768);
  d.set16(dm::ScalePercent, 100);
  ModelData m = Model(d);
  RecomputePage(d, m, 1);
  EXPECT_EQ(d.xres(), 32767);
  EXPECT_EQ(d.i16(dm::ScaledXRes), 32767);
  EXPECT_EQ(d.i16(dm::ScaledYRes), 360);
}

class InfoTest : public LookupsTest {
 protected:
  // Returns the 46 fixed bytes of the page structure, followed by 12 bytes of the block its
  // trailing pointer names, if there is one. So a result of 46 bytes also shows that the pointer
  // was null.
  std::vector<std::uint8_t> Page(const DevMode& d) {
    propfix::DevModeBytes bytes;
    std::memcpy(bytes.data(), d.data(), bytes.size());
    s.files["C:\\P.prp"] = propfix::PropsFile(bytes);
    HGLOBAL h = CreatePrintProperties("C:\\P.prp");
    auto* st = static_cast<std::uint8_t*>(CreateStruct(h, 0));
    EXPECT_EQ(GetStruct(h, 0, st), 1);
    std::vector<std::uint8_t> out(st, st + 46);
    std::uint8_t* block = nullptr;
    // The pointer sits at offset 46, which is not aligned for it, so its bytes are copied out
    // instead of read through a cast.
    std::memcpy(&block, st + 46, sizeof block);
    if (block) {
      out.resize(46 + 12);
      std::memcpy(out.data() + 46, block, 12);
    }
    DestroyStruct(h, 0, st);
    ReleasePrintProperties(h);
    return out;
  }
};

TEST_F(InfoTest, PageInformationGoldenBytes) {
  DevMode d = Default();
  d.set16(426, -3);
  d.set16(430, 7);
  const std::vector<std::uint8_t> colour = {1, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFD, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0,
                                            7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 150, 0, 0, 0, 0, 0, 0, 0};
  // The -3 set at 426 appears at offset 14, widened to 32 bits with its sign (FD FF FF FF), and
  // the 7 at offset 22.
  EXPECT_EQ(Page(d), colour);
  d.set16(dm::Color, 1);  // monochrome: no adjustment code, no colour values
  auto mono = Page(d);
  EXPECT_EQ(platform::load_le32(&mono[2]), 0u);
  EXPECT_EQ(platform::load_le32(&mono[22]), 0u);

  for (int colours : {4, 6}) {
    auto model = propfix::SampleModel();
    model.flags2 = 0x100 | colours;
    Install(model);
    s.driver_data[kConfigValueName] = std::vector<std::uint8_t>(56, 0);
    auto& record = s.driver_data[kConfigValueName];
    platform::store_le32(&record[0], 1);
    for (int i = 0; i < 6; ++i) platform::store_le32(&record[8 + 4 * i], 0xA0 + i);
    auto bytes = Page(Default());
    std::vector<std::uint8_t> block(bytes.begin() + 46, bytes.end());
    std::vector<std::uint8_t> expected = {'C', 'W', ':', std::uint8_t(colours == 4 ? 2 : 3)};
    for (int i = 0; i < colours; ++i) expected.push_back(0xA0 + i);
    expected.push_back(0xFE);
    expected.push_back(0xFF);
    // Zeros fill up to 12 bytes: with 4 colours the block is 4 + 4 + 2 = 10 long, with 6 it is 12
    // already.
    expected.resize(12, 0);
    EXPECT_EQ(block, expected) << colours;
  }
}

TEST_F(InfoTest, JobInformationGoldenBytes) {
  DevMode d = Default();
  d.set16(dm::Copies, 3);
  d.set16(dm::Turned180, 1);
  // Only the 5 arrives in the job structure; bit 0x8 is left out.
  d.set16(dm::DotOptions, 0x8 | 0x5);
  propfix::DevModeBytes bytes;
  std::memcpy(bytes.data(), d.data(), bytes.size());
  s.files["C:\\P.prp"] = propfix::PropsFile(bytes);
  HGLOBAL h = CreatePrintProperties("C:\\P.prp");
  auto* st = static_cast<std::uint8_t*>(CreateStruct(h, 1));
  ASSERT_EQ(GetStruct(h, 1, st), 1);
  const std::uint32_t expected[] = {2, 0, 360, 360, 360, 360, 2976, 4209, 2880, 3969, 2880, 3969, 0, 42, 1, 1, 3, 5, 0x100, 0, 7, 9};
  // The 22 values lie from offset 2 without padding, so they end at 2 + 22 * 4 = 90, where the
  // 16-bit word checked below begins.
  for (std::size_t i = 0; i < std::size(expected); ++i)
    EXPECT_EQ(platform::load_le32(st + 2 + 4 * i), expected[i]) << "offset " << 2 + 4 * i;
  EXPECT_EQ(platform::load_le16(st + 90), 0xFFFF);
  DestroyStruct(h, 1, st);
  ReleasePrintProperties(h);
}

TEST_F(InfoTest, PaperNamesAreCutBeforeTheirSize) {
  s.strings = {{9, "A4 210 x 297 mm"}, {1, "Letter Size"}, {1100, "Plain Paper"}};
  auto model = propfix::SampleModel();
  model.papers.push_back({770, 2000, 3000});
  Install(model);
  const struct {
    int paper, index, kind;
    const char* text;
  } cases[] = {{9, 0, 4, "A4"}, {9, 0, 0, "A4 210 x 297 mm"}, {1, 1, 4, "Letter Size"}};
  // The cut name ends before the size figures: "A4 210 x 297 mm" gives "A4", while "Letter Size"
  // has no figures and stays whole. Kind 0 does not cut.
  for (const auto& c : cases) {
    DevMode d = Default();
    d.set16(dm::PaperSize, c.paper);
    d.set16(dm::PaperIndex, c.index);
    propfix::DevModeBytes bytes;
    std::memcpy(bytes.data(), d.data(), bytes.size());
    s.files["C:\\P.prp"] = propfix::PropsFile(bytes);
    HGLOBAL h = CreatePrintProperties("C:\\P.prp");
    char out[260] = {};
    EXPECT_EQ(Get_PaperString(h, c.kind, out, 260), static_cast<int>(std::strlen(c.text)));
    EXPECT_STREQ(out, c.text);
    // A buffer too small for the name gets nothing.
    char small[32] = {'x', 0};
    // One byte short: the length leaves no room for the terminator.
    Get_PaperString(h, c.kind, small, static_cast<int>(std::strlen(c.text)));
    EXPECT_STREQ(small, "x");
    ReleasePrintProperties(h);
  }
}

}  // namespace
}  // namespace propkit
