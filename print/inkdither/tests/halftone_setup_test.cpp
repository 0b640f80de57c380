// The halftone context: HalftoneNew's refusals and modes, the set-up steps,
// and the tables its builders make.
#include <gtest/gtest.h>

#include "halftone/dispatcher.h"
#include "halftone/halftone_setup.h"
#include "halftone/table_builders.h"
#include "kernels/kernels.h"
#include "platform/memory.h"
#include "platform/message_box.h"
#include "platform/testing/child_process.h"
#include "tests/test_support.h"

namespace inkdither::testdriver {
namespace {

// Builds parameters that fit together: grey ink (0) gets pixel layout 0 and other inks layout 1,
// the pairing that HalftoneNew demands. Fields not set here are 0. The tests below spoil single
// fields of the result.
HalftoneParams Params(int kind, int ink, int x, int y, int bits, int variant = 0, int replication = 0) {
  HalftoneParams p{};
  p.kind = kind;
  p.ink_set = ink;
  p.pixel_layout = ink == 0 ? 0 : 1;
  p.x_resolution = x;
  p.y_resolution = y;
  p.bits_per_pixel = bits;
  p.halftone_variant = variant;
  p.replication = replication;
  p.line_width = 64;
  p.version = HT_PARAMS_VERSION;
  return p;
}

// The base p is a set that HalftoneNew accepts, as the test without a halftone set shows, so in
// the rows that alter it the refusal comes from the one altered thing.
TEST(HalftoneNew, RefusesBadParametersAndLeavesNothing) {
  CmLut lut{};
  lut.halftone_set_id = 500;
  // The count of live blocks is taken before the first call; a refused call that kept a block
  // would raise it for its own row.
  const std::size_t before = platform::LiveAllocationCount();
  HalftoneParams p = Params(1, 3, 720, 720, 1);
  // Only its address is used, as a reserved argument that is not null.
  int token = 0;
  struct Case {
    const char* what;
    // A function rather than a value, so that each row can copy p and change a single field where
    // it is listed.
    std::function<HalftoneParams()> params;
    const CmLut* lut;
    void* reserved;
    DWORD code;
  } cases[] = {
      {"reserved argument not 0", [&] { return p; }, &lut, &token, CM_ERR_PARAM3},
      {"no CmLut", [&] { return p; }, nullptr, nullptr, CM_ERR_PARAM2},
      {"ink set 1", [&] { auto q = p; q.ink_set = 1; return q; }, &lut, nullptr, CM_ERR_PARAM},
      {"ink set 2", [&] { auto q = p; q.ink_set = 2; return q; }, &lut, nullptr, CM_ERR_PARAM},
      {"kind 2", [&] { auto q = p; q.kind = 2; return q; }, &lut, nullptr, CM_ERR_PARAM},
      {"kind 0 with colour ink", [&] { auto q = p; q.kind = 0; return q; }, &lut, nullptr, CM_ERR_PARAM},
      {"version one below", [&] { auto q = p; q.version = HT_PARAMS_VERSION - 1; return q; }, &lut, nullptr,
       CM_ERR_MODE},
      {"grey layout with colour ink", [&] { auto q = p; q.pixel_layout = 0; return q; }, &lut, nullptr, CM_ERR_PARAM},
      {"colour layout with grey ink", [&] { auto q = p; q.ink_set = 0; return q; }, &lut, nullptr, CM_ERR_PARAM},
      {"variant 1 without the 2x y resolution", [&] { auto q = p; q.halftone_variant = 1; return q; }, &lut,
       nullptr, CM_ERR_MODE},
      {"variant 1 at 360 x 720 without pair merging", [] { return Params(1, 3, 360, 720, 2, 1, 0); }, &lut, nullptr,
       CM_ERR_MODE},
      {"kind 3 grey at 360 x 720, 2 bits", [] { return Params(3, 0, 360, 720, 2); }, &lut, nullptr, CM_ERR_MODE},
      {"a negative line width", [&] { auto q = p; q.line_width = -1; return q; }, &lut, nullptr, CM_ERR_PARAM},
  };
  for (const auto& c : cases) {
    HalftoneParams q = c.params();
    HGLOBAL h = nullptr;
    int next = 0;
    EXPECT_EQ(HalftoneNew(&q, c.lut, c.reserved, &next, &h), c.code) << c.what;
    EXPECT_EQ(platform::LiveAllocationCount(), before) << c.what;
  }
  // Missing parameters give the same code as a bad field in them, while a missing CmLut and a
  // reserved argument in use have codes of their own.
  int next = 0;
  HGLOBAL h = nullptr;
  EXPECT_EQ(HalftoneNew(nullptr, &lut, nullptr, &next, &h), CM_ERR_PARAM);
}

// At 360 x 720 with 2 bits the modes are 4 for kind 1 colour, 5 for kind 3 colour and 6 for grey.
// Variant 1 with merged pairs gives the same three less 3, that is 1, 2 and 3. The remaining rows,
// with another resolution or 1 bit, give mode 0.
TEST(HalftoneNew, ChoosesTheModeByResolutionKindInkAndBits) {
  struct Case {
    HalftoneParams p;
    int mode;
  } cases[] = {
      {Params(1, 3, 360, 720, 2), 4}, {Params(1, 0, 360, 720, 2), 6},     {Params(3, 3, 360, 720, 2), 5},
      {Params(1, 3, 360, 720, 2, 1, -1), 1}, {Params(1, 0, 360, 720, 2, 1, -1), 3},
      {Params(3, 3, 360, 720, 2, 1, -1), 2}, {Params(1, 3, 720, 720, 2), 0}, {Params(0, 0, 720, 720, 1), 0},
      {Params(1, 3, 360, 720, 1), 0},       {Params(1, 3, 1440, 720, 2), 0},
  };
  // HalftoneNew gets by with a table that is empty but for the set id, which it hands back in next
  // as the first resource to load.
  CmLut lut{};
  lut.halftone_set_id = 500;
  for (const auto& c : cases) {
    HGLOBAL h = nullptr;
    int next = 0;
    ASSERT_EQ(HalftoneNew(&c.p, &lut, nullptr, &next, &h), CM_OK);
    EXPECT_EQ(next, 500);
    // A wrong mode is recorded without leaving the test, so the context is still deleted below.
    ContextView(h)->mode == c.mode ? SUCCEED() : ADD_FAILURE() << "mode " << ContextView(h)->mode << " want " << c.mode;
    EXPECT_EQ(HalftoneDelete(h), CM_OK);
  }
}

TEST(HalftoneSetUp, StepsAskForTheRightResources) {
  struct Case {
    KernelId kernel;
    int matrix_entry;
  } cases[] = {
      {KernelId::kColour1Bit, 1},        // 720 x 720: entry 1
      {KernelId::kColour1Bit720x360, 2},  // x = 2y: entry 2
      {KernelId::kColour1BitWide, 3},     // 1440 x 720: entry 3, not 2
      {KernelId::kColour2BitMode, 4},     // 2x = y: entry 4
  };
  for (const auto& c : cases) {
    Configuration config = StandardConfiguration(c.kernel);
    // The grid is entry 0 and the matrices are entries 1 to 4, each under its own id, so the id
    // asked for reveals which entry was chosen.
    config.halftone[kStandardSet] = HalftoneIdList({kStandardGrid, 611, 612, 613, 614});
    // The four matrices are equal in content, so the set-up completes whichever is picked and only
    // the id tells them apart.
    for (int k = 1; k <= 4; ++k) config.halftone[610 + k] = config.halftone.at(kStandardMatrix);
    Session s(config);
    ASSERT_EQ(s.SetUp(), CM_OK) << KernelName(c.kernel);
    // Checks the order as well: first the set's list, then the grid, then the matrix. For the 1440
    // x 720 kernel the last id is 613.
    EXPECT_EQ(s.halftone_ids(), (std::vector<int>{kStandardSet, kStandardGrid, 610 + c.matrix_entry}));
    int next = 0;
    // HalftoneNew counts as the first call and the three resources as calls two to four, so this
    // fifth one comes after set-up is complete and is refused.
    EXPECT_EQ(HalftoneSetResource(s.halftone(), config.halftone.at(kStandardGrid).data(), &next), CM_ERR_RESOURCE)
        << "a fifth call";
  }
}

// Each row spoils one resource of a complete configuration. The colour set-up must still succeed,
// so faults in the colour table, such as a missing extra block or a wrong number of channels, are
// found by the halftone steps and not before.
TEST(HalftoneSetUp, RefusesBadStepResources) {
  struct Case {
    const char* what;
    KernelId kernel;
    std::function<void(Configuration&)> spoil;
    DWORD code;
  } cases[] = {
      {"15 words without a terminator", KernelId::kColour1Bit,
       [](Configuration& c) { c.halftone[kStandardSet] = HalftoneIdList(std::vector<std::uint16_t>(15, 601), false); },
       CM_ERR_RESOURCE},
      {"2 bits without an extra block", KernelId::kColour2Bit,
       [](Configuration& c) {
         // The extra block is left at its default here, whereas the dot-split row below supplies
         // one.
         LutContents lut;
         lut.node_colour = SixInkSeparation;
         c.colour[kStandardRow] = LutResource(lut);
       },
       CM_ERR_RESOURCE},
      {"an unknown extra block", KernelId::kColour2Bit,
       [](Configuration& c) {
         LutContents lut;
         lut.node_colour = SixInkSeparation;
         lut.extra = {4, 0, 0, 0, 9, 9, 9, 9};
         c.colour[kStandardRow] = LutResource(lut);
       },
       CM_ERR_RESOURCE},
      {"a matrix entry of -1", KernelId::kColour1Bit,
       [](Configuration& c) { c.halftone[kStandardSet] = HalftoneIdList({kStandardGrid}); }, CM_ERR_RESOURCE},
      {"a grid resource not starting with 32", KernelId::kColour1Bit,
       [](Configuration& c) { c.halftone[kStandardGrid] = GridResource(EvenNodes(32), 31); }, CM_ERR_PARAM2},
      {"grid nodes not increasing", KernelId::kColour1Bit,
       [](Configuration& c) {
         auto nodes = EvenNodes(32);
         // Two equal neighbours are enough for a refusal: the nodes must rise strictly.
         nodes[5] = nodes[4];
         c.halftone[kStandardGrid] = GridResource(nodes);
       },
       CM_ERR_RESOURCE},
      {"a colour table without six channels", KernelId::kColour1Bit,
       [](Configuration& c) {
         LutContents lut;
         lut.channels = 4;
         c.colour[kStandardRow] = LutResource(lut);
       },
       CM_ERR_RESOURCE},
      {"a matrix of width 0", KernelId::kColour1Bit,
       [](Configuration& c) { c.halftone[kStandardMatrix] = ThresholdMatrix(0, 4, {}); }, CM_ERR_RESOURCE},
      {"grey 1 bit with density 300", KernelId::kGrey1Bit,
       [](Configuration& c) {
         LutContents lut;
         lut.channels = 1;
         lut.node_colour = GreyInk;
         // The tone band test below refuses the same 300 when it is passed directly, for grey at
         // 720 x 720 and 1 bit.
         lut.densities = {300, 100, 0, 0, 0};
         c.colour[kStandardRow] = LutResource(lut);
       },
       CM_ERR_RESOURCE},
      {"a dot-split entry adding up to 260", KernelId::kColour2Bit,
       [](Configuration& c) {
         c.colour[kStandardRow] = LutResource([] {
           LutContents lut;
           lut.node_colour = SixInkSeparation;
           // The extra block names the dot-split resource, which makes the set-up ask for the
           // table spoiled below.
           lut.extra = ExtraBlockKind2(kStandardSplit);
           return lut;
         }());
         std::vector<std::array<std::uint8_t, 3>> entries(512, {1, 1, 1});
         // 200 + 50 + 10 = 260 is above the 255 that the three dot sizes of an entry may add up
         // to; the other entries add up to 3.
         entries[7] = {200, 50, 10};
         c.halftone[kStandardSplit] = DotSplitResource(entries);
       },
       CM_ERR_RESOURCE},
  };
  for (const auto& c : cases) {
    Configuration config = StandardConfiguration(c.kernel);
    c.spoil(config);
    Session s(config);
    // Has to pass first, or the code checked next would not come from the halftone set-up.
    ASSERT_EQ(s.SetUpColour(), CM_OK) << c.what;
    EXPECT_EQ(s.SetUpHalftone(), c.code) << c.what;
    // The context answers nothing but delete now.
    std::uint8_t source[64 * 3] = {}, planes[64] = {0x5A};
    // A failed step is final for the context: lines are refused with the resource code, whatever
    // code the step itself gave, and the output stays untouched.
    EXPECT_EQ(Halftone(s.halftone(), source, planes, 8, 0, 8, 0, 1, 0, nullptr, 0), CM_ERR_RESOURCE) << c.what;
    EXPECT_EQ(planes[0], 0x5A);
  }
}

// Fourteen ids and the terminator make 15 words, the longest list that is accepted; the test above
// refuses 15 words without a terminator.
TEST(HalftoneSetUp, FourteenIdsAndTerminatorAreAccepted) {
  std::vector<std::uint16_t> ids(14, kStandardMatrix);
  // Entry 0 must be the grid. The other entries name the same matrix, so it does not matter which
  // one the resolution selects.
  ids[0] = kStandardGrid;
  Configuration config = StandardConfiguration(KernelId::kColour1Bit);
  config.halftone[kStandardSet] = HalftoneIdList(ids);
  Session s(config);
  EXPECT_EQ(s.SetUp(), CM_OK);
}

// HalftoneNew is given the colour context's table, and this test shows that the halftone context
// does not need that table afterwards. One 2-bit colour kernel and one 1-bit grey kernel are
// tried, each against a session that keeps its colour context.
TEST(HalftoneSetUp, ColourContextMayGoRightAfterHalftoneNew) {
  for (KernelId kernel : {KernelId::kColour2Bit, KernelId::kGrey1Bit}) {
    Session normal(StandardConfiguration(kernel));
    ASSERT_EQ(normal.SetUp(), CM_OK);
    Session early(StandardConfiguration(kernel));
    ASSERT_EQ(early.SetUpColour(), CM_OK);
    // Poison the colour context's blocks as they are freed: a halftone set-up
    // that still read them would build other tables.
    CmLut* lut = CmGetLut(early.colour());
    std::fill(lut->data, lut->data + lut->data_size, 0x77);
    Session reference(StandardConfiguration(kernel));
    ASSERT_EQ(reference.SetUpColour(), CM_OK);
    std::copy(CmGetLut(reference.colour())->data, CmGetLut(reference.colour())->data + lut->data_size, lut->data);
    // The argument makes the Session drop its colour context during the halftone set-up, which the
    // next check confirms.
    ASSERT_EQ(early.SetUpHalftone(true), CM_OK);
    EXPECT_EQ(early.colour(), nullptr);
    // Equal checksums of a rendered page stand for equal tables, without comparing the tables one
    // by one.
    EXPECT_EQ(PageChecksum(early, Page::kPhoto, 16), PageChecksum(normal, Page::kPhoto, 16)) << KernelName(kernel);
  }
}

// A set id of -1 is no error for HalftoneNew: it makes a context and reports that no resource is
// wanted. Such a context never becomes ready, so it refuses both lines and resources, yet it must
// be deleted like any other.
TEST(HalftoneSetUp, ContextWithoutHalftoneSetRefusesLines) {
  CmLut lut{};
  lut.halftone_set_id = -1;
  HalftoneParams p = Params(1, 3, 720, 720, 1);
  HGLOBAL h = nullptr;
  int next = 0;
  ASSERT_EQ(HalftoneNew(&p, &lut, nullptr, &next, &h), CM_OK);
  EXPECT_EQ(next, -1);
  std::uint8_t source[8 * 3] = {}, planes[6] = {};
  EXPECT_EQ(Halftone(h, source, planes, 1, 0, 8, 0, 1, 0, nullptr, 0), CM_ERR_RESOURCE);
  const std::uint8_t ids[4] = {0x58, 0x02, 0xFF, 0xFF};
  EXPECT_EQ(HalftoneSetResource(h, ids, &next), CM_ERR_RESOURCE);
  EXPECT_EQ(HalftoneDelete(h), CM_OK);
}

// Runs the set-up again and again, failing allocation 1, then 2 and so on, until n is larger than
// the number of allocations made and the set-up succeeds. Each failure must give the allocation
// code and one message box, and deletion must then free whatever had been obtained.
TEST(HalftoneSetUp, EachAllocationFailingInTurnGives0x101AndLeaksNothing) {
  platform::testing::ScopedMachineRoot root;
  for (KernelId kernel : {KernelId::kColour2Bit, KernelId::kGrey2Bit, KernelId::kColour1Bit}) {
    StandardOptions o;
    o.width = 40000;  // error lines in blocks of their own
    Configuration config = StandardConfiguration(kernel, o);
    config.ht.replication = 2;  // the replicated line is obtained too
    const std::size_t before = platform::LiveAllocationCount();
    bool completed = false;
    // The bound only stops an endless search. If 39 rounds do not reach a complete set-up, the
    // check after the loop fails.
    for (unsigned long n = 1; n < 40 && !completed; ++n) {
      // Emptied for each round, so that the count of one below refers to this failure alone.
      platform::ClearMessageBoxLog();
      Session s(config);
      ASSERT_EQ(s.SetUpColour(), CM_OK);
      // Armed only after the colour set-up, so that n counts allocations of the halftone set-up
      // alone.
      platform::FailNthAllocation(n);
      const DWORD code = s.SetUpHalftone();
      // Disarmed before anything else runs: in the successful round the failure has not been used
      // up and would otherwise strike a later allocation.
      platform::FailNthAllocation(0);
      if (code == CM_OK) {
        completed = true;
      } else {
        EXPECT_EQ(code, CM_ERR_ALLOC) << KernelName(kernel) << " allocation " << n;
        ASSERT_EQ(platform::MessageBoxLog().size(), 1u);
        EXPECT_EQ(platform::MessageBoxLog()[0].caption, "Alloc");
      }
      // Deleting must succeed at whatever step the set-up stopped, including a context that is
      // only partly built.
      EXPECT_EQ(s.DeleteHalftone(), CM_OK);
      EXPECT_EQ(s.DeleteColour(), CM_OK);
      // Both contexts have to be gone before the count is compared, since it covers every live
      // block.
      EXPECT_EQ(platform::LiveAllocationCount(), before) << KernelName(kernel) << " allocation " << n;
    }
    EXPECT_TRUE(completed);
  }
}

// The value h matters for grey at 1 bit, where 350, 500 and 250 each go with one resolution and
// 300 is refused as a bad resource; the other rows pass 0. A resolution without limits is a
// parameter error instead, and it depends on the bits: grey at 720 x 360 is refused at 2 bits and
// accepted at 1.
TEST(TableBuilders, ToneBandLimits) {
  struct Case {
    HalftoneParams p;
    std::int32_t h;
    DWORD code;
    std::array<std::int32_t, 4> limits;
  } cases[] = {
      {Params(1, 0, 1440, 720, 2), 0, CM_OK, {32, 9, 2, 0}},
      {Params(1, 0, 720, 720, 2), 0, CM_OK, {15, 4, 1, 0}},
      {Params(1, 0, 360, 720, 2), 0, CM_OK, {15, 4, 1, 0}},
      {Params(1, 0, 720, 360, 2), 0, CM_ERR_PARAM, {}},
      {Params(1, 3, 1440, 720, 2), 0, CM_OK, {10, 4, 2, 0}},
      {Params(1, 3, 720, 720, 2), 0, CM_OK, {16, 4, 2, 0}},
      {Params(1, 3, 720, 360, 2), 0, CM_OK, {32, 8, 4, 0}},
      {Params(1, 3, 360, 720, 2), 0, CM_OK, {111, 8, 2, 0}},
      {Params(1, 0, 1440, 720, 1), 350, CM_OK, {20, 10, 5, 3}},
      {Params(1, 0, 720, 720, 1), 500, CM_OK, {55, 22, 8, 3}},
      {Params(1, 0, 720, 360, 1), 250, CM_OK, {56, 22, 11, 4}},
      {Params(1, 0, 720, 720, 1), 300, CM_ERR_RESOURCE, {}},
      {Params(1, 0, 360, 720, 1), 350, CM_ERR_PARAM, {}},
      {Params(1, 3, 720, 360, 1), 0, CM_OK, {32, 8, 4, 0}},
      {Params(1, 3, 360, 720, 1), 0, CM_ERR_PARAM, {}},
  };
  for (const auto& c : cases) {
    std::int32_t limits[4] = {};
    EXPECT_EQ(SelectToneBandLimits(c.p, c.h, limits), c.code) << c.p.x_resolution << "x" << c.p.y_resolution;
    // The limits are compared only on success, so what a refused call leaves in the array is not
    // laid down here.
    if (c.code == CM_OK) {
      EXPECT_EQ(std::vector<std::int32_t>(limits, limits + 4), std::vector<std::int32_t>(c.limits.begin(), c.limits.end()));
    }
  }
}

TEST(TableBuilders, DiffusionThresholds) {
  std::int32_t values[256];
  // Equal arguments give a flat table of 255, so the thresholds below depend on the parameters
  // alone.
  BuildDotValueTable(100, 100, values);
  for (int k = 0; k < 256; ++k) ASSERT_EQ(values[k], 255);
  std::int16_t d[512];
  BuildDiffusionThresholds(Params(1, 3, 720, 720, 1), values, d);
  const std::int16_t head[] = {64, 37, 41, 47, 48, 48, 49, 50, 51, 51, 52, 53, 54, 54, 55, 56, 57};
  for (int k = 0; k < 17; ++k) EXPECT_EQ(d[k], head[k]) << k;
  // The divisions drop the fraction towards zero at each step: -74400 / 110 = -676, plus 80 is
  // -596, halved -298, / 200 = -1, so the threshold is 66. Rounding down instead would give 65.
  EXPECT_EQ(d[17], ((421600 - 496000) / 110 + 80) / 2 / 200 + 67);
  // The upper half repeats the last value of the lower half for this resolution; at 720 x 360 it
  // is a constant 128 instead.
  for (int k = 256; k < 512; ++k) ASSERT_EQ(d[k], d[255]);
  BuildDiffusionThresholds(Params(1, 3, 720, 360, 1), values, d);
  // -5328 / 128 is cut to -41, which gives 87.
  EXPECT_EQ(d[17], (816 - 6144) / 128 + 128);
  for (int k = 256; k < 512; ++k) ASSERT_EQ(d[k], 128);
  BuildDiffusionThresholds(Params(1, 0, 720, 720, 1), values, d);
  EXPECT_EQ(d[0], 128);
  EXPECT_EQ(d[255], 128);
  // 2540 / 128 is cut to 19, so the value is 41.
  EXPECT_EQ(d[1], 22 + 2540 / 128);
  // A second buffer, because the checks below compare with the grey 720 x 720 thresholds still
  // held in d.
  std::int16_t wide[512];
  BuildDiffusionThresholds(Params(1, 0, 1440, 720, 2), values, wide);
  // With d[1] = 41 this is 287 / 8 = 35, and entry 0 then follows from the reduced value: 6 * 35 /
  // 7 = 30.
  EXPECT_EQ(wide[1], d[1] * 7 / 8);
  EXPECT_EQ(wide[0], 6 * wide[1] / 7);
}

TEST(TableBuilders, LevelsAndDotValues) {
  std::int32_t values[256];
  BuildDotValueTable(100, 100, values);
  std::uint32_t levels[512];
  BuildLevelTable(values, 65536, nullptr, levels);
  // The index is 64 bits wide because 255 * 65536 * 200 exceeds 32-bit signed range. For i = 1 the
  // division gives 51400, and (51400 + 80) / 200 = 257.
  for (std::int64_t i = 0; i < 256; ++i) ASSERT_EQ(levels[i], (i * 65536 * 200 / 255 + 80) / 200) << i;
  // 65536 needs 17 bits, so the table's elements must not be narrowed to 16.
  EXPECT_EQ(levels[255], 65536u) << "levels above 65535 are kept";
  BuildDotValueTable(350, 100, values);
  EXPECT_EQ(values[255], 255);
  // The first argument is a percentage of 255 at the dark end of the index: 63750 + 25500 = 89250,
  // / 100 = 892, which is 350 percent of 255 cut to a whole number. At index 255 the value is back
  // at 255.
  EXPECT_EQ(values[0], (25500 + (250 * 65025 + 1) / 255) / 100);
  std::int16_t curve[256];
  // A curve that reverses the index and is its own inverse, so its effect is easy to predict.
  for (int i = 0; i < 256; ++i) curve[i] = static_cast<std::int16_t>(255 - i);
  std::uint32_t composed[512];
  BuildLevelTable(values, 4096, curve, composed);
  // One half of the table shows the curve's effect against the other, so the halves must mirror
  // each other: entry 0 equals entry 511, and entry 255 equals entry 256.
  for (int b = 0; b < 256; ++b) ASSERT_EQ(composed[b], composed[256 + 255 - b]);
}

// Bytes 0 and 1 form one pair and bytes 2 and 3 another, each limited by itself: in the fourth row
// (0, 255) becomes (1, 252) while (0, 100) stays. The pair (100, 150) is left alone, and the last
// two bytes pass unchanged in every row.
TEST(TableBuilders, LimitLightInk) {
  struct Case {
    std::array<std::uint8_t, 6> in, out;
  } cases[] = {
      {{200, 200, 0, 0, 0, 100}, {254, 0, 0, 0, 0, 100}},
      {{0, 100, 0, 100, 50, 0}, {0, 100, 0, 100, 50, 0}},
      {{0, 255, 0, 255, 7, 0}, {1, 252, 1, 252, 7, 0}},
      {{0, 255, 0, 100, 7, 0}, {1, 252, 0, 100, 7, 0}},
      {{100, 150, 0, 0, 0, 0}, {100, 150, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    // The function works in place, so it gets a copy and the row keeps its input.
    auto k = c.in;
    LimitLightInk(k.data());
    EXPECT_EQ(k, c.out);
  }
}

// For each byte value the table holds the node at or below it and how near it still is to that
// node, on a scale of 255. A value on a node has the full 255, and 50, halfway from 0 to 100, has
// 127.
TEST(TableBuilders, GridNodeTable) {
  const std::uint8_t nodes[] = {0, 100, 255};
  GridNode t[256];
  BuildGridNodeTable(nodes, 3, t);
  EXPECT_EQ(t[0].node, 0);
  EXPECT_EQ(t[0].fraction, 255);
  EXPECT_EQ(t[50].node, 0);
  EXPECT_EQ(t[50].fraction, 50 * 255 / 100);
  EXPECT_EQ(t[100].node, 1);
  EXPECT_EQ(t[100].fraction, 255);
  EXPECT_EQ(t[254].node, 1);
  // 254 is one step short of the next node in an interval of 155, so 255 / 155 leaves a fraction
  // of 1.
  EXPECT_EQ(t[254].fraction, 255 / 155);
  EXPECT_EQ(t[255].node, 2);
}

// Instead of fixed values this checks what must hold for every model tried: no negative dot share,
// a total that is the sum of the three shares and at most 255, and a curve that starts at 0 and
// ends at 250 or more.
TEST(TableBuilders, DotSizeCurveInvariants) {
  for (int model : {0, 2, 4, 5, 11, 13, 15, 99})
    for (int ink : {0, 3})
      for (int x : {720, 1440}) {
        HalftoneParams p = Params(1, ink, x, 720, 2);
        const int levels = ink == 0 ? 1 : 2;
        const int count = levels * 256;
        // Twice the number of levels times 256: the second half must carry the same totals as the
        // first.
        std::vector<DotSplit> records(2 * count);
        ASSERT_EQ(DotSizeCurve(p, ExtraBlockKind1(model), levels, records.data()), CM_OK);
        int previous_total = 0;
        for (int i = 0; i < count; ++i) {
          const DotSplit& r = records[i];
          SCOPED_TRACE(testing::Message() << "model " << model << " ink " << ink << " x " << x << " record " << i);
          ASSERT_GE(r.small, 0);
          ASSERT_GE(r.medium, 0);
          ASSERT_GE(r.large, 0);
          ASSERT_EQ(r.total, r.small + r.medium + r.large);
          ASSERT_LE(r.total, 255);
          // The total may drop by 1 from one record to the next, which leaves room for rounding,
          // but not by more. With two levels the rule also holds across the step from record 255
          // to 256.
          ASSERT_GE(r.total, previous_total - 1);
          previous_total = r.total;
          ASSERT_EQ(records[count + i].total, r.total);
        }
        EXPECT_EQ(records[0].total, 0);
        EXPECT_GE(records[count - 1].total, 250);
      }
  // Two levels of 256 records, doubled, give the 1024 that the calls below need.
  std::vector<DotSplit> records(1024);
  HalftoneParams colour = Params(1, 3, 720, 720, 2);
  EXPECT_EQ(DotSizeCurve(colour, ExtraBlockKind1(2, 80), 2, records.data()), CM_OK);
  EXPECT_EQ(DotSizeCurve(colour, ExtraBlockKind1(2, 51200), 2, records.data()), CM_ERR_RESOURCE)
      << "a percentage that would make the model divide by zero";
}

// The first read fails part of the way through and shows what is left behind; the second, with the
// entry corrected, gives the accepted table that the later spoiled copies start from.
TEST(TableBuilders, ReadDotSplitTable) {
  std::vector<std::array<std::uint8_t, 3>> entries(512, {10, 20, 30});
  entries[3] = {200, 50, 10};
  ByteVec r = DotSplitResource(entries);
  // Filled with -1, a value no read entry can have, so that records not written can be recognised.
  std::vector<DotSplit> records(1024, DotSplit{-1, -1, -1, -1});
  EXPECT_EQ(ReadDotSplitTable(r, 512, records.data()), CM_ERR_RESOURCE);
  // Entries before the bad one have been stored, in both halves, so a caller must not use the
  // records after a failure. Entry 3, which adds up to 260, is not written.
  EXPECT_EQ(records[2].total, 60);
  EXPECT_EQ(records[512 + 2].total, 60);
  EXPECT_EQ(records[3].total, -1);
  // 100 + 100 + 55 = 255, the highest total that is accepted.
  entries[3] = {100, 100, 55};
  r = DotSplitResource(entries);
  EXPECT_EQ(ReadDotSplitTable(r, 512, records.data()), CM_OK);
  EXPECT_EQ(records[3].total, 255);
  // Each change alone must be enough for a refusal: altered bytes ahead of the entries, or a
  // resource cut to 100 bytes, too short for 512 entries of three.
  for (auto spoil : {std::function<void(ByteVec&)>([](ByteVec& b) { b[0] = 0x20; b[1] = 0x06; }),
                     std::function<void(ByteVec&)>([](ByteVec& b) { b[5] = 0; }),
                     std::function<void(ByteVec&)>([](ByteVec& b) { b[8] = 1; }),
                     std::function<void(ByteVec&)>([](ByteVec& b) { b[16] = 2; }),
                     std::function<void(ByteVec&)>([](ByteVec& b) { b[19] = 0; }),
                     std::function<void(ByteVec&)>([](ByteVec& b) { b.resize(100); })}) {
    // A fresh copy for each change, so the changes do not add up.
    ByteVec bad = r;
    spoil(bad);
    EXPECT_EQ(ReadDotSplitTable(bad, 512, records.data()), CM_ERR_RESOURCE);
  }
}

}  // namespace
}  // namespace inkdither::testdriver
