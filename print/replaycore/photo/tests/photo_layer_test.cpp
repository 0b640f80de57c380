// Sheet set-up of the photo layer over a fake element store: enhancement
// off leaves the store alone, photographs are collected from headers only,
// an unchanged set-up keeps everything and any change rebuilds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "group_context.h"
#include "photo_layer.h"
#include "photo_test_support.h"
#include "platform/testing/installed_modules.h"
#include "status/replay_exception.h"
#include "tile_source.h"

namespace replaycore::photo {
namespace {

// A page of bitmap records held in memory, counting what the layer asks.
class FakeStore : public PhotoElementStore {
 public:
  // One drawing record with a payload for each bitmap kind; `kind` selects the one Get returns.
  // The payload's info pointer refers to `header` in the same record, so a record must stay at its
  // address and a test may still change the header after adding it.
  struct Record {
    WORD record_class;
    int kind;
    BITMAPINFOHEADER header{};
    DibToDevicePayload dib{};
    StretchDibPayload stretch{};
    BitmapBlitPayload blit{};
    bool throws = false;
    std::vector<BYTE> bits;  // handed out in read mode 0 only
    int recorded_bits = 24;  // 16 and 32 read as 24 with conversion on, as the store does
  };

  // Gives the last record 24-bit bottom-up pixels from `rule`, or `short_by`
  // bytes fewer.
  void FillPixels(const testing::PixelRule& rule, std::size_t short_by = 0) {
    // Works on the record added last, so it has to follow its Add call, and after any change to
    // the height's sign, which decides the row order.
    Record& record = *records_.back();
    const LONG width = record.header.biWidth;
    const LONG height = record.header.biHeight < 0 ? -record.header.biHeight : record.header.biHeight;
    // Rows are padded to a multiple of four bytes: 150 pixels take 450 bytes and a stride of 452.
    const std::size_t stride = (3 * static_cast<std::size_t>(width) + 3) & ~std::size_t{3};
    record.bits.assign(stride * height, 0);
    for (LONG row = 0; row < height; ++row) {
      // `y` is the image row counted from the top. With a positive height the first row in memory
      // is the bottom one, so row 0 of 50 holds y = 49.
      const LONG y = record.header.biHeight < 0 ? row : height - 1 - row;
      for (LONG x = 0; x < width; ++x) {
        const testing::Rgb rgb = rule(x, y);
        BYTE* p = &record.bits[row * stride + 3 * x];
        p[0] = rgb.b, p[1] = rgb.g, p[2] = rgb.r;
      }
    }
    // Bytes are cut from the end, so a shortfall of 1 spoils just the last row in memory.
    record.bits.resize(record.bits.size() - short_by);
  }

  // A 1:1 band of w x h at (x, y) with the given bit count.
  void AddBand(int bits, LONG x, LONG y, LONG w, LONG h) {
    auto record = std::make_unique<Record>();
    record->record_class = 3;
    record->kind = kKindDibToDevice;
    record->header = Header(bits, w, h);
    record->recorded_bits = bits;
    record->dib.x = x, record->dib.y = y, record->dib.scanCount = h;
    record->dib.clip = RECT{x, y, x + w, y + h};
    record->dib.info = reinterpret_cast<const BITMAPINFO*>(&record->header);
    record->dib.infoSize = sizeof(BITMAPINFOHEADER);
    records_.push_back(std::move(record));
  }
  void AddStretch(int bits, LONG x, LONG y, LONG dw, LONG dh, LONG sw, LONG sh, DWORD rop = bandrast::SRCCOPY) {
    auto record = std::make_unique<Record>();
    record->record_class = 4;
    record->kind = kKindStretchDib;
    record->header = Header(bits, sw, sh);
    record->recorded_bits = bits;
    StretchDibPayload& p = record->stretch;
    // The source origin stays at 0,0 and the source size is the full bitmap, so the whole image is
    // stretched.
    p.dstX = x, p.dstY = y, p.dstWidth = dw, p.dstHeight = dh, p.srcWidth = sw, p.srcHeight = sh, p.rop = rop;
    p.info = reinterpret_cast<const BITMAPINFO*>(&record->header);
    p.infoSize = sizeof(BITMAPINFOHEADER);
    // Wide enough not to cut any stretch used in these tests.
    p.clip = RECT{0, 0, 10000, 10000};
    records_.push_back(std::move(record));
  }
  // A record of another class (text, figures), never locked by the layer.
  void AddOther(WORD record_class) {
    auto record = std::make_unique<Record>();
    record->record_class = record_class;
    record->kind = kKindText;
    records_.push_back(std::move(record));
  }
  // A bitmap copy: class 4 like the stretches, but a kind-0 payload.
  void AddBitmapCopy() {
    auto record = std::make_unique<Record>();
    record->record_class = 4;
    record->kind = kKindBitmapBlit;
    record->blit.rop = bandrast::SRCCOPY;
    record->blit.bitmap.bmWidth = 100;
    record->blit.bitmap.bmHeight = 100;
    records_.push_back(std::move(record));
  }
  Record& back() { return *records_.back(); }

