/*
 * Checks the print property library against FakeServices, whose file map, driver data and message
 * list take the place of the system's. InstallModel puts a built model into the file map; a device
 * mode made from it goes straight to a function, or through PropsTest::Create into a property file
 * that CreatePrintProperties opens as a handle. The exported calls take no services argument, so
 * that fixture holds a ScopedServices beside its FakeServices. DriverItemsTest instead lays the
 * device mode inside a raw context block and drives the QNDD functions on it. The last test
 * compares a text dump of one sheet with a stored golden file.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "config_query.h"
#include "devmode.h"
#include "fake_services.h"
#include "model_loader.h"
#include "model_lookups.h"
#include "page_layout.h"
#include "platform/byte_order.h"
#include "propfix.h"
#include "propkit.h"
#include "replay_options.h"

namespace propkit {
namespace {

using testing::FakeServices;
using testing::ScopedServices;

// The loader forms its own paths and looks them up in the fake's file map, so these keys must
// match its spelling exactly, including case and backslashes.
constexpr const char* kDat = "C:\\WINDOWS\\SYSTEM\\MODEL.dat";
constexpr const char* kCfg = "C:\\WINDOWS\\SYSTEM\\MODEL.cfg";
constexpr const char* kUcf = "C:\\WINDOWS\\USER.ucf";
// InstallModel does not write this file. Tests that need entries store it themselves; otherwise
// the loader creates it.
constexpr const char* kWat = "C:\\WINDOWS\\USER.wat";
constexpr const char* kProps = "C:\\SPOOL\\sheet.prp";

// Overwrites any model already installed, so a test can call it again midway and the calls that
// follow read the new files. The watermark file is left as it was.
void InstallModel(FakeServices& s, const propfix::Model& m) {
  s.files[kDat] = m.Dat();
  s.files[kCfg] = m.Cfg();
  s.files[kUcf] = m.Ucf();
}

// A device mode on the sample model: A4 portrait, 360 dpi, source 7.
DevMode SampleDevMode(FakeServices& s) {
  // ASSERT macros return void and cannot be used in a function that returns a value, so a failure
  // is recorded with EXPECT and value_or keeps the empty optional from being read.
  auto d = DefaultDevMode(s, "Demo", "Demo Model");
  EXPECT_TRUE(d.has_value());
  return d.value_or(DevMode{});
}

// Option 13's source fields: WORD 402, DWORDs 406, 410, 414 (the stored level), 418, 422.
void SetPhotoParams(DevMode& d, std::uint32_t level) {
  // Each field gets a different pattern, so a read that swaps two fields or takes one from the
  // wrong offset shows up. Only the level is expected to change on its way out.
  d.set16(402, 0x1234);
  d.set32(406, 0x11111111);
  d.set32(410, 0x22222222);
  d.set32(414, level);
  d.set32(418, 0x33333333);
  d.set32(422, 0x44444444);
}

// 360 dpi across and 720 down, on a sheet of one page per side in the given
// orientation (1 portrait: upright; 2 landscape: the page is turned).
void SetResolutions(DevMode& d, int orientation) {
  // The two resolutions differ on purpose: with equal values a missing swap on the turned page
  // would go unnoticed.
  d.set16(dm::XResolution, 360);
  d.set16(dm::YRes, 720);
  d.set16(dm::LayoutCode, 1);
  d.set16(dm::Orientation, orientation);
}

// The fixture builders take plain bytes rather than a DevMode. The copy length is the array's
// size, so that array must not be larger than the device mode.
propfix::DevModeBytes Bytes(const DevMode& d) {
  propfix::DevModeBytes b;
  std::memcpy(b.data(), d.data(), b.size());
  return b;
}

// Each row damages one thing in a sound installation. A bad dat, cfg or catalogue stops the load,
// while a bad or missing ucf does not, since user data can fall back to defaults.
TEST(ModelLoader, MessagesAndDefaults) {
  struct Case {
    const char* what;
    std::function<void(FakeServices&)> damage;
    bool loads;
    // Null means that the loader must show no message at all, even where the load fails or falls
    // back.
    const char* message;
  } cases[] = {
      {"dat of version 0x0300", [](FakeServices& s) { auto m = propfix::SampleModel(); m.version = 0x0300; s.files[kDat] = m.Dat(); }, false,
       "Version Error of dat file. Please install again."},
      {"missing dat", [](FakeServices& s) { s.files.erase(kDat); }, false, "Open data file error!"},
      {"missing cfg", [](FakeServices& s) { s.files.erase(kCfg); }, false, "Open cfg file error!"},
      {"cfg of another version", [](FakeServices& s) { auto m = propfix::SampleModel(); m.cfg_version = 1; s.files[kCfg] = m.Cfg(); }, false,
       "Version Error of cfg file. Please install again."},
      {"dat cut short", [](FakeServices& s) { s.files[kDat].resize(s.files[kDat].size() - 1); }, false,
       "Version Error of dat file. Please install again."},
      {"missing ucf", [](FakeServices& s) { s.files.erase(kUcf); }, true, nullptr},
      {"ucf of another version", [](FakeServices& s) { s.files[kUcf][1] = 3; }, true, "Version Error of ucf file"},
      {"missing catalogue name", [](FakeServices& s) { s.catalogue.erase(4); }, false, "Open data file error!"},
      {"ucf that cannot be opened", [](FakeServices& s) { s.locked.insert(kUcf); }, true, nullptr},
  };
  for (const auto& c : cases) {
    // A fresh set of services for each row keeps one row's damage and messages out of the next.
    FakeServices s;
    InstallModel(s, propfix::SampleModel());
    c.damage(s);
    DevMode d;
    // The last argument asks for the watermark file as well; the next test passes false and gets
    // no watermarks.
    auto model = LoadModelData(s, nullptr, d, true);
    EXPECT_EQ(model.has_value(), c.loads) << c.what;
    if (c.message) {
      // This must be an ASSERT, because the next line reads the first message and would run past
      // an empty list.
      ASSERT_EQ(s.messages.size(), 1u) << c.what;
      EXPECT_EQ(s.messages[0], c.message) << c.what;
    } else {
      EXPECT_TRUE(s.messages.empty()) << c.what;
    }
    if (model && s.locked.count(kUcf)) {
      EXPECT_EQ(model->forms[1].paper.id, 0) << c.what;  // the user records stay empty
      continue;
    }
    if (model) {
      // Default user data: empty modes indexed in place, forms 768, 769 copied from paper 256.
      ASSERT_EQ(model->forms.size(), 2u);
      EXPECT_EQ(model->forms[1].paper.id, 769) << c.what;
      EXPECT_EQ(model->forms[1].state, 3);
      EXPECT_EQ(model->forms[1].paper.width, 2976);
      // Word 0 of a default mode is its own index, so the last of n modes holds n - 1.
      EXPECT_EQ(ModeWord(model->modes.back(), 0), model->modeTotal() - 1);
      EXPECT_EQ(ModeWord(model->modes.back(), 68), 3);
      // A missing watermark file is created empty and loads with no entries.
      EXPECT_TRUE(s.files.count(kWat)) << c.what;
      ASSERT_TRUE(model->watermarks.has_value());
      EXPECT_TRUE(model->watermarks->entries.empty());
    }
    // A load must close each catalogue it opens, on the failing paths too.
    EXPECT_EQ(s.open_catalogues, 0) << c.what;
  }
}

// The size comes from the device mode in 0.1 mm and ends up in dots at 360 dpi: 2100 * 360 / 254 =
// 2976.4 gives 2976, and 2970 * 360 / 254 = 4209.4 gives 4209. PaperIndex 0 picks the record that
// is overridden.
TEST(ModelLoader, UserPaperSizeOverridesItsRecord) {
  FakeServices s;
  InstallModel(s, propfix::SampleModel());
  DevMode d;
  d.set16(dm::PaperSize, 256);
  d.set16(dm::PaperIndex, 0);
  d.set16(dm::UserUnit, 1);
  d.set16(dm::UserWidth, 2100);
  d.set16(dm::UserLength, 2970);
  auto model = LoadModelData(s, nullptr, d, false);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->papers[0].width, 2976);
  EXPECT_EQ(model->papers[0].length, 4209);
  EXPECT_FALSE(model->watermarks.has_value());
}

TEST(WatermarkFile, DamagedAndEmptyFiles) {
  // An empty file is valid and means no entries, unlike a damaged one, which gives no result.
  EXPECT_TRUE(ParseWatermarkFile({})->entries.empty());
  auto two = propfix::WatFile({{0}, {1}});
  EXPECT_EQ(ParseWatermarkFile(two)->entries.size(), 2u);
  // One byte short is enough to refuse the whole file; the intact first entry is not returned on
  // its own.
  two.pop_back();
  EXPECT_FALSE(ParseWatermarkFile(two).has_value());
  std::vector<std::uint8_t> huge(18, 0xFF);  // counts far beyond the file
  EXPECT_FALSE(ParseWatermarkFile(huge).has_value());
}

// Fixture for the handle functions. The member order matters: scoped takes the address of s, so s
// must be built before it and destroyed after it.
class PropsTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallModel(s, propfix::SampleModel()); }
  // Writes the device mode into the property file at the given record offset and opens it. The
  // caller owns the handle and must release it. Each call overwrites the same file, yet handles
  // opened earlier stay usable, so several can be compared side by side.
  HGLOBAL Create(const DevMode& d, std::uint16_t offset = 12) {
    s.files[kProps] = propfix::PropsFile(Bytes(d), offset);
    return CreatePrintProperties(kProps);
  }
  FakeServices s;
  ScopedServices scoped{&s};
};

// The record is found through the offset stored in the file, so 12 and 4000 must both work. The
// two version words are checked separately: 0x301 in either one refuses the file.
TEST_F(PropsTest, FileHeadersAndRecordOffsets) {
  DevMode d = SampleDevMode(s);
  struct Case {
    std::uint16_t offset, v4, v6;
    bool loads;
  } cases[] = {{12, 0x300, 0x300, true}, {4000, 0x300, 0x300, true}, {12, 0x300, 0x301, false}, {12, 0x301, 0x300, false}};
  for (const auto& c : cases) {
    s.files[kProps] = propfix::PropsFile(Bytes(d), c.offset, c.v4, c.v6);
    HGLOBAL h = CreatePrintProperties(kProps);
    EXPECT_EQ(h != nullptr, c.loads) << c.offset << " " << c.v6;
    if (h) {
      std::uint8_t out[494];
      // With a null buffer the call only reports the size, which lets a caller allocate first and
      // read second.
      EXPECT_EQ(Get_DevModeProperty(h, nullptr), 494);
      EXPECT_EQ(Get_DevModeProperty(h, out), 494);
      EXPECT_EQ(std::memcmp(out, d.data(), 494), 0);
      EXPECT_EQ(ReleasePrintProperties(h), 1);
    }
  }
  // A file that ends inside the record is refused.
  s.files[kProps] = propfix::PropsFile(Bytes(d));
  // The record starts at byte 12 and needs 494 bytes, so 100 bytes cut it off in the middle.
  s.files[kProps].resize(100);
  EXPECT_EQ(CreatePrintProperties(kProps), nullptr);
  EXPECT_EQ(s.open_catalogues, 0);
}

// Two sheets count as the same when they differ only in copies, collate or the watermark switch.
// Each row changes one field, so a wrong answer points straight at that field, and both values of
// the last argument must agree.
TEST_F(PropsTest, SamePropertyIgnoresCopiesCollateAndWatermarkSwitch) {
  const DevMode base = SampleDevMode(s);
  struct Case {
    std::size_t offset;
    int value;
    bool same;
  } cases[] = {{dm::Copies, 5, true}, {dm::Collate, 1, true}, {dm::WatermarkOn, 1, true},
               {dm::Color, 1, false}, {dm::LayoutCode, 2, false}};
  HGLOBAL a = Create(base);
  for (const auto& c : cases) {
    DevMode other = base;
    other.set16(c.offset, c.value);
    HGLOBAL b = Create(other);
    EXPECT_EQ(IsSameProperty(a, b, 0), c.same ? 1 : 0) << c.offset;
    EXPECT_EQ(IsSameProperty(a, b, 1), c.same ? 1 : 0) << c.offset;
    ReleasePrintProperties(b);
  }
  ReleasePrintProperties(a);
}

TEST_F(PropsTest, LayoutCountAndPlacementSizes) {
  DevMode d = SampleDevMode(s);
  // Each row is layout code, sheet or page count, and table size at 84 bytes an entry. A negative
  // code is a poster and its results are negative too: -3 gives 4 * 4 = 16 parts, so -16 and -16 *
  // 84 = -1344. Code 0 counts as one page.
  const int cases[][3] = {{1, 1, 84}, {2, 2, 168}, {3, 4, 336}, {-1, -4, -336}, {-3, -16, -1344}, {0, 1, 84}};
  for (const auto& c : cases) {
    d.set16(dm::LayoutCode, c[0]);
    HGLOBAL h = Create(d);
    std::int32_t count = 0;
    EXPECT_EQ(Get_ReplayOption(h, 3, 1, &count, 4), 4);
    EXPECT_EQ(count, c[1]) << c[0];
    // Without a buffer the call returns the full table size, with the sign of the layout.
    EXPECT_EQ(Get_ReplayOption(h, 4, 1, nullptr, 0), c[2]) << c[0];
    // A buffer one entry short gets the entries that fit and nothing past its size.
    const int needed = c[2] < 0 ? -c[2] : c[2];
    // The 0xAB filling, with 8 bytes beyond the table, makes a stray write visible.
    std::vector<std::uint8_t> table(static_cast<std::size_t>(needed) + 8, 0xAB);
    EXPECT_EQ(Get_ReplayOption(h, 4, 1, table.data(), needed - 1), c[2]) << c[0];
    // Only whole entries are written. For 168 bytes the buffer is 167 long, which holds one entry
    // of 84; for a single entry it is 83 long and nothing is written.
    const std::size_t written = static_cast<std::size_t>(needed) - 84;
    for (std::size_t i = written; i < table.size(); ++i) ASSERT_EQ(table[i], 0xAB) << c[0] << " byte " << i;
    if (written > 0) {
      // Guards against a call that writes nothing at all: at least one byte of the part that fits
      // must have changed.
      EXPECT_NE(std::count(table.begin(), table.begin() + written, 0xAB), static_cast<long>(written)) << c[0];
    }
    // Options 6 and 25 are refused with -1, whatever the layout.
    EXPECT_EQ(Get_ReplayOption(h, 6, 1, &count, 4), -1);
    EXPECT_EQ(Get_ReplayOption(h, 25, 1, &count, 4), -1);
    ReleasePrintProperties(h);
  }
}

TEST_F(PropsTest, SwitchesSetAndRead) {
  DevMode d = SampleDevMode(s);
  d.set16(dm::Switches464, 0x6);
  // Bit 8 is set beforehand to show that switching other bits leaves it alone. Option 0 then adds
  // bit 0 and option 1 goes on and off again, which leaves 0x101.
  d.set16(dm::Switches, 0x100);
  HGLOBAL h = Create(d);
  const std::uint8_t on = 1, off = 0;
  EXPECT_EQ(Set_ReplayOption(h, 0, 1, const_cast<std::uint8_t*>(&on), 1), 4);
  EXPECT_EQ(Set_ReplayOption(h, 1, 1, const_cast<std::uint8_t*>(&on), 1), 4);
  EXPECT_EQ(Set_ReplayOption(h, 1, 1, const_cast<std::uint8_t*>(&off), 1), 4);
  EXPECT_EQ(Set_ReplayOption(h, 0, 1, nullptr, 0), 4);  // no data changes nothing
  // Ids are numbered separately for setting and reading: 3 cannot be set, though reading 3 gives
  // the layout count.
  EXPECT_EQ(Set_ReplayOption(h, 3, 1, const_cast<std::uint8_t*>(&on), 1), -1);
  std::uint8_t out[494];
  Get_DevModeProperty(h, out);
  EXPECT_EQ(DevMode({out, 494}).u16(dm::Switches), 0x101);

  // Option reads: of the sheet switched above, or of a new sheet whose device
  // mode the row changes first.
  using Change = void (*)(DevMode&);
  // A row without a change function reads the handle from above; a row with one gets a handle of
  // its own, made from a changed copy, so rows cannot affect each other. Level rows follow 5 *
  // (stored - 1): stored 3 gives 10 and stored 0 gives -5.
  const struct {
    const char* what;
    Change change;
    int id;
    std::vector<std::uint32_t> dwords;  // the leading DWORDs of the value
  } reads[] = {
      {"page-file copies switch", nullptr, 5, {1}},
      {"progress switch", nullptr, 10, {1}},
      {"preview switch", nullptr, 11, {1}},
      {"copies", nullptr, 7, {1}},
      {"collate", nullptr, 8, {0}},
      {"always one", nullptr, 24, {1}},
      {"photo enhancement off", nullptr, 12, {0}},
      {"output type", nullptr, 0, {257}},
      // Option 9: the source-dependent switch at 258 is on only at 1.
      {"258 = 1", [](DevMode& d) { d.set16(dm::SourceSwitch, 1); }, 9, {1}},
      {"258 = 0", [](DevMode& d) { d.set16(dm::SourceSwitch, 0); }, 9, {0}},
      {"258 = 2", [](DevMode& d) { d.set16(dm::SourceSwitch, 2); }, 9, {0}},
      // Option 16: bit 0 of 466 and no other bit.
      {"466 bit 0", [](DevMode& d) { d.set16(dm::SourceBits, 0x0001); }, 16, {1}},
      {"466 all but bit 0", [](DevMode& d) { d.set16(dm::SourceBits, 0xFFFE); }, 16, {0}},
      {"466 all bits", [](DevMode& d) { d.set16(dm::SourceBits, 0xFFFF); }, 16, {1}},
      // Option 24 answers 1 whatever the device mode holds.
      {"always one, empty device mode", [](DevMode& d) { d = DevMode{}; }, 24, {1}},
      {"always one, all ones", [](DevMode& d) {
         for (std::size_t i = 0; i < 494; i += 2) d.set16(i, 0xFFFF);
       }, 24, {1}},
      // Option 12: photo enhancement exactly when 398 is 2.
      {"398 = 2", [](DevMode& d) { d.set16(dm::AdjustMode, 2); }, 12, {1}},
      {"398 = 1", [](DevMode& d) { d.set16(dm::AdjustMode, 1); }, 12, {0}},
      {"398 = 3", [](DevMode& d) { d.set16(dm::AdjustMode, 3); }, 12, {0}},
      {"398 = 0x102", [](DevMode& d) { d.set16(dm::AdjustMode, 0x102); }, 12, {0}},
      // Option 13: effect levels 0, 5, 10 for stored 1, 2, 3 and -5 for 0; the rest as stored.
      {"photo level 1", [](DevMode& d) { SetPhotoParams(d, 1); }, 13, {0x1234, 0x11111111, 0x22222222, 0, 0x33333333, 0x44444444}},
      {"photo level 2", [](DevMode& d) { SetPhotoParams(d, 2); }, 13, {0x1234, 0x11111111, 0x22222222, 5, 0x33333333, 0x44444444}},
      {"photo level 3", [](DevMode& d) { SetPhotoParams(d, 3); }, 13, {0x1234, 0x11111111, 0x22222222, 10, 0x33333333, 0x44444444}},
      {"photo level 0", [](DevMode& d) { SetPhotoParams(d, 0); }, 13,
       {0x1234, 0x11111111, 0x22222222, static_cast<std::uint32_t>(-5), 0x33333333, 0x44444444}},
      // Option 2 form 1, DWORD 0: the horizontal resolution, the vertical one when the page is turned.
      {"360 x 720 upright", [](DevMode& d) { SetResolutions(d, 1); }, 2, {360, 720}},
      {"360 x 720 turned", [](DevMode& d) { SetResolutions(d, 2); }, 2, {720, 360}},
  };
  for (const auto& r : reads) {
    HGLOBAL read = h;
    if (r.change) {
      // The change works on a copy of d, which must stay as it was for the rows that follow.
      DevMode changed = d;
      r.change(changed);
      read = Create(changed);
      ASSERT_TRUE(read) << r.what;
    }
    std::vector<std::uint8_t> value(64, 0xAB);
    // Option 2 returns a block of 32 bytes of which the rows check only the first two DWORDs, so
    // its size cannot be derived from the row.
    const int size = r.id == 2 ? 32 : static_cast<int>(4 * r.dwords.size());
    EXPECT_EQ(Get_ReplayOption(read, r.id, 1, value.data(), size), size) << r.what;
    for (std::size_t i = 0; i < r.dwords.size(); ++i)
      EXPECT_EQ(platform::load_le32(value.data() + 4 * i), r.dwords[i]) << r.what << ", DWORD " << i;
    // The shared handle is still needed by later rows and is released once, after the loop.
    if (read != h) ReleasePrintProperties(read);
  }
  ReleasePrintProperties(h);
}

// The forms treat a short buffer differently. Form 1 needs 32 bytes and writes nothing into 31;
// form 2 is 60 bytes long but still fills the start of a 32-byte buffer and stops at its end. Both
// return the full size, and an unknown form returns 0.
TEST_F(PropsTest, GeometryHonoursFormAndBufferSize) {
  HGLOBAL h = Create(SampleDevMode(s));
  std::uint8_t buffer[64];
  std::memset(buffer, 0xAB, sizeof buffer);
  EXPECT_EQ(Get_ReplayOption(h, 2, 1, buffer, 31), 32);
  EXPECT_EQ(buffer[0], 0xAB);  // nothing written
  EXPECT_EQ(Get_ReplayOption(h, 2, 2, buffer, 32), 60);
  EXPECT_EQ(platform::load_le32(buffer), 360u);
  EXPECT_EQ(buffer[32], 0xAB);
  EXPECT_EQ(Get_ReplayOption(h, 2, 3, buffer, 64), 0);
  ReleasePrintProperties(h);
}

// The code packs four facts: bit 0 portrait, bit 1 two pages per side, bit 2 a sheet narrower than
// it is high, bit 3 turned by 180 degrees. The class is 0 when exactly one of bits 0 and 1 is set
// and 2 otherwise, plus 1 for bit 3; bit 2 has no effect. Code 9 is portrait, single and turned by
// 180 degrees, so 0 + 1 = 1.
TEST(RotationClass, AllSixteenCodes) {
  const int expected[16] = {2, 0, 0, 2, 2, 0, 0, 2, 3, 1, 1, 3, 3, 1, 1, 3};
  for (int code = 0; code < 16; ++code) {
    DevMode d;
    d.set16(dm::Orientation, (code & 1) ? 1 : 2);
    d.set16(dm::LayoutCode, (code & 2) ? 2 : 1);
    d.set32(dm::OutWidth, (code & 4) ? 100 : 200);
    d.set32(dm::OutHeight, 150);
    d.set16(dm::Turned180, (code & 8) ? 1 : 0);
    EXPECT_EQ(OrientationCode(d), code);
    EXPECT_EQ(RotationClass(d), expected[code]) << code;
  }
}

// Turns a table into text, one line per entry, so that a whole table is compared at once and a
// failure prints both versions.
std::string Dump(const std::vector<PagePlacement>& table) {
  std::string out;
  for (const auto& e : table) {
    char line[200];
    std::snprintf(line, sizeof line, "%d (%d,%d) page %d %d %d %d lines %d%d%d%d size %dx%d\n", e.printed, e.x, e.y,
                  e.page[0], e.page[1], e.page[2], e.page[3], e.lines[0], e.lines[1], e.lines[2], e.lines[3], e.width,
                  e.height);
    out += line;
  }
  return out;
}

// W and H are the sheet, w and h the page, all in dots. The margins are left at their default, so
// the expected places follow from centring alone.
DevMode Sheet(int W, int H, int w, int h, int layout, int orientation) {
  DevMode d;
  d.set16(dm::XResolution, 360);
  d.set16(dm::YRes, 360);
  d.set16(dm::Orientation, orientation);
  d.set16(dm::LayoutCode, layout);
  d.set32(dm::OutWidth, W);
  d.set32(dm::OutHeight, H);
  d.set32(dm::DocWidth, w);
  d.set32(dm::DocHeight, h);
  return d;
}

TEST(PlacementTable, GoldenTables) {
  // The sheet splits into two slots of 500 x 600. The 400 x 500 page is turned to 500 x 400, so it
  // fills the slot's width and sits (600 - 400) / 2 = 100 down.
  DevMode wide = Sheet(1000, 600, 400, 500, 2, 2);
  EXPECT_EQ(Dump(PlacementTable(wide)),
            "1 (0,100) page 0 100 500 500 lines 0000 size 500x400\n"
            "1 (500,100) page 500 100 1000 500 lines 0000 size 500x400\n");
  // Each slot is 800 x 400, so the page sits (800 - 300) / 2 = 250 across and (400 - 300) / 2 = 50
  // down; the second slot adds 400 to that.
  DevMode square = Sheet(800, 800, 300, 300, 2, 1);  // portrait on a square sheet: turned, one above the other
  EXPECT_EQ(Dump(PlacementTable(square)),
            "1 (250,50) page 250 50 550 350 lines 0000 size 300x300\n"
            "1 (250,450) page 250 450 550 750 lines 0000 size 300x300\n");
  // Four sheets make an area of 2000 x 2000, and the poster is centred in it at (2000 - 1500) / 2
  // = 250. The right-hand sheets see it from 250 - 1000 = -750. The page rectangle is the part
  // that falls on the sheet, 250 to 1000 or 0 to 750.
  DevMode poster = Sheet(1000, 1000, 1500, 1500, -1, 1);
  // Bit n of the mask switches off part n, counted from 0, so 2 leaves the second part unprinted.
  // Its entry stays in the table with printed at 0.
  poster.set32(dm::PosterMask, 2);
  EXPECT_EQ(Dump(PlacementTable(poster)),
            "1 (250,250) page 250 250 1000 1000 lines 0000 size 1500x1500\n"
            "0 (-750,250) page 0 250 750 1000 lines 0000 size 1500x1500\n"
            "1 (250,-750) page 250 0 1000 750 lines 0000 size 1500x1500\n"
            "1 (-750,-750) page 0 0 750 750 lines 0000 size 1500x1500\n");
  // Cells are 400 x 500, so a 300 x 400 page has 50 dots free on each side.
  DevMode four = Sheet(800, 1000, 300, 400, 3, 1);
  const char* orders[] = {"(50,50)(450,50)(50,550)(450,550)", "(450,50)(50,50)(450,550)(50,550)",
                          "(50,50)(50,550)(450,50)(450,550)", "(450,50)(450,550)(50,50)(50,550)"};
  // Bit 0 fills from right to left and bit 1 goes down a column before moving to the next. Code 3
  // does both: down the right column, then down the left.
  for (int code = 0; code < 4; ++code) {
    four.set16(dm::MultiPageOptions, code);
    std::string got;
    for (const auto& e : PlacementTable(four)) got += "(" + std::to_string(e.x) + "," + std::to_string(e.y) + ")";
    EXPECT_EQ(got, orders[code]) << code;
  }
}

TEST(PlacementTable, AWatermarkOnAHugeDamagedPageIsPlacedWithoutOverflow) {
  // The page is 6442450943 wide (margins at the lowest int); its parts at the
  // ends of the int range pass 64 bits when multiplied. The places are the
  // true parts, cut to 32 bits as every place is.
  DevMode d = Sheet(1000, 600, INT32_MAX, 500, 1, 1);
  d.set32(dm::DocMargins, INT32_MIN);
  d.set32(dm::DocMargins + 8, INT32_MIN);
  d.set32(dm::WatermarkRect, INT32_MAX);
  d.set32(dm::WatermarkRect + 8, INT32_MIN);
  const auto table = PlacementTable(d);
  ASSERT_EQ(table.size(), 1u);
  // Centring gives (1000 - 6442450943) / 2 = -3221224971, cut towards zero; adding 2^32 brings it
  // into the 32-bit range as 1073742325.
  EXPECT_EQ(table[0].x, 1073742325);
  EXPECT_EQ(table[0].watermark[0], -871877861);
  EXPECT_EQ(table[0].watermark[2], -1276249031);
}

TEST_F(PropsTest, AutoRotateRefusalsAndQualifyingCase) {
  DevMode d = SampleDevMode(s);
  d.setBit16(dm::SourceBits, 8, true);
  DevMode target;
  d.set16(dm::DefaultSource, 515);
  EXPECT_EQ(DoAutoRotate(s, nullptr, target, d), 0);
  // Even a refused rotation fills the target with a full copy of the input, so a caller can use
  // the target in both cases.
  EXPECT_TRUE(target == d);
  d.set16(dm::DefaultSource, 512);
  d.set16(dm::SourceIndex, 1);
  EXPECT_EQ(DoAutoRotate(s, nullptr, target, d), 0);  // A4 is higher than the roll is wide
  auto wide_roll = propfix::SampleModel();
  // Once the roll takes the height of A4 across its width, the same device mode qualifies. The
  // model is installed again because the check goes by the model's files.
  wide_roll.sources[1].max_printable_width = 5000;
  InstallModel(s, wide_roll);
  EXPECT_EQ(DoAutoRotate(s, nullptr, target, d), 1);
  EXPECT_EQ(target.orientation(), 2);
  EXPECT_EQ(target.i16(dm::OutputPaper), 256);
  // The handle keeps the result, and a copy keeps it without rotating again.
  HGLOBAL h = Create(d);
  std::uint32_t rotated = 0;
  Get_ReplayOption(h, 23, 1, &rotated, 4);
  EXPECT_EQ(rotated, 1u);
  HGLOBAL copy = CopyPrintProperties(h);
  Get_ReplayOption(copy, 23, 1, &rotated, 4);
  EXPECT_EQ(rotated, 1u);
  // Dropping colour on a rotated handle changes nothing.
  std::uint8_t before[494], after[494];
  Get_DevModeProperty(copy, before);
  // The call still reports 4, the normal result, although it leaves a rotated sheet untouched; the
  // byte comparison is what proves it.
  EXPECT_EQ(Set_ReplayOption(copy, 2, 1, nullptr, 0), 4);
  Get_DevModeProperty(copy, after);
  EXPECT_EQ(std::memcmp(before, after, 494), 0);
  ReleasePrintProperties(copy);
  ReleasePrintProperties(h);
}

// Dropping colour moves the sheet to another mode: colour goes from 2 to 1 and the colour key and
// model reference are cleared, while the resolution stays at 360.
TEST_F(PropsTest, DroppingColourSelectsMonochromeMode) {
  DevMode d = SampleDevMode(s);
  ASSERT_EQ(d.color(), 2);
  HGLOBAL h = Create(d);
  EXPECT_EQ(Set_ReplayOption(h, 2, 1, nullptr, 0), 4);
  std::uint8_t out[494];
  Get_DevModeProperty(h, out);
  DevMode after({out, 494});
  EXPECT_EQ(after.color(), 1);
  EXPECT_EQ(after.i16(dm::ColourKey), 0);
  EXPECT_EQ(after.xres(), 360);
  EXPECT_EQ(after.u32(dm::ModelReference), 0u);
  ReleasePrintProperties(h);
}

TEST_F(PropsTest, WatermarkSetRewritesItsEntry) {
  // Two entries, with indexes 0 and 1, so that a write to the second can be told from a write to
  // the first.
  s.files[kWat] = propfix::WatFile({{0, 0, 1, 30}, {1, 0, 1, 40}});
  s.files["C:\\PIC.BMP"] = propfix::Bitmap(200, 100);
  HGLOBAL h = Create(SampleDevMode(s));
  // A record is a DWORD that says whether the watermark is shown, followed by the entry of 810
  // bytes, hence the offsets from record + 4. The entry's first WORD is the index of the entry to
  // rewrite.
  std::uint8_t record[814] = {};
  platform::store_le32(record, 1);
  platform::store_le16(record + 4, 1);
  platform::store_le16(record + 4 + wm::Size, 20);
  std::strcpy(reinterpret_cast<char*>(record + 4 + wm::PicturePath), "C:\\PIC.BMP");
  // Setting uses id 4 for the watermark, while reading uses 14 for its presence and 15 for the
  // record.
  EXPECT_EQ(Set_ReplayOption(h, 4, 1, record, 814), 814);
  auto wat = ParseWatermarkFile(s.files[kWat]);
  ASSERT_TRUE(wat);
  EXPECT_EQ(platform::load_le16(&wat->entries[1][wm::Size]), 20);
  std::uint8_t out[814];
  EXPECT_EQ(Get_ReplayOption(h, 15, 1, out, 814), 814);
  EXPECT_EQ(platform::load_le32(out), 1u);
  // An entry whose offset 92 holds 9 (a watermark the user dropped from the page):
  // the record's first DWORD alone decides whether options 14 and 15 show it,
  // and the data file keeps the 9.
  platform::store_le16(record + 4 + wm::On, 9);
  for (std::uint32_t shown : {1u, 0u}) {
    platform::store_le32(record, shown);
    EXPECT_EQ(Set_ReplayOption(h, 4, 1, record, 814), 814) << shown;
    // Neither expected answer is 99, so a call that leaves the value alone is caught.
    std::uint32_t present = 99;
    EXPECT_EQ(Get_ReplayOption(h, 14, 1, &present, 4), 4);
    EXPECT_EQ(present, shown);
    EXPECT_EQ(Get_ReplayOption(h, 15, 1, out, 814), 814);
    EXPECT_EQ(platform::load_le32(out), shown);
    auto kept = ParseWatermarkFile(s.files[kWat]);
    ASSERT_TRUE(kept);
    EXPECT_EQ(platform::load_le16(&kept->entries[1][wm::On]), 9) << shown;
  }
  platform::store_le16(record + 4 + wm::On, 1);
  platform::store_le32(record, 1);
  // An entry index outside the table changes nothing.
  platform::store_le16(record + 4, 9);
  const auto before = s.files[kWat];
  EXPECT_EQ(Set_ReplayOption(h, 4, 1, record, 814), 814);
  EXPECT_EQ(s.files[kWat], before);
  ReleasePrintProperties(h);
}

// The status text is a row of fields that each end in a semicolon. In CW the leading byte 00 is
// not part of the result, so 00A1B2C3 yields three values. In IQ, FF is 255 and is capped at 100,
// hexadecimal 64 is 100, and NA becomes 0xFF.
TEST(ConfigQuery, ReplyParsing) {
  auto f = ParseStatusPayload("ST:00;ER:00;AI:CW:00A1B2C3,MI:05;\f");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->cw, (std::vector<std::uint8_t>{0xA1, 0xB2, 0xC3}));
  EXPECT_EQ(f->mi, 5);
  auto iq = ParseStatusPayload("ST:00;ER:00;IQ:FF64NA;");
  ASSERT_TRUE(iq);
  EXPECT_EQ(iq->iq, (std::vector<std::uint8_t>{100, 100, 0xFF}));
  EXPECT_FALSE(ParseStatusPayload("ST:00;"));        // ST 0 without ER
  EXPECT_FALSE(ParseStatusPayload("ER:00;"));        // no ST
  EXPECT_FALSE(ParseStatusPayload("ST:01;ER:00;"));  // ST 1 without TP
  EXPECT_FALSE(ParseStatusPayload("ST:00X"));
  // The payload starts after the header's line end, so a reply without one has none.
  EXPECT_FALSE(ReplyPayload("@BDC ST no line end"));
}

TEST(ConfigQuery, WritesRecordOnlyWhenReplyParsed) {
  FakeServices s;
  // The old record is 48 bytes, shorter than the 56 written, so the update must lengthen it and
  // still carry over the DWORD at 44.
  s.driver_data[kConfigValueName] = std::vector<std::uint8_t>(48, 0);
  s.driver_data[kConfigValueName][44] = 1;  // the option updater's Option survives
  ASSERT_TRUE(RefreshPrinterConfiguration(s, "Demo"));
  const auto& r = s.driver_data[kConfigValueName];
  ASSERT_EQ(r.size(), 56u);
  // DWORD 1 is the number of CW values and the values follow from DWORD 2, with unused places at
  // 0. DWORD 11 is the one at byte 44 that was kept, and the last DWORD is the MI value 5.
  const std::uint32_t expected[14] = {1, 3, 0xA1, 0xB2, 0xC3, 0, 0, 0, 0, 0, 0, 1, 1, 5};
  for (int i = 0; i < 14; ++i) EXPECT_EQ(platform::load_le32(&r[4 * i]), expected[i]) << i;

  FakeServices wrong_channel;
  wrong_channel.channel_type = 0x10000004;
  EXPECT_FALSE(RefreshPrinterConfiguration(wrong_channel, "Demo"));
  // A refused query must leave no record behind, not even an empty one.
  EXPECT_TRUE(wrong_channel.driver_data.empty());
  FakeServices no_pagepipe;
  no_pagepipe.pagepipe = false;
  EXPECT_FALSE(RefreshPrinterConfiguration(no_pagepipe, "Demo"));
  FakeServices many;
  // After the leading 00 there are eight values, but the record takes six at most, so the count is
  // stored as 6.
  many.reply = "@BDC ST\r\nST:00;ER:00;AI:CW:000102030405060708;\f";
  ASSERT_TRUE(RefreshPrinterConfiguration(many, "Demo"));
  EXPECT_EQ(platform::load_le32(&many.driver_data[kConfigValueName][4]), 6u);
}

TEST_F(PropsTest, InfoStructures) {
  auto m = propfix::SampleModel();
  m.flags2 = 0x104;  // colour-set command, four colours
  InstallModel(s, m);
  HGLOBAL h = Create(SampleDevMode(s));
  auto* page = static_cast<std::uint8_t*>(CreateStruct(h, 0));
  ASSERT_TRUE(page);
  EXPECT_EQ(GetStruct(h, 0, page), 1);
  std::uint8_t* block = nullptr;
  // Byte 46 is not aligned for a pointer, so the pointer is copied out instead of being read in
  // place.
  std::memcpy(&block, page + 46, sizeof block);
  ASSERT_TRUE(block);
  // The block holds one 0x32 for each of the four colours.
  const std::uint8_t expected[] = {'C', 'W', ':', 2, 0x32, 0x32, 0x32, 0x32, 0xFE, 0xFF, 0};
  EXPECT_EQ(std::memcmp(block, expected, sizeof expected), 0);
  EXPECT_EQ(DestroyStruct(h, 0, page), 1);

  auto* job = static_cast<std::uint8_t*>(CreateStruct(h, 1));
  // Kind 2 does not exist: filling it fails with 0, yet destroying it with a null pointer counts
  // as done.
  EXPECT_EQ(GetStruct(h, 2, job), 0);
  EXPECT_EQ(GetStruct(h, 1, job), 1);
  EXPECT_EQ(platform::load_le16(job + 90), 0xFFFF);
  EXPECT_EQ(platform::load_le32(job + 10), 360u);
  EXPECT_EQ(DestroyStruct(h, 1, job), 1);
  EXPECT_EQ(DestroyStruct(h, 2, nullptr), 1);
  ReleasePrintProperties(h);
}

TEST_F(PropsTest, PaperStringsAndPaths) {
  s.strings = {{9, "A4 210 x 297 mm"}, {1501, "Sheet Feeder"}, {1502, "Roll Paper"}, {1100, "Plain Paper"}};
  HGLOBAL h = Create(SampleDevMode(s));
  char out[260];
  // For text the result is the length without the closing zero: 15 for the full name and 2 for the
  // short one.
  EXPECT_EQ(Get_PaperString(h, 0, out, 260), 15);
  EXPECT_STREQ(out, "A4 210 x 297 mm");
  EXPECT_EQ(Get_PaperString(h, 4, out, 260), 2);
  EXPECT_STREQ(out, "A4");
  // Id 2 lists the sources and returns their number, not a length. Entries are 24 bytes apart, so
  // the second name starts at out + 24.
  EXPECT_EQ(Get_PaperString(h, 2, nullptr, 0), 2);
  EXPECT_EQ(Get_PaperString(h, 2, out, 260), 2);
  EXPECT_STREQ(out + 24, "Roll Paper");
  EXPECT_EQ(Get_PaperString(h, 3, out, 260), 11);
  EXPECT_EQ(Get_ReplayOption(h, 18, 1, out, 260), 260);
  EXPECT_STREQ(out, "C:\\WINDOWS\\USER.wat");
  EXPECT_EQ(Get_ReplayOption(h, 21, 1, out, 260), 260);
  EXPECT_STREQ(out, "C:\\WINDOWS\\SYSTEM\\PAPERS.dll");
  // The path would need 301 bytes with its closing zero and the buffer has 260. The call fails
  // instead of cutting the path short.
  s.catalogue[25] = std::string(300, 'x');
  EXPECT_EQ(Get_ReplayOption(h, 20, 1, out, 260), -1);
  std::uint32_t estimate = 0;
  EXPECT_EQ(Get_ReplayOption(h, 19, 1, &estimate, 4), 4);
  EXPECT_EQ(estimate, 0u);  // the model names no bits per dot
  ReleasePrintProperties(h);
}

TEST(SpoolEstimate, SaturatesInsteadOfWrapping) {
  DevMode d;
  // Width times height times bits per dot gives bits, and the shift by 13 divides by 8 and by 1024
  // for kilobytes: 23040000 >> 13 = 2812.
  EXPECT_EQ(SpoolEstimate(2880, 4000, d, 2), (2880ull * 4000 * 2) >> 13);
  // 2000000000 squared still fits in 64 bits, but times 15 it is 6e19, beyond 2^64, so a plain
  // product would wrap to a small number.
  EXPECT_EQ(SpoolEstimate(2000000000, 2000000000, d, 15), 0xFFFFFFFFu);
  // A negative size counts as nothing to print, instead of turning into a huge unsigned value.
  EXPECT_EQ(SpoolEstimate(-5, 100, d, 2), 0u);
}

// The driver's context block: the device mode 160 bytes in, the driver name at 128.
class DriverItemsTest : public PropsTest {
 protected:
  // Replaces the base SetUp rather than adding to it, because the model needs a third source.
  // Tests also call it by hand to start again from a fresh context.
  void SetUp() override {
    auto m = propfix::SampleModel();
    // Two hex digits of the flags carry the rules: in 0x400 the 4 forces centring off, and in 0x30
    // the 3 forces the switch on.
    m.sources.push_back({9, 0x8000 | 0x400 | 0x30, 3300, 9999, 890, 1270, 2880, 3});  // needs an option; forced
    m.papers[0].source_mask = m.papers[1].source_mask = m.papers[2].source_mask = 0x55;
    InstallModel(s, m);
    context.assign(160 + 494, 0);
    // The functions find the device mode through this offset, so it must agree with the 160 used
    // by Current and Store.
    platform::store_le16(context.data() + 122, 160);
    std::strcpy(reinterpret_cast<char*>(context.data() + 128), "Demo Model");
    Store(SampleDevMode(s));
  }
  // Returns a copy; changes to it reach the context only through Store.
  DevMode Current() const { return DevMode({context.data() + 160, 494}); }
  void Store(const DevMode& d) { std::memcpy(context.data() + 160, d.data(), 494); }
  // Changes the index alone and leaves the DefaultSource field as it is, which is enough for the
  // source rules tested here.
  void UseSource(int index) {
    DevMode d = Current();
    d.set16(dm::SourceIndex, index);
    Store(d);
  }
  std::vector<std::uint8_t> context;
};

TEST_F(DriverItemsTest, LevelsValuesAndRecords) {
  // Pairs of item and level; -1 marks an item that is not supported.
  const int levels[][2] = {{10, 2}, {20, 1}, {30, 2}, {80, 3}, {200, 3}, {202, -1}, {206, 3}, {210, 2}, {999, -1}};
  for (auto [item, level] : levels) EXPECT_EQ(QNDD_GetCmdLevel(nullptr, item), level) << item;

  struct Case {
    const char* what;
    int item;
    LONG_PTR value;
    int result;
    std::size_t offset;
    int stored;
  } cases[] = {
      {"copies 0 refused", 10, 0, -2, dm::Copies, 1},
      {"copies 10000 refused", 10, 10000, -2, dm::Copies, 1},
      {"copies 12", 10, 12, 0, dm::Copies, 12},
      {"orientation 3 refused", 20, 3, -2, dm::Orientation, 1},
      {"landscape", 20, 2, 0, dm::Orientation, 2},
      {"source that needs a missing option", 40, 9, -2, dm::DefaultSource, 7},
      {"roll source", 40, 512, 0, dm::SourceIndex, 1},
      {"unknown item", 202, 1, -1, dm::Copies, 1},
  };
  for (const auto& c : cases) {
    // Each row needs the untouched sheet. Without this the 12 copies set by one row would still be
    // there when the last row expects 1.
    SetUp();
    // Two kinds of failure are kept apart: -1 for an unknown item and -2 for a known item with a
    // value that is not allowed. In both cases the stored field keeps its old value.
    EXPECT_EQ(QNDD_SetData(context.data(), c.item, c.value), c.result) << c.what;
    EXPECT_EQ(Current().i16(c.offset), c.stored) << c.what;
  }
}

TEST_F(DriverItemsTest, SourceRulesForCentringAndSwitch) {
  UseSource(2);  // centring forced off (4), switch forced on (3)
  DevMode d = Current();
  // Centring is switched on directly in the device mode, past the rule, so that the accepted 0
  // further down has something to clear.
  d.set16(dm::Centring, 1);
  Store(d);
  EXPECT_EQ(QNDD_SetData(context.data(), 80, 1), -2);
  EXPECT_EQ(QNDD_SetData(context.data(), 80, 0), 0);
  EXPECT_FALSE(Current().bit16(dm::Centring, 0));
  // A forced switch keeps its value and refuses the other one.
  EXPECT_EQ(QNDD_SetData(context.data(), 210, 0), -2);
  EXPECT_EQ(Current().i16(dm::SourceSwitch), 1);
  EXPECT_EQ(QNDD_SetData(context.data(), 210, 1), 0);
  std::uint8_t word[2];
  EXPECT_EQ(QNDD_GetRange(context.data(), 80, word), 0);
  EXPECT_EQ(platform::load_le16(word), 0);
  // Cutting on a source without the continuous-paper flag reads 0 and writes nothing.
  UseSource(0);
  // Three DWORDs: 1, the record's length of 12, and the value. A first DWORD other than 1 is
  // refused with -2, as the bad record below shows.
  std::uint8_t record[12] = {1, 0, 0, 0, 12, 0, 0, 0, 1, 0, 0, 0};
  const auto before = Current().u16(dm::SourceBits);
  // The call reports success although nothing is stored, so the result cannot be used to tell
  // whether cutting was switched on.
  EXPECT_EQ(QNDD_SetData(context.data(), 205, reinterpret_cast<LONG_PTR>(record)), 0);
  EXPECT_EQ(Current().u16(dm::SourceBits), before);
  EXPECT_EQ(QNDD_GetData(context.data(), 205, record), 0);
  EXPECT_EQ(platform::load_le32(record + 8), 0u);
  std::uint8_t bad[12] = {2, 0, 0, 0, 12};
  EXPECT_EQ(QNDD_GetData(context.data(), 204, bad), -2);
  EXPECT_EQ(QNDD_SetData(context.data(), 205, reinterpret_cast<LONG_PTR>(bad)), -2);
}

TEST_F(DriverItemsTest, ASwitchForcedOffStaysOff) {
  auto m = propfix::SampleModel();
  m.sources.push_back({9, 0x8000 | 0x400 | 0x40, 3300, 9999, 890, 1270, 2880, 3});  // switch forced off (4)
  m.papers[0].source_mask = m.papers[1].source_mask = m.papers[2].source_mask = 0x55;
  // The context from SetUp stays in place; only the model files behind it change.
  InstallModel(s, m);
  UseSource(2);
  EXPECT_EQ(QNDD_SetData(context.data(), 210, 1), -2);
  EXPECT_EQ(Current().i16(dm::SourceSwitch), 0);  // refused, and off it stays
  // Filled with a value other than 0, so that the zero read back must have been written by the
  // call.
  std::uint8_t word[2] = {0xAB, 0xAB};
  EXPECT_EQ(QNDD_GetData(context.data(), 210, word), 0);
  EXPECT_EQ(platform::load_le16(word), 0);
  EXPECT_EQ(QNDD_GetRange(context.data(), 210, word), 0);
  EXPECT_EQ(platform::load_le16(word), 0);  // fixed off
  EXPECT_EQ(QNDD_SetData(context.data(), 210, 0), 0);
  EXPECT_EQ(Current().i16(dm::SourceSwitch), 0);
}

TEST_F(DriverItemsTest, PapersAndUserSizes) {
  const struct {
    // Sizes are in 0.1 mm. 500 is too narrow, and 3400 is more than the 3300 that the item's range
    // reports as its first WORD.
    int width, length, result;
  } cases[] = {{500, 2970, -2}, {2100, 2970, 0}, {3400, 2970, -2}};
  for (const auto& c : cases) {
    SetUp();
    std::uint8_t record[6];
    platform::store_le16(record, c.width);
    platform::store_le16(record + 2, c.length);
    platform::store_le16(record + 4, 256);
    EXPECT_EQ(QNDD_SetData(context.data(), 30, reinterpret_cast<LONG_PTR>(record)), c.result) << c.width;
    if (c.result == 0) {
      EXPECT_EQ(Current().i16(dm::PaperWidth), c.width);
      // An accepted size is stored twice, as the current paper and as the user's own size.
      EXPECT_EQ(Current().i16(dm::UserWidth), c.width);
      EXPECT_EQ(Current().i16(dm::UserLength), c.length);
      EXPECT_EQ(Current().paperSize(), 256);
    }
  }
  SetUp();
  WORD ids[8] = {};
  std::uint8_t range[10 + sizeof(WORD*)] = {};
  WORD* list = ids;
  // The caller supplies the array for the paper ids and passes its address at byte 10. It is
  // copied in because that position is not aligned for a pointer. The count comes back at byte 8,
  // and ids has room for more than the three papers.
  std::memcpy(range + 10, &list, sizeof list);
  EXPECT_EQ(QNDD_GetRange(context.data(), 30, range), 0);
  EXPECT_EQ(platform::load_le16(range + 8), 3);
  EXPECT_EQ(ids[2], 256);
  EXPECT_EQ(platform::load_le16(range), 3300);
  std::uint8_t paper[14];
  EXPECT_EQ(QNDD_GetData(context.data(), 30, paper), 0);
  EXPECT_EQ(platform::load_le16(paper), 2100);   // A4 width in 0.1 mm
  // 42 dots at 360 dpi are 42 * 254 / 360 = 29.6 in units of 0.1 mm, rounded to 30.
  EXPECT_EQ(platform::load_le16(paper + 8), 30);  // left margin 42/360 inch
  std::uint8_t info[34];
  // The 34 bytes start with a WORD, and the name follows at byte 2.
  EXPECT_EQ(QNDD_GetDrivInfo(context.data(), info), 34);
  EXPECT_STREQ(reinterpret_cast<char*>(info + 2), "Demo Model");
  std::uint8_t original[494];
  EXPECT_EQ(QNDD_GetOrgDevMode(context.data(), original), 1);
  EXPECT_EQ(DevMode({original, 494}).paperSize(), 9);
}

}  // namespace
}  // namespace propkit

#include "props_dump.h"

namespace propkit {
namespace {

// PropsTest is visible here because an unnamed namespace reopened in the same source file is the
// same namespace.
TEST_F(PropsTest, DumpOfTheSampleSheetIsGolden) {
  HGLOBAL h = Create(SampleDevMode(s));
  const std::string dump = propfix::DumpPrintProperties(h);
  // Released before the comparison, so the handle is freed on the failing path as well.
  ReleasePrintProperties(h);
  // PROPKIT_TEST_DATA must be a string literal defined by the build, since it is joined to the
  // file name at compile time.
  const char* golden_path = PROPKIT_TEST_DATA "/sample_sheet.dump";
  std::ifstream in(golden_path);
  std::stringstream golden;
  golden << in.rdbuf();
  // A golden file that cannot be opened reads as empty text, so the test then fails and writes the
  // dump rather than passing unnoticed.
  if (golden.str() != dump) {
    // The golden file itself is never overwritten. An intended change is accepted by replacing it
    // with the .actual file after reading the difference.
    std::ofstream(std::string(golden_path) + ".actual") << dump;
    ADD_FAILURE() << "dump differs from " << golden_path << "; actual written beside it:\n" << dump;
  }
}

}  // namespace
}  // namespace propkit
