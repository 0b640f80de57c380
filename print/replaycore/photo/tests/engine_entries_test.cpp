// The entries' argument checks and results, in the order they are checked.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine_record.h"
#include "group_context.h"
#include "pex_engine.h"
#include "photo_test_support.h"
#include "platform/memory.h"
#include "weight_tables.h"

namespace replaycore::photo {
namespace {

using testing::DataLibrary;
using testing::Image;
using testing::Params;

// One engine and group of a test, destroyed in order at the end.
struct Session {
  // Stays null until a creation succeeds, so a test stopped early by an ASSERT leaves nothing here
  // to destroy.
  PexEngine* engine = nullptr;
  PexGroupContext* group = nullptr;
  ~Session() {
    // The group was made from the engine, so it goes first. A test that destroys its group itself
    // must set this pointer back to null, as GroupEntriesInCheckOrder does, or the group is
    // destroyed twice. The tests declare their DataLibrary before the Session, so by C++ order the
    // library outlives both.
    if (group) PexDestroyGroup(group);
    if (engine) PexDestroy(engine);
  }
};

// The arguments of one PexSetupGroup call, with defaults that a fresh group accepts. A test
// changes a few fields and calls Run, so a refusal can be put down to that change. The margins and
// the scale start at -1, so an untouched output can be told from a written one.
struct SetupArguments {
  int mode = 1;
  PexImageInfo source = Image(400, 300);
  PexImageInfo destination = Image(400, 300);
  // Dots per inch in 16.16 fixed point: 300 << 16 is 19660800.
  std::int32_t resolution = 300 << 16;
  int must_be_one = 1;
  std::int32_t left = -1, top = -1, right = -1, bottom = -1, scale = -1;
  int selector = 1;
  int preview = 0;