  DWORD Count() override { return static_cast<DWORD>(records_.size()); }
  WORD Kind(DWORD index) override {
    ++kind_calls;
    // Returns the class, which is not the payload kind: a bitmap copy shares class 4 with the
    // stretches and differs only once Get reports its kind.
    return records_.at(index)->record_class;
  }
  void SetReadMode(int mode) override { read_mode = mode; }
  LONG Lock(DWORD index) override {
    ++lock_calls;
    // Locks nest per element, and the new depth is returned. The high-water mark counts distinct
    // elements, not depth: element 0 locked twice and element 1 once make 2.
    const LONG count = ++locks[index];
    int elements_locked = 0;
    for (const auto& [locked_index, locked_count] : locks) elements_locked += locked_count > 0 ? 1 : 0;
    most_elements_locked = std::max(most_elements_locked, elements_locked);
    return count;
  }
  void Unlock(DWORD index) override {
    // The hook runs while the element still counts as locked, the last moment at which its pixels
    // are sure to be there.
    if (on_unlock) on_unlock(index);
    // An unlock without a lock is ignored, so the count can't become negative and hide a lock held
    // elsewhere.
    if (locks[index] > 0) --locks[index];
  }
  const void* Get(DWORD index, int& kind) override {
    Record& record = *records_.at(index);
    // A payload may be read only under a lock; a layer that forgets one gets an exception instead
    // of a pointer.
    if (locks[index] <= 0) throw ReplayException::InvalidArg();
    if (record.throws) throw ReplayException::FileReadError();
    kind = record.kind;
    // Conversion applies when pixels are read, so a pass over headers in another read mode still
    // sees the recorded 16 or 32 bits.
    const bool converted = read_mode == 0 && convert && (record.recorded_bits == 16 || record.recorded_bits == 32);
    // Written on each Get into the shared header, so a payload obtained earlier shows the depth of
    // the latest read.
    record.header.biBitCount = static_cast<WORD>(converted ? 24 : record.recorded_bits);
    // A record without pixels, or one read in another mode, is returned with a null pointer and
    // size 0; the call itself does not fail.
    const void* bits = read_mode == 0 && !record.bits.empty() ? record.bits.data() : nullptr;
    const std::size_t bits_size = bits ? record.bits.size() : 0;
    record.dib.bits = record.stretch.bits = bits;
    record.dib.bitsSize = record.stretch.bitsSize = bits_size;
    switch (record.kind) {
      case kKindDibToDevice: return &record.dib;
      case kKindStretchDib: return &record.stretch;
      case kKindBitmapBlit: return &record.blit;
      // Text records have no payload to offer.
      default: return nullptr;
    }
  }
  void SetConvertTo24(bool on) override { convert = on; }

  // Sums the nested locks over all elements, so 0 means that each lock taken was matched by an
  // unlock.
  int HeldLocks() const {
    int held = 0;
    for (const auto& [index, count] : locks) held += count;
    return held;
  }

  int kind_calls = 0;
  int lock_calls = 0;
  int most_elements_locked = 0;
  int read_mode = 0;
  bool convert = false;
  std::map<DWORD, LONG> locks;
  std::function<void(DWORD)> on_unlock;  // called before an unlock takes effect

