// The colour context's resource protocol: ids asked for, row selection, kind
// and variant rules, the curve stage, memory failures and bad resources.
#include <gtest/gtest.h>

#include <cstring>

#include "colour/cm_context.h"
#include "colour/cm_interface.h"
#include "colour/index_table.h"
#include "kernels/kernels.h"
#include "platform/memory.h"
#include "platform/message_box.h"
#include "platform/testing/child_process.h"
#include "tests/test_support.h"

namespace inkdither::testdriver {
namespace {

Configuration ColourConfig() { return StandardConfiguration(KernelId::kColour1Bit); }

// Copies the table out, so the result stays valid after the colour context is deleted. The handle
// must belong to a context whose table is there, as the pointer is not checked.
std::vector<std::uint8_t> GridOf(HGLOBAL colour) {
  const CmLut* lut = CmGetLut(colour);
  return std::vector<std::uint8_t>(lut->data, lut->data + lut->data_size);
}

// Id 0 is the index text, whose selected row names the next id. With a valid reference record four
// curve resources follow, in the order 980, 990, 1900, 1950.
TEST(ColourProtocol, AsksForResourcesInOrder) {
  struct Case {
    const char* what;
    bool reference;
    std::vector<int> ids;
  } cases[] = {
      {"without a reference record the table is complete after the LUT", false, {0, kStandardRow}},
      {"a valid reference record adds the curve stage", true, {0, kStandardRow, 980, 990, 1900, 1950}},
  };
  for (const auto& c : cases) {
    Session s(c.reference ? WithCurveStage(ColourConfig()) : ColourConfig());
    EXPECT_EQ(s.SetUpColour(), CM_OK) << c.what;
    EXPECT_EQ(s.colour_ids(), c.ids) << c.what;
    const CmLut* lut = CmGetLut(s.colour());
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(lut->row_id, kStandardRow);
    EXPECT_EQ(lut->halftone_set_id, kStandardSet);
    EXPECT_EQ(lut->channels, 6u);
  }
}

// Each record breaks one part of the layout: the letters 'C' 'W' ':', one byte (7 here), six
// values, then 0xFE 0xFF. A broken record is no error; set-up ends after the index and the lookup
// table, as the two recorded ids show.
TEST(ColourProtocol, ReferenceRecordMustBeWhole) {
  struct Case {
    const char* what;
    ByteVec record;
  } cases[] = {
      {"a value below 30", ReferenceRecord(7, {50, 29, 50, 50, 50, 50})},
      {"a value above 70", ReferenceRecord(7, {50, 50, 71, 50, 50, 50})},
      {"wrong letters", ByteVec{'C', 'X', ':', 7, 50, 50, 50, 50, 50, 50, 0xFE, 0xFF}},
      {"no end bytes", ByteVec{'C', 'W', ':', 7, 50, 50, 50, 50, 50, 50, 0xFE, 0x00}},
  };
  for (const auto& c : cases) {
    Configuration config = ColourConfig();
    auto keyed = std::make_shared<KeyedList>();
    keyed->add(CM_KEY_REFERENCE, c.record);
    config.set_keyed(keyed);
    Session s(config);
    EXPECT_EQ(s.SetUpColour(), CM_OK) << c.what;
    EXPECT_EQ(s.colour_ids().size(), 2u) << c.what;
  }
}

// The chosen curve is read off the result: curve n raises each grid byte by n, capped at 255, so
// comparing with a table built without curves tells which one was applied.
TEST(ColourProtocol, CurveStagePicksCurvesByReferenceAndMeasuredValues) {
  Session plain(ColourConfig());
  ASSERT_EQ(plain.SetUpColour(), CM_OK);
  const auto base = GridOf(plain.colour());
  struct Case {
    const char* what;
    std::uint8_t mode;
    std::vector<std::uint8_t> measured;
    int curve;
  } cases[] = {
      {"mode 1, all within 2: every channel takes curve 10", 1, {48, 52, 51, 49, 50, 50}, 10},
      {"mode 2, equal values take curve 18", 2, {50, 50, 50, 50, 50, 50}, 18},
      {"mode 1, measured 20 below: (20 - 30 + 50) / 2", 1, {30, 30, 30, 30, 30, 30}, 20},
      {"mode 2, measured far above: clamped at 0", 2, {70, 70, 70, 70, 70, 70}, 0},
  };
  for (const auto& c : cases) {
    Session s(WithCurveStage(ColourConfig(), c.mode, c.measured));
    ASSERT_EQ(s.SetUpColour(), CM_OK) << c.what;
    const auto grid = GridOf(s.colour());
    ASSERT_EQ(grid.size(), base.size());
    for (std::size_t i = 0; i < grid.size(); ++i)
      ASSERT_EQ(grid[i], std::min(255, base[i] + c.curve)) << c.what << " byte " << i;
  }
}

// A failing curve resource answers an error but does not spoil the table: it stays byte for byte
// what a set-up without the curve stage gives. The context then takes no more resources, though it
// must still be deleted.
TEST(ColourProtocol, CurveStageErrorLeavesUsableTableWithoutCurves) {
  Session plain(ColourConfig());
  ASSERT_EQ(plain.SetUpColour(), CM_OK);
  const auto base = GridOf(plain.colour());
  struct Case {
    const char* what;
    int id;
    ByteVec resource;
  } cases[] = {
      {"a curve-map group longer than 20 bytes", 980, ByteVec(30, 1)},
      {"a curve slot above 19", 980, CurveMap({{7, 0, 1, 2, 3, 4, 20}})},
      {"no matching curve index row", 1900, IndexText(IndexContents{})},
      {"a curve set too short", 1950, ByteVec(256 * 20, 0)},
  };
  for (const auto& c : cases) {
    Configuration config = WithCurveStage(ColourConfig());
    // Swaps one of the curve resources for a bad one; the others stay as WithCurveStage made them,
    // so the request loop gets as far as the bad id.
    config.colour[c.id] = c.resource;
    HGLOBAL h = nullptr;
    EXPECT_EQ(RunColourBounded(config, h), CM_ERR_RESOURCE) << c.what;
    EXPECT_EQ(GridOf(h), base) << c.what;
    // Starting at 5 shows that the refused call itself writes -1.
    int next = 5;
    const unsigned char any[4] = {};
    EXPECT_EQ(CmSetResource(h, any, &next), CM_ERR_RESOURCE) << c.what;
    EXPECT_EQ(next, -1);
    EXPECT_EQ(CmDelete(h), CM_OK);
  }
}

// Once the last id is answered, even the valid lookup table is refused, and the grid compared
// before and after shows that the refused call changed nothing.
TEST(ColourProtocol, ResourcesAfterCompletionAreRefused) {
  Session s(ColourConfig());
  ASSERT_EQ(s.SetUpColour(), CM_OK);
  const auto base = GridOf(s.colour());
  int next = 7;
  const ByteVec& lut = s.config().colour.at(kStandardRow);
  EXPECT_EQ(CmSetResource(s.colour(), lut.data(), &next), CM_ERR_RESOURCE);
  EXPECT_EQ(next, -1);
  EXPECT_EQ(GridOf(s.colour()), base);
}

IndexSelection Select(const IndexContents& contents, IndexKeys keys) {
  ByteVec text = IndexText(contents);
  return SelectIndexRow(Bytes(text.data(), text.size() - 1), keys);
}

// The defaults match the keys {1, 0, 0, 1, 720, 720, 1} used below, so a case changes just the
// field it is about.
IndexRow Row(int id, int set, const char* first = "K1", int xres = 720, int bits = 1) {
  return IndexRow{id, set, first, "P0", xres, 720, "V0", 1, bits};
}

// A later match replaces an earlier one and brings both of its ids with it. That is why a last
// matching row with id 0 turns the answer into an error while its set id 501 remains.
TEST(IndexTable, SelectsTheLastMatchingRow) {
  // The first key is the position of the row's K name in the first name list, and the third that
  // of its P name plus second_base: base 40 and position 0 give 40.
  const IndexKeys keys{1, 0, 0, 1, 720, 720, 1};
  struct Case {
    const char* what;
    IndexContents contents;
    IndexKeys keys;
    DWORD code;
    int row, set, version;
  } cases[] = {
      {"one row matches", {.rows = {Row(1201, 500)}}, keys, CM_OK, 1201, 500, 300},
      {"no row matches", {.rows = {Row(1201, 500, "K3")}}, keys, CM_ERR_RESOURCE, 0, -1, 300},
      {"the later of two matches wins", {.rows = {Row(1201, 500), Row(1202, 501)}}, keys, CM_OK, 1202, 501, 300},
      {"a row id of 0 counts as no match", {.rows = {Row(1201, 500), Row(0, 501)}}, keys, CM_ERR_RESOURCE, 0, 501,
       300},
      {"set id 0 stands for -1", {.rows = {Row(1201, 0)}}, keys, CM_OK, 1201, -1, 300},
      {"version 300 matches bits", {.rows = {Row(1201, 500, "K1", 720, 2)}}, keys, CM_ERR_RESOURCE, 0, -1, 300},
      {"a blank after the marker leaves version 200: bits are not matched",
       {.marker = "// 300", .rows = {Row(1201, 500, "K1", 720, 2)}}, keys, CM_OK, 1201, 500, 200},
      {"resolution must match", {.rows = {Row(1201, 500, "K1", 360)}}, keys, CM_ERR_RESOURCE, 0, -1, 300},
      {"an unknown name takes position 0", {.rows = {Row(1201, 500, "K9")}}, IndexKeys{0, 0, 0, 1, 720, 720, 1},
       CM_OK, 1201, 500, 300},
      {"a name listed twice takes its later position",
       {.rows = {Row(1201, 500, "K1")}, .first_names = {"K1", "K0", "K1"}}, IndexKeys{2, 0, 0, 1, 720, 720, 1},
       CM_OK, 1201, 500, 300},
      {"a base before the second names is added",
       {.rows = {Row(1201, 500)}, .second_base = 40, .second_names = {"P0"}}, IndexKeys{1, 0, 40, 1, 720, 720, 1},
       CM_OK, 1201, 500, 300},
      {"LF line ends work alike", {.rows = {Row(1201, 500)}, .line_end = "\n"}, keys, CM_OK, 1201, 500, 300},
  };
  for (const auto& c : cases) {
    IndexSelection sel = Select(c.contents, c.keys);
    EXPECT_EQ(sel.code, c.code) << c.what;
    EXPECT_EQ(sel.row_id, c.row) << c.what;
    EXPECT_EQ(sel.halftone_set_id, c.set) << c.what;
    EXPECT_EQ(sel.version, c.version) << c.what;
  }
}

// The limit on rows lies between 200 and 201. These rows match the keys, so it is the limit and
// not a failed match that refuses 201 of them; ids run from 1000, which makes the last of 200 rows
// 1199.
TEST(IndexTable, RefusesIndexesBeyondItsLimits) {
  const IndexKeys keys{1, 0, 0, 1, 720, 720, 1};
  IndexContents too_many_rows;
  for (int i = 0; i < 201; ++i) too_many_rows.rows.push_back(Row(1000 + i, 500));
  IndexContents long_name{.rows = {Row(1201, 500)}, .first_names = {"K0", "K1", "ABCDEFGHIJKL"}};
  IndexContents too_many_names{.rows = {Row(1201, 500)}};
  too_many_names.first_names.assign(13, "K1");
  for (const IndexContents* contents : {&too_many_rows, &long_name, &too_many_names})
    EXPECT_EQ(Select(*contents, keys).code, CM_ERR_RESOURCE);
  IndexContents two_hundred;
  for (int i = 0; i < 200; ++i) two_hundred.rows.push_back(Row(1000 + i, 500));
  EXPECT_EQ(Select(two_hundred, keys).row_id, 1199);
}

// CmNew applies these rules to its own copy of the parameters, so they are read from the context.
// 0x10005 gives variant 5 from its low 16 bits, while the kept cm.variant stays 0x10005.
TEST(ColourProtocol, KindAndVariantRules) {
  struct Case {
    const char* what;
    int kind, variant, colour_mode, layout;
    int want_kind, want_variant, want_cm_variant;
  } cases[] = {
      {"kind 0 becomes kind 3 with variant field 2 (variant 4)", 0, 7, 0, 1, 3, 4, 2},
      {"variant is the low 16 bits", 1, 0x10005, 0, 1, 1, 5, 0x10005},
      {"colour mode 1 makes variant 4", 1, 5, 1, 1, 1, 4, 5},
      {"colour mode 4 clears both", 1, 5, 4, 1, 1, 0, 0},
      {"grey input takes variant 0", 1, 5, 0, 0, 1, 0, 5},
  };
  for (const auto& c : cases) {
    CmParams cm{};
    cm.variant = c.variant;
    cm.colour_mode = c.colour_mode;
    HalftoneParams ht{};
    ht.kind = c.kind;
    ht.pixel_layout = c.layout;
    int next = -5;
    HGLOBAL h = nullptr;
    ASSERT_EQ(CmNew(&cm, &ht, nullptr, &next, &h), CM_OK);
    EXPECT_EQ(next, 0);
    auto* ctx = static_cast<CmContext*>(LockHandle(h));
    EXPECT_EQ(ctx->ht.kind, c.want_kind) << c.what;
    EXPECT_EQ(ctx->variant, c.want_variant) << c.what;
    EXPECT_EQ(ctx->cm.variant, c.want_cm_variant) << c.what;
    UnlockHandle(h);
    EXPECT_EQ(ht.kind, c.kind) << "the caller's block is not changed";
    EXPECT_EQ(CmDelete(h), CM_OK);
  }
}

// The same colour_model_kind of 1 is refused with types 50 and 51 and accepted with type 128. The
// type is known only from the lookup table, so the error cannot come before that resource is
// handed over.
TEST(ColourProtocol, ColourModelKindIsCheckedOnlyWhenTheGridIsRebuilt) {
  for (std::uint8_t type : {50, 51, 128}) {
    Configuration c = ColourConfig();
    LutContents lut;
    lut.type = type;
    lut.node_colour = SixInkSeparation;
    c.colour[kStandardRow] = LutResource(lut);
    c.cm.colour_model_kind = 1;
    Session s(c);
    EXPECT_EQ(s.SetUpColour(), type == 128 ? CM_OK : CM_ERR_PARAM) << "type " << int(type);
  }
}

// Fails the first allocation, then the second and so on, each with a fresh session, until a run
// needs fewer than n allocations and succeeds. The limit of 64 ends the loop if no run succeeds,
// and completed catches that case.
TEST(ColourProtocol, EachAllocationFailingInTurnGives0x101AndLeaksNothing) {
  platform::testing::ScopedMachineRoot root;
  const std::size_t before = platform::LiveAllocationCount();
  bool completed = false;
  for (unsigned long n = 1; n < 64 && !completed; ++n) {
    platform::ClearMessageBoxLog();
    Session s(WithCurveStage(ColourConfig()));
    // Armed after the session is built and disarmed straight after set-up, so neither the
    // configuration nor the checks meet the failure.
    platform::FailNthAllocation(n);
    const DWORD code = s.SetUpColour();
    platform::FailNthAllocation(0);
    if (code == CM_OK) {
      completed = true;
      EXPECT_TRUE(platform::MessageBoxLog().empty());
    } else {
      EXPECT_EQ(code, CM_ERR_ALLOC) << "allocation " << n;
      auto log = platform::MessageBoxLog();
      ASSERT_EQ(log.size(), 1u) << "allocation " << n;
      EXPECT_EQ(log[0].caption, "Alloc");
      EXPECT_EQ(log[0].text.rfind("size = ", 0), 0u) << log[0].text;
      EXPECT_EQ(log[0].owner, 0u);
    }
    // Deleting before the count is taken also covers a context left half built; with no context at
    // all it simply answers CM_OK.
    EXPECT_EQ(s.DeleteColour(), CM_OK);
    EXPECT_EQ(platform::LiveAllocationCount(), before) << "allocation " << n;
  }
  EXPECT_TRUE(completed);
}

TEST(ColourProtocol, BadLookupTableResourcesAreRefused) {
  LutContents good;
  good.node_colour = SixInkSeparation;
  good.extra = ExtraBlockKind1(2);
  const ByteVec base = LutResource(good);
  // Node lists start at byte 76, right after the axis lengths in 72 to 74 and the channel count in
  // 75. Each list here has 9 entries, so nodes + 8 ends the first axis and nodes + 9 starts the
  // second.
  const std::size_t nodes = 76;
  struct Case {
    const char* what;
    std::function<void(ByteVec&)> spoil;
  } cases[] = {
      {"type 52", [](ByteVec& r) { r[15] = 52; }},
      {"one node per axis", [](ByteVec& r) { r[72] = r[73] = r[74] = 1; }},
      {"37 nodes per axis", [](ByteVec& r) { r[72] = r[73] = r[74] = 37; }},
      {"axes of different lengths", [](ByteVec& r) { r[73] = 8; }},
      {"no channels", [](ByteVec& r) { r[75] = 0; }},
      {"21 channels", [](ByteVec& r) { r[75] = 21; }},
      {"a node list that does not start at 0", [&](ByteVec& r) { r[nodes] = 1; }},
      {"a node list that does not end at 255", [&](ByteVec& r) { r[nodes + 8] = 254; }},
      {"a node list that is not increasing", [&](ByteVec& r) { r[nodes + 9 + 3] = r[nodes + 9 + 2]; }},
      {"an extra block beyond the resource", [](ByteVec& r) { r[16] = 0xF0; r[17] = 0xFF; }},
      {"an extra block size beyond the resource", [](ByteVec& r) { r[22] = 1; }},
      {"a grid cut short", [](ByteVec& r) { r.resize(1000); }},
  };
  for (const auto& c : cases) {
    ByteVec r = base;
    c.spoil(r);
    HGLOBAL h = nullptr;
    int next = 0;
    Configuration config = ColourConfig();
    ASSERT_EQ(CmNew(&config.cm, &config.ht, nullptr, &next, &h), CM_OK);
    const ByteVec& index = config.colour.at(0);
    // CmConsumeResource is given the size along with the bytes, which is what allows a grid cut to
    // 1000 bytes to be noticed.
    ASSERT_EQ(CmConsumeResource(h, Bytes(index.data(), index.size()), &next), CM_OK);
    EXPECT_EQ(CmConsumeResource(h, Bytes(r.data(), r.size()), &next), CM_ERR_RESOURCE) << c.what;
    EXPECT_EQ(next, -1);
    EXPECT_EQ(CmDelete(h), CM_OK);
  }
}

// Missing parameter blocks are refused by CmNew with CM_ERR_PARAM, whereas a null resource gives
// CM_ERR_RESOURCE and leaves a context that still has to be deleted.
TEST(ColourProtocol, NullArgumentsAreRefused) {
  Configuration c = ColourConfig();
  HGLOBAL h = nullptr;
  int next = 0;
  EXPECT_EQ(CmNew(nullptr, &c.ht, nullptr, &next, &h), CM_ERR_PARAM);
  EXPECT_EQ(CmNew(&c.cm, nullptr, nullptr, &next, &h), CM_ERR_PARAM);
  ASSERT_EQ(CmNew(&c.cm, &c.ht, nullptr, &next, &h), CM_OK);
  EXPECT_EQ(CmSetResource(h, nullptr, &next), CM_ERR_RESOURCE);
  EXPECT_EQ(CmDelete(h), CM_OK);
}

}  // namespace
}  // namespace inkdither::testdriver