  // Passes the addresses of this object's own members, so whatever the set-up writes back lands in
  // them and a second Run would start from the written values. A null output pointer cannot be
  // expressed this way, which is why SetupChecksInOrder also calls the entry directly.
  int Run(PexGroupContext* group) {
    return PexSetupGroup(group, mode, &source, &destination, &resolution, must_be_one, &left, &top, &right, &bottom,
                         &scale, selector, preview);
  }
};

TEST(PhotoEngineEntries, CreationChecksInOrder) {
  DataLibrary library;
  PexParams params = Params(1, 0, 5, 0, 7);
  PexParams unchanged = params;
  // Compared but not dereferenced. It tells an out pointer that was cleared to null from one that
  // was left alone.
  PexEngine* sentinel = reinterpret_cast<PexEngine*>(0x1234);
  // Some rows break several rules at once, and the expected code then shows which check runs
  // first. "Correction on without parameters" also lacks a module, yet gives 13 and not 12, so the
  // parameters are looked at before the module.
  struct Case {
    const char* what;
    int correction, enlargement;
    const PexParams* params;
    bool give_out;
    HMODULE module;
    int code;
  } cases[] = {
      {"no out pointer", 2, 2, nullptr, false, nullptr, 13},
      {"correction flag 2", 2, 1, &params, true, library.module(), 11},
      {"enlargement flag -1", 1, -1, &params, true, library.module(), 11},
      {"both flags 0", 0, 0, &params, true, library.module(), 11},
      {"correction on without parameters", 1, 0, nullptr, true, nullptr, 13},
      {"no module", 1, 0, &params, true, nullptr, 12},
      {"enlargement only, parameters ignored", 0, 1, nullptr, true, library.module(), 0},
      {"correction on", 1, 1, &params, true, library.module(), 0},
  };
  for (const Case& c : cases) {
    PexEngine* out = sentinel;
    int code = PexCreate(c.correction, c.enlargement, c.params, c.give_out ? &out : nullptr, c.module);
    EXPECT_EQ(code, c.code) << c.what;
    // The local was not handed over in this row, so it keeps the sentinel. In the other rows a
    // refusal must clear it to null, so that a caller cannot go on with a stale engine.
    if (!c.give_out) {
      EXPECT_EQ(out, sentinel) << c.what;
    } else if (code != 0) {
      EXPECT_EQ(out, nullptr) << c.what;
    } else {
      ASSERT_NE(out, nullptr) << c.what;
      EXPECT_EQ(PexDestroy(out), 0);
    }
  }
  // The block went through several creations, refused and successful, and must still hold the
  // bytes it had at the start.
  EXPECT_EQ(std::memcmp(&params, &unchanged, sizeof params), 0);
  EXPECT_EQ(PexDestroy(nullptr), 12);
}

TEST(PhotoEngineEntries, CorrectionOffTakesTheDefaults) {
  DataLibrary library;
  PexParams params = Params(2, 3, 10, 1, 7);
  Session s;
  // The block asks for scene mode 2, effect 3, level 10 and noise reduction, but with the
  // correction flag 0 none of that may reach the engine. The values checked below are the
  // defaults, with -1 standing for no scene mode and no effect.
  ASSERT_EQ(PexCreate(0, 1, &params, &s.engine, library.module()), 0);
  EXPECT_EQ(s.engine->params.size, 52);
  EXPECT_EQ(s.engine->params.version, 1);
  EXPECT_EQ(s.engine->params.scene_mode, -1);
  EXPECT_EQ(s.engine->params.effect_selector, -1);
  EXPECT_EQ(s.engine->params.effect_level, 0);
  EXPECT_EQ(s.engine->params.noise_flag, 0);
  EXPECT_EQ(s.engine->params.colour_type, 0);
  EXPECT_EQ(s.engine->mode.flags, 7);
  // Effect 3 would load one pattern, as PatternResourcesOfTheEffects shows; the effect asked for
  // here is ignored, so nothing is loaded.
  EXPECT_EQ(s.engine->pattern_count, 0);
  // Entry v of a luminance table holds v times the channel's weight: 38 for red, 76 for green, 14
  // for blue. So blue[100] is 14 * 100 = 1400. The weights add up to 128, which lets a sum be
  // brought back to a byte range by a shift of 7.
  EXPECT_EQ(s.engine->luminance->red[255], 38u * 255);
  EXPECT_EQ(s.engine->luminance->green[1], 76u);
  EXPECT_EQ(s.engine->luminance->blue[100], 1400u);
}

TEST(PhotoEngineEntries, ParameterChecksLeaveTheCallersBlockAlone) {
  DataLibrary library;
  PexParams params = Params(1, 0, 10, 0, 7);
  params.version = 0;
  params.scene_mode = 1;
  params.further[2] = 77;
  params.reserved = 99;
  // Copied after the unusual values are set, so the comparisons below are against exactly what the
  // entries were given.
  PexParams given = params;
  Session s;
  ASSERT_EQ(PexCreate(1, 0, &params, &s.engine, library.module()), 0);
  EXPECT_EQ(std::memcmp(&params, &given, sizeof params), 0);
  // The caller asked for level 10 and the engine holds 5. The adjustment is made in the engine's
  // own copy, as the comparison above proves, and the sharpening level follows the adjusted value.
  EXPECT_EQ(s.engine->params.effect_level, 5);
  EXPECT_EQ(s.engine->params.further[2], 77);
  EXPECT_EQ(s.engine->params.reserved, 0);  // only the first 48 bytes are kept
  EXPECT_EQ(s.engine->mode.sharpen_level, 5);

  // A group given its own block goes through the same adjustment, again without writing to the
  // caller's memory.
  ASSERT_EQ(PexCreateGroup(s.engine, &params, &s.group), 0);
  EXPECT_EQ(std::memcmp(&params, &given, sizeof params), 0);
  EXPECT_EQ(s.group->effect_level, 5);
  EXPECT_EQ(s.group->mode.sharpen_level, 5);
}

// Effect 2 needs three patterns, effect 3 one and effect 1 none. The two reduced libraries fail
// effect 2 with 22 but still serve effect 3, so a creation must depend on just the resources its
// own effect uses.
TEST(PhotoEngineEntries, PatternResourcesOfTheEffects) {
  struct Case {
    const char* library;
    int effect;
    int code;
    int patterns;
  } cases[] = {
      {"PEXDATA.DLL", 2, 0, 3},        {"PEXDATA.DLL", 3, 0, 1},        {"PEXDATA.DLL", 1, 0, 0},
      {"PEXDATA_NO2.DLL", 2, 22, 0},   {"PEXDATA_NO2.DLL", 3, 0, 1},    {"PEXDATA_SHORT2.DLL", 2, 22, 0},
      {"PEXDATA_SHORT2.DLL", 3, 0, 1},
  };
  for (const Case& c : cases) {
    DataLibrary library(c.library);
    PexParams params = Params(1, c.effect, 5, 0, 0);
    PexEngine* engine = nullptr;
    // Taken after the library and the parameters exist, so a difference later can come only from
    // the creation itself.
    std::size_t live = platform::LiveAllocationCount();
    EXPECT_EQ(PexCreate(1, 0, &params, &engine, library.module()), c.code) << c.library << " effect " << c.effect;
    // A refused creation must leave the pointer null and give back whatever it had allocated by
    // then, including patterns loaded before the one that failed.
    if (!engine) {
      EXPECT_EQ(platform::LiveAllocationCount(), live) << "a failed creation keeps no block";
      continue;
    }
    EXPECT_EQ(engine->pattern_count, c.patterns);
    // The order in which the patterns of effect 2 are expected. These three are 128 pixels a side;
    // the single pattern of effect 3, id 4, is 256 a side.
    const int grain_ids[] = {3, 2, 1};
    for (int i = 0; i < engine->pattern_count; ++i) {
      const PexPattern& p = engine->patterns[i];
      int id = c.effect == 3 ? 4 : grain_ids[i];
      EXPECT_EQ(p.side, id == 4 ? 256 : 128);
      // A bitmap file has 14 + 40 bytes of head and 256 palette entries of 4 bytes, 1078 in all,
      // followed by one byte a pixel. A side of 128 gives 1078 + 16384 = 17462 bytes. No row
      // padding is added, since both sides are multiples of 4.
      EXPECT_EQ(p.size, 1078u + static_cast<std::uint32_t>(p.side * p.side));
      // Puts a little-endian 32-bit value together byte by byte, because offsets such as 10 and 18
      // are not multiples of 4.
      auto field = [&](int at) {
        return static_cast<std::uint32_t>(p.bytes[at] | p.bytes[at + 1] << 8 | p.bytes[at + 2] << 16 | p.bytes[at + 3] << 24);
      };
      EXPECT_EQ(p.bytes[0], 'B');
      EXPECT_EQ(p.bytes[1], 'M');
      EXPECT_EQ(field(10), 1078u) << "pixels follow the head and the palette";
      EXPECT_EQ(field(18), static_cast<std::uint32_t>(p.side));
      EXPECT_EQ(field(22), static_cast<std::uint32_t>(p.side));
      EXPECT_EQ(p.bytes[28], 8) << "8 bits a pixel";
      // Entry 200 lies at 54 + 800 = 854. Its blue, green and red bytes are all 200, or 0xC8, and
      // the fourth byte is 0, so an index is its own grey level.
      EXPECT_EQ(field(54 + 4 * 200), 0x00C8C8C8u) << "a grey palette";
      bool seen[256] = {};
      int levels = 0;
      // Counts distinct values: the assignment inside the condition adds 1 the first time a byte
      // turns up and 0 afterwards. The inner i hides the pattern index of the outer loop.
      for (std::uint32_t i = 1078; i < p.size; ++i) levels += !seen[p.bytes[i]] && (seen[p.bytes[i]] = true);
      EXPECT_GT(levels, 16) << "a grain, not a flat pattern";
    }
    EXPECT_EQ(PexDestroy(engine), 0);
  }
}

TEST(PhotoEngineEntries, GroupEntriesInCheckOrder) {
  DataLibrary library;
  PexParams params = Params(1, 0, 5, 0, 7);
  Session s;
  ASSERT_EQ(PexCreate(1, 1, &params, &s.engine, library.module()), 0);

  PexGroupContext* sentinel = reinterpret_cast<PexGroupContext*>(0x99);
  PexGroupContext* out = sentinel;
  EXPECT_EQ(PexCreateGroup(nullptr, &params, &out), 12);
  // Cleared although the engine was null, so the out pointer is dealt with before the engine check
  // returns.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(PexCreateGroup(s.engine, &params, nullptr), 13);
  PexParams bad = params;
  bad.noise_flag = 3;
  out = sentinel;
  // The baseline for both refusals below, one by the group entry and one by the engine entry, for
  // the same bad noise flag. Neither may leave a block behind.
  std::size_t live = platform::LiveAllocationCount();
  EXPECT_EQ(PexCreateGroup(s.engine, &bad, &out), 11);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(platform::LiveAllocationCount(), live);
  PexEngine* refused = nullptr;
  EXPECT_EQ(PexCreate(1, 0, &bad, &refused, library.module()), 11);
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(platform::LiveAllocationCount(), live);
  // A null block is accepted here, unlike in PexCreate with the correction on.
  ASSERT_EQ(PexCreateGroup(s.engine, nullptr, &s.group), 0);
  PexGroupContext* group = s.group;
  EXPECT_EQ(group->state, kGroupNew);
  EXPECT_EQ(group->correction_on, 1);

  PexImageInfo tile = Image(10, 10);
  tile.bytes_per_line = 30;
  // Ten rows of 30 bytes, each byte 128. An image this flat gives the analysis nothing to work
  // with, which the later row expecting 20 relies on.
  std::vector<std::uint8_t> pixels(300, 128);
  std::int32_t x0 = 0, y0 = 0, x1 = 1, y1 = 1;
  struct Case {
    const char* what;
    // The calls capture by reference, so they see the group in the state it has when they run.
    // Both tables use the same group, and their rows must stay in order.
    std::function<int()> call;
    int code;
  } before_setup[] = {
      {"put source without context", [&] { return PexPutSource(nullptr, 0, 0, &tile, pixels.data()); }, 12},
      {"put source without tile", [&] { return PexPutSource(group, 0, 0, nullptr, pixels.data()); }, 13},
      {"put source never set up", [&] { return PexPutSource(group, 0, 0, &tile, pixels.data()); }, 10},
      {"get corrected without context",
       [&] { return PexGetCorrected(nullptr, 0, 0, 0, 0, &tile, pixels.data(), 0, 0); }, 12},
      {"get corrected without pixels", [&] { return PexGetCorrected(group, 0, 0, 0, 0, &tile, nullptr, 0, 0); }, 13},
      {"get corrected never set up", [&] { return PexGetCorrected(group, 0, 0, 0, 0, &tile, pixels.data(), 0, 0); },
       10},
      {"map rect without context", [&] { return PexMapRect(nullptr, 0, &x0, &y0, &x1, &y1); }, 12},
      {"map rect direction 2", [&] { return PexMapRect(group, 2, &x0, &y0, &x1, &y1); }, 11},
      {"map rect without a corner", [&] { return PexMapRect(group, 1, &x0, &y0, &x1, nullptr); }, 13},
      {"map rect never set up", [&] { return PexMapRect(group, 0, &x0, &y0, &x1, &y1); }, 10},
      {"release without context", [&] { return PexReleaseRegion(nullptr, 0, 0, 1, 1); }, 12},
      {"release never set up", [&] { return PexReleaseRegion(group, 0, 0, 1, 1); }, 10},
      {"analyse without context", [&] { return PexAnalyzeTile(nullptr, 0, 0, &tile, pixels.data(), 0); }, 12},
      {"analyse never set up", [&] { return PexAnalyzeTile(group, 0, 0, &tile, pixels.data(), 0); }, 10},
  };
  for (const Case& c : before_setup) EXPECT_EQ(c.call(), c.code) << c.what;
  EXPECT_EQ(group->state, kGroupNew) << "an analysis before the set-up changes nothing";
  EXPECT_EQ(group->statistics, nullptr);

  SetupArguments setup;
  // The set-up succeeds once per group. The two further tries give 14, and the one with empty
  // images shows that this check comes before the size and pixel checks, which would give 11.
  ASSERT_EQ(setup.Run(group), 0);
  SetupArguments again;
  EXPECT_EQ(again.Run(group), 14);
  SetupArguments empty_again;
  empty_again.source.width = 0;
  empty_again.destination.bits_per_pixel = 0;
  EXPECT_EQ(empty_again.Run(group), 14) << "set up twice, whatever the sizes";

  // The order of the rows matters. The refused last = 2 must not end the analysis, or the flat
  // tile after it would give 14. The flat tile with last = 1 does end it, declined with 20, so the
  // next tile gives 14 and the source is still not wanted.
  struct Case after_setup[] = {
      {"put source before ready", [&] { return PexPutSource(group, 0, 0, &tile, pixels.data()); }, 19},
      {"get corrected before ready",
       [&] { return PexGetCorrected(group, 0, 0, 0, 0, &tile, pixels.data(), 0, 0); }, 19},
      {"map rect before ready", [&] { return PexMapRect(group, 1, &x0, &y0, &x1, &y1); }, 19},
      {"release before ready", [&] { return PexReleaseRegion(group, 0, 0, 1, 1); }, 19},
      {"last = 2", [&] { return PexAnalyzeTile(group, 0, 0, &tile, pixels.data(), 2); }, 11},
      {"a flat tile as the last", [&] { return PexAnalyzeTile(group, 0, 0, &tile, pixels.data(), 1); }, 20},
      {"a tile after the last", [&] { return PexAnalyzeTile(group, 0, 0, &tile, pixels.data(), 0); }, 14},
      {"put source after a declined analysis", [&] { return PexPutSource(group, 0, 0, &tile, pixels.data()); }, 19},
  };
  for (const Case& c : after_setup) EXPECT_EQ(c.call(), c.code) << c.what;
  // A declined analysis still counts as finished, but it turns off the correction that was on
  // after the group's creation.
  EXPECT_EQ(group->state, kGroupAnalysed);
  EXPECT_EQ(group->correction_on, 0);

  EXPECT_EQ(PexDestroyGroup(nullptr), 12);
  EXPECT_EQ(PexDestroyGroup(group), 0) << "a group without pipeline";
  // Keeps the Session from destroying the group a second time.
  s.group = nullptr;
}

TEST(PhotoEngineEntries, SetupChecksInOrder) {
  DataLibrary library;
  PexParams params = Params(1, 0, 5, 0, 7);
  Session s;
  ASSERT_EQ(PexCreate(1, 1, &params, &s.engine, library.module()), 0);
  ASSERT_EQ(PexCreateGroup(s.engine, nullptr, &s.group), 0);
  // The cases share one group. That works because a refused set-up leaves setup_done at 0; a case
  // that slipped through would make the following ones give 14.
  struct Case {
    const char* what;
    std::function<void(SetupArguments&)> change;
    int code;
  } cases[] = {
      {"mode 3", [](SetupArguments& a) { a.mode = 3; }, 11},
      {"mode -1", [](SetupArguments& a) { a.mode = -1; }, 11},
      {"selector 2", [](SetupArguments& a) { a.selector = 2; }, 11},
      {"preview 2", [](SetupArguments& a) { a.preview = 2; }, 11},
      {"source width 0", [](SetupArguments& a) { a.source.width = 0; }, 11},
      {"source height -5", [](SetupArguments& a) { a.source.height = -5; }, 11},
      {"destination height 0", [](SetupArguments& a) { a.destination.height = 0; }, 11},
      {"destination width -1", [](SetupArguments& a) { a.destination.width = -1; }, 11},
      {"150 dpi", [](SetupArguments& a) { a.resolution = 150 << 16; }, 15},
      {"must-be-one 0", [](SetupArguments& a) { a.must_be_one = 0; }, 16},
      {"source layout 3", [](SetupArguments& a) { a.source.format = 3; }, 4},
      {"destination layout 16", [](SetupArguments& a) { a.destination.format = 16; }, 6},
      {"layouts differ", [](SetupArguments& a) { a.destination.format = 1; }, 17},
      {"layouts 150 dpi and differ", [](SetupArguments& a) { a.resolution = 150 << 16; a.source.format = 3; }, 15},
      {"source bits 0", [](SetupArguments& a) { a.source.bits_per_pixel = 0; }, 11},
      {"source bits -24", [](SetupArguments& a) { a.source.bits_per_pixel = -24; }, 11},
      {"destination bits 16", [](SetupArguments& a) { a.destination.bits_per_pixel = 16; }, 11},
      {"destination bits 48", [](SetupArguments& a) { a.destination.bits_per_pixel = 48; }, 11},
      {"24 bits in layout 4",
       [](SetupArguments& a) {
         // Both layouts change together, otherwise the difference between them would be reported
         // as 17 before the pixel size is looked at.
         a.source.format = a.destination.format = 4;
         a.source.bits_per_pixel = 32;
       },
       11},
      // The set-up's own checks come first, the size and pixel checks after them.
      {"150 dpi and an empty source", [](SetupArguments& a) { a.resolution = 150 << 16; a.source.width = 0; }, 15},
      {"must-be-one 0 and bits 0", [](SetupArguments& a) { a.must_be_one = 0; a.source.bits_per_pixel = 0; }, 16},
      {"source layout 3 and an empty destination",
       [](SetupArguments& a) { a.source.format = 3; a.destination.height = 0; }, 4},
  };
  for (const Case& c : cases) {
    SetupArguments a;
    c.change(a);
    // Copied after the change, so the comparisons show that a refused call wrote nothing back,
    // whatever it was refused for.
    PexImageInfo destination = a.destination;
    std::int32_t resolution = a.resolution;
    EXPECT_EQ(a.Run(s.group), c.code) << c.what;
    EXPECT_EQ(std::memcmp(&destination, &a.destination, sizeof destination), 0) << c.what;
    EXPECT_EQ(resolution, a.resolution) << c.what;
    EXPECT_EQ(a.scale, -1) << c.what;
    EXPECT_EQ(s.group->setup_done, 0) << c.what;
  }
  SetupArguments a;
  EXPECT_EQ(PexSetupGroup(s.group, 1, &a.source, &a.destination, &a.resolution, 1, &a.left, &a.top, &a.right, nullptr,
                          &a.scale, 1, 0),
            13);
  EXPECT_EQ(PexSetupGroup(nullptr, 1, &a.source, &a.destination, &a.resolution, 1, &a.left, &a.top, &a.right,
                          &a.bottom, &a.scale, 1, 0),
            12);
}

TEST(PhotoEngineEntries, WeightSetsAreBuiltOnceAndShared) {
  DataLibrary library;
  PexParams params = Params(1, 0, 10, 0, 0);
  Session s;
  ASSERT_EQ(PexCreate(1, 1, &params, &s.engine, library.module()), 0);
  // Ids 5 and 1 are refused with -1 and the pointer stays null. Asking twice for id 3 must give
  // the same address, so callers share one set and must not alter it.
  const std::int32_t* tables = nullptr;
  EXPECT_EQ(PexRequestWeightSet(s.engine, 5, &tables), -1);
  EXPECT_EQ(PexRequestWeightSet(s.engine, 1, &tables), -1);
  EXPECT_EQ(tables, nullptr);
  const std::int32_t* first = nullptr;
  const std::int32_t* second = nullptr;
  ASSERT_EQ(PexRequestWeightSet(s.engine, 3, &first), 0);
  ASSERT_EQ(PexRequestWeightSet(s.engine, 3, &second), 0);
  EXPECT_EQ(first, second);
  // A set holds one run of 256 products per weight, indexed by 256 * table + value. This is table
  // 1 at value 2, so its weight is 910 and the entry 1820.
  EXPECT_EQ(first[256 + 2], 2 * 910);
}

}  // namespace
}  // namespace replaycore::photo