 private:
  static BITMAPINFOHEADER Header(int bits, LONG w, LONG h) {
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = w;
    header.biHeight = h;
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(bits);
    return header;
  }
  // Held by pointer because the payloads point into their own record; growing the vector then
  // moves the pointers and not the records.
  std::vector<std::unique_ptr<Record>> records_;
};

// Job options as plain fields a test can set before a sheet. `fail` makes the enable flag and the
// photo parameters throw; the geometry and the library name are still answered.
class FakeOptions : public PhotoOptions {
 public:
  DWORD PexEnable() override {
    if (fail) throw ReplayException::DocPropError();
    return enable;
  }
  void PexParams24(void* buffer) override {
    if (fail) throw ReplayException::DocPropError();
    // Six 32-bit values fill the 24 bytes of the caller's buffer.
    std::memcpy(buffer, option13, sizeof(option13));
  }
  void Geometry32(void* buffer) override {
    // Eight 32-bit values fill the 32 bytes: the two resolutions first, then zeros.
    std::int32_t geometry[8] = {dpi, dpi, 0, 0, 0, 0, 0, 0};
    std::memcpy(buffer, geometry, sizeof(geometry));
  }
  const char* DataLibraryName() override { return library; }
  std::int32_t dpi = 720;
  const char* library = "PEXDATA";
  DWORD enable = 1;
  // Index 2 is the effect and index 3 its level, the two entries the tests change.
  std::int32_t option13[6] = {1, 0, 2, 5, 1, 7};
  bool fail = false;
};

using Setup = PhotoLayer::Setup;

// The photo data library is loaded from the system folder of a machine root
// of the test's own.
class PhotoLayerTest : public ::testing::Test {
 protected:
  // The machine root is a member and so exists before the constructor body runs; the modules are
  // installed into it.
  PhotoLayerTest() { platform::testing::InstallBuiltModules(); }
  platform::testing::ScopedMachineRoot root_;
};

// A scene 200 x 150 pixels in size. Tests that cut it into bands add the band's top to y, so the
// bands continue one picture.
testing::Rgb Photo(std::int32_t x, std::int32_t y) { return testing::Scenery(x, y, 200, 150); }
// Uniform grey, a picture the engine declines to correct.
testing::Rgb Flat(std::int32_t, std::int32_t) { return {128, 128, 128}; }

// With the option off the layer must not even count or lock records. The second half checks that
// turning it off later drops the tiles, groups and parameters of the sheet before.
TEST_F(PhotoLayerTest, EnhancementOffLeavesTheStoreAlone) {
  FakeStore store;
  store.AddBand(32, 0, 0, 100, 40);
  PhotoLayer layer(store);
  FakeOptions options;
  options.enable = 0;
  EXPECT_EQ(layer.SetupSheet(options, 0), Setup::kOff);
  EXPECT_FALSE(store.convert);
  EXPECT_EQ(store.kind_calls, 0);
  EXPECT_EQ(store.lock_calls, 0);
  EXPECT_EQ(store.read_mode, 0);

  // Switched off after a sheet with photographs: everything is forgotten.
  options.enable = 1;
  EXPECT_EQ(layer.SetupSheet(options, 0), Setup::kPhotos);
  EXPECT_TRUE(store.convert);
  options.enable = 0;
  EXPECT_EQ(layer.SetupSheet(options, 0), Setup::kOff);
  EXPECT_FALSE(store.convert);
  EXPECT_TRUE(layer.tiles().tiles().empty());
  EXPECT_TRUE(layer.tiles().groups().empty());
  // A size of 0 marks that no parameters are kept, so the next set-up can't be taken for an
  // unchanged one.
  EXPECT_EQ(layer.params().size, 0);
}

// Each record fails a different condition: another class, a depth of 8, 4 or 1 bits, a raster
// operation other than SRCCOPY, or a bitmap copy that shares the stretch class but has another
// kind.
TEST_F(PhotoLayerTest, PageWithoutPhotographsNeedsNoEngine) {
  FakeStore store;
  store.AddOther(1);
  store.AddBand(8, 0, 0, 100, 40);
  store.AddBand(4, 0, 40, 100, 40);
  store.AddBand(1, 0, 80, 100, 40);
  store.AddStretch(24, 0, 200, 100, 100, 50, 50, 0x8800C6);  // not a plain copy
  store.AddBitmapCopy();
  PhotoLayer layer(store);
  FakeOptions options;
  EXPECT_EQ(layer.SetupSheet(options, 0), Setup::kNoPhotos);
  EXPECT_TRUE(layer.tiles().tiles().empty());
  EXPECT_EQ(store.HeldLocks(), 0);
  // Parameters are kept: the same sheet again does nothing.
  const int kinds = store.kind_calls;
  // An empty result is remembered too, which spares a page without photographs a second scan.
  EXPECT_EQ(layer.SetupSheet(options, 0), Setup::kUnchanged);
  EXPECT_EQ(store.kind_calls, kinds);
}

TEST_F(PhotoLayerTest, CollectsPhotographsFromHeadersAndGroupsThem) {
  FakeStore store;
  // Takes index 0, so that tile numbers and element numbers differ by one and a mix-up of the two
  // would show.
  store.AddOther(5);
  store.AddBand(24, 0, 0, 100, 40);
  store.FillPixels(Photo);
  store.AddBand(24, 0, 40, 100, 40);
  store.FillPixels(Photo);
  store.AddBand(24, 0, 80, 80, 40);  // narrower: the three form a mosaic
  store.FillPixels(Photo);
  store.AddStretch(24, 500, 0, 200, 100, 100, 50);
  store.back().recorded_bits = 32;  // 24-bit pixels once the store converts them
  store.FillPixels(Photo);
  PhotoLayer layer(store);
  FakeOptions options;
  EXPECT_EQ(layer.SetupSheet(options, 3), Setup::kPhotos);
  EXPECT_TRUE(store.convert);
  EXPECT_EQ(store.read_mode, 0);
  EXPECT_EQ(store.lock_calls, 8);  // the four bitmap records twice, not the others
  EXPECT_EQ(store.HeldLocks(), 0);
  // The flag was passed as 3 and is kept as 1.
  EXPECT_EQ(layer.preview(), 1);

  const PexParams& params = layer.params();
  EXPECT_EQ(params.size, 52);
  EXPECT_EQ(params.version, 1);
  EXPECT_EQ(params.effect_selector, 2);
  EXPECT_EQ(params.effect_level, 5);
  EXPECT_EQ(params.noise_flag, 1);
  EXPECT_EQ(params.colour_type, 7);
  EXPECT_EQ(params.pass_through[0] | params.pass_through[1] | params.reserved, 0);

  const auto& tiles = layer.tiles().tiles();
  ASSERT_EQ(tiles.size(), 4u);
  // Tile 0 is element 1, and element 0 has no tile, which FindTile reports as -1.
  EXPECT_EQ(tiles[0].element, 1);
  EXPECT_EQ(tiles[3].element, 4);
  EXPECT_EQ(layer.tiles().FindTile(0), -1);
  const auto& groups = layer.tiles().groups();
  ASSERT_EQ(groups.size(), 2u);
  // Groups are told apart by recorded depth, so the test does not depend on their order. The three
  // 24-bit bands don't share one width and can't be joined, and such a mosaic has its effect and
  // noise reduction turned off. The stretch, recorded with 32 bits, keeps both.
  for (const PexGroup& group : groups) {
    if (group.format == 24) {
      EXPECT_EQ(group.joined, 0);
      EXPECT_EQ(group.params.effect_selector, -1);
      EXPECT_EQ(group.params.noise_flag, 0);
      EXPECT_EQ(group.count, 3);
    } else {
      EXPECT_EQ(group.joined, 1);
      EXPECT_EQ(group.params.effect_selector, 2);
      EXPECT_EQ(group.params.noise_flag, 1);
    }
  }
}

TEST_F(PhotoLayerTest, UnchangedSetUpKeepsEverythingAndAnyChangeRebuilds) {
  FakeStore store;
  store.AddBand(24, 0, 0, 100, 40);
  PhotoLayer layer(store);
  FakeOptions options;
  ASSERT_EQ(layer.SetupSheet(options, 0), Setup::kPhotos);
  // The number of Kind calls shows whether the store was scanned: it stands still for a kept
  // set-up and grows for a rebuilt one.
  int kinds = store.kind_calls;

  EXPECT_EQ(layer.SetupSheet(options, 0), Setup::kUnchanged);
  EXPECT_EQ(store.kind_calls, kinds);

  // Printing, then preview: analysed again.
  EXPECT_EQ(layer.SetupSheet(options, 1), Setup::kPhotos);
  EXPECT_GT(store.kind_calls, kinds);
  kinds = store.kind_calls;
  // Any nonzero preview flag is the same preview.
  EXPECT_EQ(layer.SetupSheet(options, 9), Setup::kUnchanged);
  EXPECT_EQ(store.kind_calls, kinds);

  options.option13[3] = 10;
  EXPECT_EQ(layer.SetupSheet(options, 1), Setup::kPhotos);
  EXPECT_GT(store.kind_calls, kinds);
  EXPECT_EQ(layer.params().effect_level, 10);
  EXPECT_EQ(layer.tiles().tiles().size(), 1u);
}

// The second record throws while it is being read, after the first one was collected. The
// exception must pass out with no lock left and no tile kept, and the layer must be usable again
// once the record can be read.
TEST_F(PhotoLayerTest, FailedCollectionUnlocksAndRebuildsNextTime) {
  FakeStore store;
  store.AddBand(24, 0, 0, 100, 40);
  store.AddBand(24, 0, 40, 100, 40);
  store.back().throws = true;
  PhotoLayer layer(store);
  FakeOptions options;
  EXPECT_THROW(layer.SetupSheet(options, 0), ReplayException::FileReadError);
  EXPECT_EQ(store.HeldLocks(), 0);
  EXPECT_TRUE(layer.tiles().tiles().empty());
  // The same options again meet the same failure instead of a half-built
  // state.
  EXPECT_THROW(layer.SetupSheet(options, 0), ReplayException::FileReadError);
  store.back().throws = false;
  EXPECT_EQ(layer.SetupSheet(options, 0), Setup::kPhotos);
  EXPECT_EQ(layer.tiles().tiles().size(), 2u);
}

TEST_F(PhotoLayerTest, OptionReadFailuresPassOut) {
  FakeStore store;
  store.AddBand(24, 0, 0, 100, 40);
  PhotoLayer layer(store);
  FakeOptions options;
  options.fail = true;
  try {
    layer.SetupSheet(options, 0);
    FAIL() << "no exception";
  } catch (const ReplayException::DocPropError& e) {
    EXPECT_STREQ(e.message(), "Docprop error.");
    EXPECT_EQ(e.status(), 404);
  }
  // The options are read before any record is locked, so a failure there leaves nothing to undo in
  // the store.
  EXPECT_EQ(store.lock_calls, 0);
}

// Three bands of equal width, one below the other, make a single stacked group with one engine
// context, 200 x 150 in size. The set-up of the same sheet again must not lock anything, so the
// analysis is not repeated.
TEST_F(PhotoLayerTest, PhotographIsSetUpAndAnalysedOnce) {
  FakeStore store;
  store.AddBand(24, 0, 0, 200, 50);
  store.FillPixels([](std::int32_t x, std::int32_t y) { return Photo(x, y); });
  store.AddBand(24, 0, 50, 200, 50);
  store.FillPixels([](std::int32_t x, std::int32_t y) { return Photo(x, y + 50); });
  store.AddBand(24, 0, 100, 200, 50);
  store.FillPixels([](std::int32_t x, std::int32_t y) { return Photo(x, y + 100); });
  PhotoLayer layer(store);
  FakeOptions options;
  ASSERT_EQ(layer.SetupSheet(options, 0), Setup::kPhotos);
  EXPECT_TRUE(layer.active());
  ASSERT_EQ(layer.tiles().groups().size(), 1u);
  const PexGroup& group = layer.tiles().groups()[0];
  EXPECT_NE(group.context, nullptr);
  EXPECT_EQ(group.joined, 1);
  EXPECT_EQ(group.flags, kGroupStacked);
  EXPECT_EQ(group.output_width, 200);
  EXPECT_EQ(group.output_height, 150);
  for (const PexTile& tile : layer.tiles().tiles()) EXPECT_EQ(tile.group, 0);
  EXPECT_EQ(store.HeldLocks(), 0);

  const int locks = store.lock_calls;
  EXPECT_EQ(layer.SetupSheet(options, 0), Setup::kUnchanged);
  EXPECT_EQ(store.lock_calls, locks);
  EXPECT_EQ(layer.engine(), layer.engine());

  options.enable = 0;
  EXPECT_EQ(layer.SetupSheet(options, 0), Setup::kOff);
  EXPECT_FALSE(layer.active());
}

// The photograph is still found, hence kPhotos, but its tile ends with group -1, the mark for an
// element that is drawn as recorded.
TEST_F(PhotoLayerTest, DeclinedPhotographPrintsAsRecorded) {
  FakeStore store;
  store.AddBand(24, 0, 0, 200, 150);
  store.FillPixels(Flat);
  PhotoLayer layer(store);
  FakeOptions options;
  ASSERT_EQ(layer.SetupSheet(options, 0), Setup::kPhotos);
  EXPECT_EQ(layer.tiles().tiles()[0].group, -1);
  EXPECT_EQ(store.HeldLocks(), 0);
}

TEST_F(PhotoLayerTest, MissingOrShortPixelsLeaveThePhotographAsRecorded) {
  // In the first round the second band lacks one byte, in the second it has no pixels at all; both
  // must be treated alike.
  for (std::size_t short_by : {std::size_t{1}, std::size_t{0}}) {
    FakeStore store;
    store.AddBand(24, 0, 0, 200, 50);
    store.FillPixels(Photo);
    store.AddBand(24, 0, 50, 200, 50);
    if (short_by) store.FillPixels(Photo, short_by);  // else no pixels at all
    store.AddStretch(24, 400, 0, 400, 300, 200, 150);
    store.FillPixels(Photo);
    PhotoLayer layer(store);
    FakeOptions options;
    ASSERT_EQ(layer.SetupSheet(options, 0), Setup::kPhotos) << short_by;
    const auto& tiles = layer.tiles().tiles();
    // The first band is complete but shares its group with the spoiled one, so both are left as
    // recorded. The stretch is a group of its own and is not affected.
    EXPECT_EQ(tiles[0].group, -1) << short_by;
    EXPECT_EQ(tiles[1].group, -1) << short_by;
    EXPECT_NE(tiles[2].group, -1) << short_by;
    EXPECT_EQ(store.HeldLocks(), 0);
  }
}

// Names that carry a path or a drive are refused just like a library that does not exist. The
// second attempt shows that a failed set-up is not remembered as done: it must throw again and not
// answer kUnchanged.
TEST_F(PhotoLayerTest, MissingLibraryFailsEverySheetAlike) {
  for (const char* name : {"NOSUCH", "../PEXDATA", "SYSTEM/PEXDATA", "C:PEXDATA", "SYSTEM\\PEXDATA", ""}) {
    FakeStore store;
    store.AddBand(24, 0, 0, 200, 150);
    store.FillPixels(Photo);
    PhotoLayer layer(store);
    FakeOptions options;
    options.library = name;
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        layer.SetupSheet(options, 0);
        ADD_FAILURE() << name << ": no exception";
      } catch (const ReplayException::InvalidHandle& e) {
        EXPECT_STREQ(e.message(), "Invalid handle.");
        EXPECT_EQ(e.status(), 100);
      }
      EXPECT_FALSE(layer.active());
      EXPECT_EQ(layer.params().size, 0) << name;
    }
  }
  // Longer than an ordinary path buffer; it gives the same error as an unknown name.
  std::string long_name(300, 'P');
  FakeStore store;
  store.AddBand(24, 0, 0, 200, 150);
  PhotoLayer layer(store);
  FakeOptions options;
  options.library = long_name.c_str();
  EXPECT_THROW(layer.SetupSheet(options, 0), ReplayException::InvalidHandle);
  // A missing name is a different error from a name that can't be loaded.
  options.library = nullptr;
  EXPECT_THROW(layer.SetupSheet(options, 0), ReplayException::FlnError);
}

TEST_F(PhotoLayerTest, EngineRefusalsFailEverySheetAlike) {
  struct Refusal {
    std::int32_t dpi;
    std::int32_t level;  // option 13's fourth DWORD
  };
  // A resolution outside the engine's list; an effect level out of range.
  for (const Refusal refusal : {Refusal{100, 5}, Refusal{720, 7}}) {
    FakeStore store;
    store.AddBand(24, 0, 0, 200, 150);
    store.FillPixels(Photo);
    PhotoLayer layer(store);
    FakeOptions options;
    options.dpi = refusal.dpi;
    options.option13[2] = 0;
    options.option13[3] = refusal.level;
    // The same refusal twice: after the first one no engine may be active and no parameters kept
    // that would let the second pass as unchanged.
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        layer.SetupSheet(options, 0);
        ADD_FAILURE() << refusal.dpi << " dpi: no exception";
      } catch (const ReplayException::PexError& e) {
        EXPECT_STREQ(e.message(), "Pex error.");
        EXPECT_EQ(e.status(), 404);
      }
      EXPECT_FALSE(layer.active());
      EXPECT_EQ(store.HeldLocks(), 0);
    }
  }
}

// Row `row` (counted from the top) of a copy's 24-bit bitmap.
const BYTE* CopyRow(const void* payload, int kind, LONG row) {
  // Both payload types carry an info and a bits pointer but at their own places, so `kind` must
  // match the payload.
  const BITMAPINFO* info = kind == kKindDibToDevice ? static_cast<const DibToDevicePayload*>(payload)->info
                                                    : static_cast<const StretchDibPayload*>(payload)->info;
  const void* bits = kind == kKindDibToDevice ? static_cast<const DibToDevicePayload*>(payload)->bits
                                              : static_cast<const StretchDibPayload*>(payload)->bits;
  const LONG width = info->bmiHeader.biWidth;
  const LONG height = info->bmiHeader.biHeight;
  const LONG rows = height < 0 ? -height : height;
  const std::size_t stride = (3 * static_cast<std::size_t>(width) + 3) & ~std::size_t{3};
  // With a positive height the top row is last in memory: row 0 of 50 is memory row 49.
  const LONG memory_row = height < 0 ? row : rows - 1 - row;
  return static_cast<const BYTE*>(bits) + memory_row * stride;
}

// Plays the renderer's part: lock the element, read its payload, let the layer replace it. The
// result is either the recorded payload or the layer's own copy. The lock is left in place, as a
// copy lives until the element is unlocked; a test that wants to end it calls DropCopy and then
// Unlock.
const void* Fetch(FakeStore& store, PhotoLayer& layer, DWORD index) {
  store.Lock(index);
  int kind = -1;
  const void* payload = store.Get(index, kind);
  try {
    return layer.Substitute(index, kind, payload);
  } catch (const ReplayException::RepExp& e) {
    // Reports the message and the element before passing the exception on, since the bare
    // exception would not say which fetch failed.
    ADD_FAILURE() << "element " << index << ": " << e.message();
    throw;
  }
}

// Splitting a photograph into bands must not change a single byte of the result. Each corrected
// band is compared with the matching rows of the same picture recorded in one piece, so band 2 is
// held against rows 100 to 149.
TEST_F(PhotoLayerTest, BandsPrintAsTheSamePhotographRecordedWhole) {
  FakeStore bands;
  for (LONG top = 0; top < 150; top += 50) {
    bands.AddBand(24, 0, top, 200, 50);
    bands.FillPixels([top](std::int32_t x, std::int32_t y) { return Photo(x, y + top); });
  }
  FakeStore whole;
  whole.AddBand(24, 0, 0, 200, 150);
  whole.FillPixels(Photo);
  PhotoLayer banded(bands), single(whole);
  FakeOptions options;
  ASSERT_EQ(banded.SetupSheet(options, 0), Setup::kPhotos);
  ASSERT_EQ(single.SetupSheet(options, 0), Setup::kPhotos);
  const void* reference = Fetch(whole, single, 0);
  ASSERT_NE(reference, nullptr);
  bool differs_from_recorded = false;
  for (DWORD band = 0; band < 3; ++band) {
    const void* copy = Fetch(bands, banded, band);
    const auto* dib = static_cast<const DibToDevicePayload*>(copy);
    int kind = -1;
    // Get is allowed here because Fetch left the element locked. It returns the record's own
    // payload, so a different address proves that a copy was handed out.
    ASSERT_NE(copy, bands.Get(band, kind)) << band;
    EXPECT_EQ(dib->y, static_cast<LONG>(50 * band));
    EXPECT_EQ(dib->scanCount, 50);
    EXPECT_EQ(dib->info->bmiHeader.biWidth, 200);
    EXPECT_EQ(dib->info->bmiHeader.biHeight, 50);
    EXPECT_EQ(dib->info->bmiHeader.biBitCount, 24);
    for (LONG row = 0; row < 50; ++row) {
      // 200 pixels take 600 bytes, a multiple of four, so the rows have no padding and whole
      // strides are compared.
      ASSERT_EQ(std::memcmp(CopyRow(copy, kKindDibToDevice, row),
                            CopyRow(reference, kKindDibToDevice, 50 * static_cast<LONG>(band) + row), 600),
                0)
          << "band " << band << " row " << row;
    }
    const auto* recorded = static_cast<const DibToDevicePayload*>(bands.Get(band, kind));
    // Without this the test would also pass if neither store were corrected; at least one band has
    // to differ from its recorded pixels.
    if (std::memcmp(dib->bits, recorded->bits, 600 * 50) != 0) differs_from_recorded = true;
  }
  EXPECT_TRUE(differs_from_recorded);
}

TEST_F(PhotoLayerTest, NeighboursLendTheirRowsOneAtATimeAndTheCopyIsUnchanged) {
  // With sharpening a band's copy reads rows of the bands above and below. A
  // fetch copies those rows out and unlocks each neighbour at once, so beside
  // the band being drawn at most one other element is built at a time; the
  // copy still equals the same rows of the photograph recorded whole, in
  // either row order.
  for (const bool top_down : {false, true}) {
    SCOPED_TRACE(top_down ? "top-down" : "bottom-up");
    FakeStore bands, whole;
    for (LONG top = 0; top < 200; top += 50) {
      bands.AddBand(24, 0, top, 200, 50);
      // Has to come before FillPixels, which lays the rows out by the sign of the height.
      if (top_down) bands.back().header.biHeight = -50;
      bands.FillPixels([top](std::int32_t x, std::int32_t y) { return Photo(x, y + top); });
    }
    whole.AddBand(24, 0, 0, 200, 200);
    if (top_down) whole.back().header.biHeight = -200;
    whole.FillPixels(Photo);
    PhotoLayer banded(bands), single(whole);
    FakeOptions options;
    options.option13[2] = 0;  // sharpening
    ASSERT_EQ(banded.SetupSheet(options, 0), Setup::kPhotos);
    ASSERT_EQ(single.SetupSheet(options, 0), Setup::kPhotos);
    const void* reference = Fetch(whole, single, 0);
    ASSERT_NE(reference, nullptr);
    for (DWORD band = 0; band < 4; ++band) {
      // Cleared before each fetch, since the set-up and the earlier fetches have left their own
      // high-water mark.
      bands.most_elements_locked = 0;
      const void* copy = Fetch(bands, banded, band);
      ASSERT_NE(copy, nullptr);
      EXPECT_LE(bands.most_elements_locked, 2) << "band " << band;
      EXPECT_EQ(bands.HeldLocks(), 1) << "band " << band;  // its own, until the renderer unlocks it
      for (LONG row = 0; row < 50; ++row)
        ASSERT_EQ(std::memcmp(CopyRow(copy, kKindDibToDevice, row),
                              CopyRow(reference, kKindDibToDevice, 50 * static_cast<LONG>(band) + row), 600),
                  0)
            << "band " << band << " row " << row;
      // The copy goes before its element is unlocked, the order in which a renderer finishes with
      // a band.
      banded.DropCopy(band);
      bands.Unlock(band);
    }
  }
}

TEST_F(PhotoLayerTest, OverlappingBandsAreCutFromOneJoinedImageWhereTheLaterBandWins) {
  // Two 1:1 bands side by side that share 30 columns of 100 rows, recorded
  // with different pixels there: the joined image holds the second band's,
  // and both copies show them, whichever band is drawn first.
  for (const bool second_first : {false, true}) {
    SCOPED_TRACE(second_first ? "second band drawn first" : "first band drawn first");
    FakeStore store;
    store.AddBand(24, 0, 0, 130, 100);
    store.FillPixels(Photo);
    store.AddBand(24, 100, 0, 130, 100);
    // In the shared columns the second band has its channels exchanged, so the two recordings
    // differ there and the test can tell whose pixels were used.
    store.FillPixels([](std::int32_t x, std::int32_t y) {
      const testing::Rgb rgb = Photo(x + 100, y);
      return x < 30 ? testing::Rgb{rgb.b, rgb.r, rgb.g} : rgb;
    });
    PhotoLayer layer(store);
    FakeOptions options;
    options.option13[2] = 0;  // sharpening: the shared columns are read beside their neighbours
    ASSERT_EQ(layer.SetupSheet(options, 0), Setup::kPhotos);
    ASSERT_EQ(layer.tiles().groups().size(), 1u);
    ASSERT_EQ(layer.tiles().groups()[0].joined, 1);
    // The second band starts at column 100 and is 130 wide, so the joined image ends at 230 and
    // the 30 shared columns are counted once.
    ASSERT_EQ(layer.tiles().groups()[0].joined_width, 230);
    const void* second = second_first ? Fetch(store, layer, 1) : nullptr;
    const void* first = Fetch(store, layer, 0);
    if (!second) second = Fetch(store, layer, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(static_cast<const DibToDevicePayload*>(first)->info->bmiHeader.biWidth, 130);
    ASSERT_EQ(static_cast<const DibToDevicePayload*>(second)->info->bmiHeader.biWidth, 130);
    int differing = 0;
    for (LONG row = 0; row < 100; ++row) {
      // Column 100 of the first copy is the same place on the page as column 0 of the second.
      const BYTE* a = CopyRow(first, kKindDibToDevice, row) + 3 * 100;
      const BYTE* b = CopyRow(second, kKindDibToDevice, row);
      for (int x = 0; x < 30; ++x) differing += std::memcmp(a + 3 * x, b + 3 * x, 3) != 0;
    }
    EXPECT_EQ(differing, 0) << "of 3000 shared pixels";
  }
}

TEST_F(PhotoLayerTest, APhotographDrawnTooSmallForTheEngineToDescribePrintsAsRecorded) {
  // 3000 rows on 40 of a 720-dpi page: over 32767 dots per inch of its own,
  // which the engine's set-up refuses; a photograph beside it is corrected.
  FakeStore store;
  // 3000 rows on 40 device rows at 720 dpi make 54000 dots per inch.
  store.AddStretch(24, 0, 0, 40, 40, 40, 3000);
  store.FillPixels([](std::int32_t x, std::int32_t y) { return testing::Scenery(x, y, 40, 3000); });
  store.AddStretch(24, 400, 0, 400, 300, 200, 150);
  store.FillPixels(Photo);
  PhotoLayer layer(store);
  FakeOptions options;
  options.option13[2] = 0;  // sharpening: no effect, so the joined group may enlarge
  ASSERT_EQ(layer.SetupSheet(options, 0), Setup::kPhotos);
  const auto& tiles = layer.tiles().tiles();
  EXPECT_EQ(tiles[0].group, -1);
  EXPECT_NE(tiles[1].group, -1);
  int kind = -1;
  const void* recorded = Fetch(store, layer, 0);
  // The same address as the recorded payload means that nothing was substituted.
  EXPECT_EQ(recorded, store.Get(0, kind));
  const void* corrected = Fetch(store, layer, 1);
  // The neighbour still gets a copy, so the refusal of one group does not end the correction of
  // the sheet.
  EXPECT_NE(corrected, store.Get(1, kind));
}

// Follows one copy through its life. An equal address together with a single new lock shows that a
// repeated fetch reuses the copy, and extra locks show that a new one had to read the neighbouring
// bands again.
TEST_F(PhotoLayerTest, CopyLivesFromTheFirstFetchToTheUnlock) {
  FakeStore store;
  for (LONG top = 0; top < 150; top += 50) {
    store.AddBand(24, 0, top, 200, 50);
    store.FillPixels([top](std::int32_t x, std::int32_t y) { return Photo(x, y + top); });
  }
  store.AddOther(1);
  PhotoLayer layer(store);
  FakeOptions options;
  ASSERT_EQ(layer.SetupSheet(options, 0), Setup::kPhotos);
  const void* first = Fetch(store, layer, 0);
  int locks = store.lock_calls;
  EXPECT_EQ(Fetch(store, layer, 0), first);
  EXPECT_EQ(store.lock_calls, locks + 1);  // only the fetch's own lock: no new copy
  // Another band's copy locks its neighbours at the store: band 0 keeps its copy.
  const void* second = Fetch(store, layer, 1);
  EXPECT_NE(second, first);
  locks = store.lock_calls;
  EXPECT_EQ(Fetch(store, layer, 0), first);
  EXPECT_EQ(store.lock_calls, locks + 1);
  // After the unlock a new copy is made.
  layer.DropCopy(0);
  locks = store.lock_calls;
  Fetch(store, layer, 0);
  EXPECT_GT(store.lock_calls, locks + 1);
  // Elements of other kinds pass unchanged.
  int kind = kKindText;
  // Any address will do here, because for a text element the layer must return the pointer without
  // reading it.
  const int marker = 0;
  EXPECT_EQ(layer.Substitute(3, kind, &marker), &marker);
}

// Tiles of a mosaic are corrected one by one, so the copy keeps the size and place of its own tile
// and not those of the group.
TEST_F(PhotoLayerTest, MosaicCopyHasTheTileSize) {
  FakeStore store;
  store.AddBand(24, 0, 0, 200, 50);
  store.FillPixels(Photo);
  store.AddBand(24, 0, 50, 150, 60);  // narrower: a mosaic
  store.FillPixels([](std::int32_t x, std::int32_t y) { return Photo(x, y + 50); });
  PhotoLayer layer(store);
  FakeOptions options;
  ASSERT_EQ(layer.SetupSheet(options, 0), Setup::kPhotos);
  ASSERT_EQ(layer.tiles().groups()[0].joined, 0);
  const auto* copy = static_cast<const DibToDevicePayload*>(Fetch(store, layer, 1));
  EXPECT_EQ(copy->info->bmiHeader.biWidth, 150);
  EXPECT_EQ(copy->info->bmiHeader.biHeight, 60);
  EXPECT_EQ(copy->x, 0);
  EXPECT_EQ(copy->y, 50);
  EXPECT_EQ(copy->scanCount, 60);
  // 150 pixels take 450 bytes, padded to 452 per row.
  EXPECT_EQ(copy->bitsSize, 452u * 60);
}

TEST_F(PhotoLayerTest, EnlargedStretchIsDrawnFromAnEnlargedCopy) {
  // A 72-dpi photograph on a 720-dpi page.
  FakeStore store;
  // 40 rows on 400 at 720 dpi are 72 dots per inch, for which the enlargement factor is 4.
  store.AddStretch(24, 100, 100, 500, 400, 50, 40);
  store.FillPixels(Photo);
  PhotoLayer layer(store);
  FakeOptions options;
  options.option13[2] = 0;  // sharpening
  ASSERT_EQ(layer.SetupSheet(options, 0), Setup::kPhotos);
  const auto* copy = static_cast<const StretchDibPayload*>(Fetch(store, layer, 0));
  EXPECT_EQ(copy->info->bmiHeader.biWidth, (50 - 1) * 4 + 1);
  // The source rectangle grows with the copy, from 50 to 197 columns, while the place on the page
  // stays as recorded. With the old source width just a corner of the picture would be drawn.
  EXPECT_EQ(copy->srcWidth, (50 - 1) * 4 + 1);
  EXPECT_EQ(copy->dstX, 100);
  EXPECT_EQ(copy->dstWidth, 500);
  EXPECT_EQ(copy->rop, bandrast::SRCCOPY);
}

TEST_F(PhotoLayerTest, AFetchLetsGoOfItsTilesBeforeItUnlocksTheirElements) {
  // At every unlock a fetch makes, the engine must hold no tile: a tile it
  // still held would point at pixels the store may free at that unlock.
  struct Case {
    const char* name;
    LONG narrow_width;    // the third band's width; narrower makes a mosaic
    bool third_vanishes;  // the third band's pixels are gone at the fetch
  } cases[] = {{"joined", 200, false}, {"joined, a neighbour's pixels gone", 200, true}, {"mosaic", 150, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeStore store;
    for (LONG top = 0; top < 150; top += 50) {
      store.AddBand(24, 0, top, top == 100 ? c.narrow_width : 200, 50);
      store.FillPixels([top](std::int32_t x, std::int32_t y) { return Photo(x, y + top); });
    }
    PhotoLayer layer(store);
    FakeOptions options;
    options.option13[2] = 0;  // sharpening: a region reads rows of its neighbours
    ASSERT_EQ(layer.SetupSheet(options, 0), Setup::kPhotos);
    ASSERT_EQ(layer.tiles().groups().size(), 1u);
    // Taken from the group's context after set-up; the layer keeps the context, so the pointer
    // stays good through the fetch.
    const PexStage* source = layer.tiles().groups()[0].context->tile_source;
    // Removed after the analysis, so that the group was accepted with its pixels and loses them
    // only at the fetch.
    if (c.third_vanishes) store.back().bits.clear();
    int unlocks = 0, unlocks_while_held = 0;
    // Called inside each unlock before it takes effect, so a tile still held at that moment is
    // caught even if the engine lets go of it right afterwards.
    store.on_unlock = [&](DWORD) {
      ++unlocks;
      if (HeldTileCount(source) != 0) ++unlocks_while_held;
    };
    // The third band's fetch puts the second band's tile before it finds its
    // own pixels gone.
    Fetch(store, layer, c.third_vanishes ? 2 : 1);
    // The hook refers to the two counters, which are destroyed before the layer and the store, so
    // it must not outlive this point.
    store.on_unlock = nullptr;
    // Without at least one unlock the next check would pass without having tested anything.
    EXPECT_GT(unlocks, 0);
    EXPECT_EQ(unlocks_while_held, 0);
    EXPECT_EQ(HeldTileCount(source), 0);
  }
}

}  // namespace
}  // namespace replaycore::photo
