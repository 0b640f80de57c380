/*
 * Checks how a sheet is cut into bands and how recorded elements are spread over them. The first
 * tests take a plan from its memory budget through strip numbering to the mapping of rectangles
 * onto band numbers. The list and clip tests then use such a plan, and the assignment tests drive
 * AssignBands with a journal that supplies only kinds and bounds. A plan is set up before lists or
 * clip rectangles use it, and the lists show a band's elements after ResetBands and one NextBand
 * per band.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "plan/band_assignment.h"
#include "plan/band_element_lists.h"
#include "plan/band_plan.h"
#include "status/replay_exception.h"

namespace replaycore {
namespace {

using namespace ReplayException;

std::unique_ptr<BandPlan> PlanFor(int output_type) {
  switch (output_type) {
    case 1: return std::make_unique<BandPlan24>();
    case 257: return std::make_unique<BandPlan24Plus8>();
    case 2: return std::make_unique<BandPlan8>();
    default: return std::make_unique<BandPlanFixed32>();
  }
}

TEST(BandPlanTest, BandSizesFollowTheMemoryBudget) {
  struct Case {
    int type, orientation;
    DWORD extent;
    DWORD lines;
    LONG band;
  } cases[] = {
      {1, 0, 4800, 28, 32}, {1, 2, 4800, 27, 32}, {257, 0, 4800, 21, 32},
      {2, 0, 4800, 82, 96}, {1, 0, 2880, 46, 64}, {1, 1, 4800, 28, 32},
  };
  // The line count is rounded up to a multiple of 32: 28 gives 32, 46 gives 64 and 82 gives 96.
  // Orientations 0 and 1 cut rows across the full width, 2 and 3 cut columns of the full height,
  // so the checked side of the band swaps.
  for (const auto& c : cases) {
    const bool rows = c.orientation < 2;
    BandBudget b = c.type == 1 ? BandBudget{24, 4, 28, 24, 1}
                   : c.type == 257 ? BandBudget{32, 4, 28, 24, 1}
                                   : BandBudget{8, 1, 9, 8, 1};
    EXPECT_EQ(BudgetLines(0x80000, 0x20000, b.plane_bits_all, rows ? b.fixed_lines_01 : b.fixed_lines_23, b.bits,
                          b.row_multiplier, c.extent),
              c.lines)
        << c.type << "/" << c.orientation << "/" << c.extent;
    auto plan = PlanFor(c.type);
    const Extent size = rows ? Extent{c.extent, 1000} : Extent{1000, c.extent};
    plan->Setup(c.orientation, size, {1, 1}, {1, 1});
    const RECT band = plan->band_size();
    EXPECT_EQ(rows ? band.bottom : band.right, c.band) << c.type << "/" << c.orientation;
    EXPECT_EQ(rows ? band.right : band.bottom, static_cast<LONG>(c.extent));
  }
}

// Orientations run from 0 to 3, so 4 is an invalid argument rather than a range error. BudgetLines
// must throw when its first two arguments are equal, and Setup when its third argument, the
// divisor in scaling, holds a zero.
TEST(BandPlanTest, EmptyPagesAndBudgetsThatCannotHoldABandAreRefused) {
  BandPlan24 plan;
  EXPECT_THROW(plan.Setup(0, {0, 100}, {1, 1}, {1, 1}), OutOfRange);
  EXPECT_THROW(plan.Setup(0, {100, 0}, {1, 1}, {1, 1}), OutOfRange);
  EXPECT_THROW(plan.Setup(4, {100, 100}, {1, 1}, {1, 1}), InvalidArg);
  EXPECT_THROW(BudgetLines(0x20000, 0x20000, 24, 4, 24, 1, 100), OutOfRange);
  BandPlanFixed32 preview;
  EXPECT_THROW(preview.Setup(0, {100, 100}, {0, 1}, {1, 1}), OutOfRange);
}

// Cuts lie at multiples of 32 from the top or left, whichever way the bands are numbered. With 100
// lines they are 32, 64 and 96, so the short strip from 96 to 100 is band 3 in orientation 0 but
// band 0 in orientation 1.
TEST(BandPlanTest, StripsAreNumberedInEachDirection) {
  struct Case {
    int orientation;
    DWORD width, height;
    int count;
    RECT first, last;
  } cases[] = {
      {0, 50, 100, 4, {0, 0, 50, 32}, {0, 96, 50, 100}},
      {1, 50, 100, 4, {0, 96, 50, 100}, {0, 0, 50, 32}},
      {2, 70, 10, 3, {0, 0, 32, 10}, {64, 0, 70, 10}},
      {3, 70, 10, 3, {64, 0, 70, 10}, {0, 0, 32, 10}},
      {0, 50, 96, 3, {0, 0, 50, 32}, {0, 64, 50, 96}},
      {0, 50, 1, 1, {0, 0, 50, 1}, {0, 0, 50, 1}},
  };
  for (const auto& c : cases) {
    BandPlanFixed32 plan;
    plan.Setup(c.orientation, {c.width, c.height}, {1, 1}, {1, 1});
    ASSERT_EQ(plan.count(), c.count) << c.orientation;
    auto same = [](const RECT& a, const RECT& b) {
      return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    EXPECT_TRUE(same(plan.BandRect(0), c.first)) << c.orientation;
    EXPECT_TRUE(same(plan.BandRect(c.count - 1), c.last)) << c.orientation;
    EXPECT_TRUE(same(plan.BandRect(c.count), RECT{}));
    EXPECT_TRUE(same(plan.BandRect(-1), RECT{}));
    plan.Reset();
    int seen = 0;
    // Reset puts the plan before band 0, so a Next comes first. The walk ends with current equal
    // to count, where the current rectangle is empty.
    for (plan.Next(); plan.current() < plan.count(); plan.Next()) ++seen;
    EXPECT_EQ(seen, c.count);
    EXPECT_TRUE(same(plan.current_rect(), RECT{}));
  }
}

// Right and bottom are exclusive, so the last band comes from bottom minus one: 70 to 140 gives
// 70/32 = 2 and 139/32 = 4. In the upward plan 200 lines make seven strips and strip k is band 6 -
// k, so 190 to 200 touches strips 5 and 6, returned in rising order as bands 0 and 1.
TEST(BandPlanTest, RectanglesMapToTheBandsTheyTouch) {
  BandPlanFixed32 down, up, scaled;
  down.Setup(0, {100, 200}, {1, 1}, {1, 1});
  up.Setup(1, {100, 200}, {1, 1}, {1, 1});
  scaled.Setup(0, {100, 200}, {720, 720}, {360, 360});
  struct Case {
    const BandPlan* plan;
    RECT rect;
    int first, last;
  } cases[] = {
      {&down, {0, 0, 10, 32}, 0, 0},      // a bottom on a boundary stays in the band above
      {&down, {0, 31, 10, 33}, 0, 1},
      {&down, {0, 70, 10, 140}, 2, 4},
      {&down, {5, 5, 5, 50}, -1, -1},     // empty
      {&up, {0, 0, 10, 32}, 6, 6},        // the top strip is the last band from the bottom
      {&up, {0, 192, 10, 200}, 0, 0},     // the bottom strip holds the remainder
      {&up, {0, 190, 10, 200}, 0, 1},
      {&scaled, {0, 64, 10, 130}, 1, 2},  // scaled to half before dividing
  };
  for (const auto& c : cases) {
    BandRange r = c.plan->RectToBands(c.rect);
    EXPECT_EQ(r.first, c.first) << c.rect.top << "-" << c.rect.bottom;
    EXPECT_EQ(r.last, c.last) << c.rect.top << "-" << c.rect.bottom;
  }
}

TEST(BandElementListsTest, ElementsAreActiveExactlyInTheirBandsInRecordedOrder) {
  BandPlanFixed32 plan;
  plan.Setup(0, {100, 320}, {1, 1}, {1, 1});
  BandElementLists lists(&plan);
  lists.AddElement(0, {0, 0, 100, 320});      // every band
  lists.AddElement(1, {0, 70, 10, 140});      // bands 2 to 4
  lists.AddElement(2, {0, 100, 10, 101});     // band 3
  lists.AddElement(3, {0, 0, 0, 0});          // empty: nowhere
  lists.AddElement(4, {0, -50, 10, 10});      // partly above the sheet: band 0
  lists.AddElement(5, {0, 400, 10, 500});     // below the sheet: nowhere
  std::vector<std::vector<DWORD>> active;
  lists.ResetBands();
  for (int b = 0; b < plan.count(); ++b) {
    lists.NextBand();
    active.push_back(lists.active());
  }
  EXPECT_EQ(active[0], (std::vector<DWORD>{0, 4}));
  EXPECT_EQ(active[1], (std::vector<DWORD>{0}));
  EXPECT_EQ(active[2], (std::vector<DWORD>{0, 1}));
  EXPECT_EQ(active[3], (std::vector<DWORD>{0, 1, 2}));
  EXPECT_EQ(active[4], (std::vector<DWORD>{0, 1}));
  EXPECT_EQ(active[5], (std::vector<DWORD>{0}));
  lists.NextBand();  // past the last band nothing changes
  EXPECT_EQ(lists.current(), plan.count() - 1);
  EXPECT_EQ(lists.active(), (std::vector<DWORD>{0}));
  // A copy replays the same bands.
  BandElementLists copy = lists;
  copy.ResetBands();
  copy.NextBand();
  EXPECT_EQ(copy.active(), (std::vector<DWORD>{0, 4}));
}

TEST(BandClipRectsTest, DirtyRectanglesGrowPerBandAndUntouchedBandsStayZero) {
  BandPlanFixed32 plan;
  plan.Setup(0, {100, 96}, {1, 1}, {1, 1});
  BandClipRects clip(&plan);
  clip.Accumulate({10, 5, 20, 40});
  clip.Accumulate({30, 0, 40, 2});
  const RECT b0 = clip.GetBandRect(0), b1 = clip.GetBandRect(1), b2 = clip.GetBandRect(2);
  EXPECT_EQ(b0.left, 10);
  EXPECT_EQ(b0.top, 0);
  EXPECT_EQ(b0.right, 40);
  EXPECT_EQ(b0.bottom, 32);
  EXPECT_EQ(b1.top, 32);
  EXPECT_EQ(b1.bottom, 40);
  EXPECT_EQ(b2.left | b2.top | b2.right | b2.bottom, 0);
}

// A journal of kinds and bounds only.
class ShapeJournal : public Journal {
 public:
  struct Element {
    WORD kind;
    RECT bounds;
  };
  explicit ShapeJournal(std::vector<Element> elements) : Journal(nullptr), elements_(std::move(elements)) {}
  void Index() override {}
  void Close() override {}
  DWORD Count() override { return static_cast<DWORD>(elements_.size()); }
  // at() throws on an index past the end, so a caller that walks beyond the journal fails the test
  // instead of reading stray memory.
  WORD Kind(DWORD i) override { return elements_.at(i).kind; }
  void Bounds(DWORD i, RECT& r) override { r = elements_.at(i).bounds; }
  void SetupSheet(void*, DocPropModule*, int) override {}
  void EndSheet() override {}
  void SetReadMode(int) override {}
  LONG Lock(DWORD) override { return 1; }
  void Unlock(DWORD) override {}
  void UnlockAll() override {}
  const void* Get(DWORD, int&) override { return nullptr; }

 private:
  std::vector<Element> elements_;
};

// Writes x, y and the page rectangle as six consecutive LONGs from byte 4, leaving the first four
// bytes zero. The entry must therefore hold at least 28 bytes.
std::vector<BYTE> Placement(LONG x, LONG y, RECT page) {
  std::vector<BYTE> entry(kPlacementEntrySize);
  const LONG fields[] = {x, y, page.left, page.top, page.right, page.bottom};
  std::memcpy(entry.data() + 4, fields, sizeof fields);
  return entry;
}

std::vector<std::vector<DWORD>> ActivePerBand(BandElementLists& lists, int count) {
  std::vector<std::vector<DWORD>> out;
  lists.ResetBands();
  for (int b = 0; b < count; ++b) {
    lists.NextBand();
    out.push_back(lists.active());
  }
  return out;
}

TEST(BandAssignmentTest, GroupsReplayInEveryBandAMemberReachesAndElementsArePlacedAndClipped) {
  BandPlanFixed32 plan;
  plan.Setup(0, {200, 128}, {1, 1}, {1, 1});
  ShapeJournal journal({{0x0101, {}},                  // 0: set drawing state
                        {0x0302, {0, 0, 10, 10}},      // 1: band 1 once placed
                        {0x0302, {0, 60, 10, 70}},     // 2: band 3 once placed
                        {0x0201, {}},                  // 3: reset
                        {0x0402, {0, 60, 10, 200}},    // 4: clipped to the page: band 3
                        {0x0402, {500, 0, 510, 10}}}); // 5: off the page: nowhere
  auto placement = Placement(5, 40, {0, 40, 100, 120});
  BandElementLists lists(&plan);
  BandClipRects clip(&plan);
  Journal* journals[] = {&journal};
  AssignBands(&lists, journals, 1, placement.data(), &clip);
  auto active = ActivePerBand(lists, plan.count());
  EXPECT_EQ(active[0], (std::vector<DWORD>{}));
  EXPECT_EQ(active[1], (std::vector<DWORD>{0, 1, 3}));
  EXPECT_EQ(active[2], (std::vector<DWORD>{0, 3}));
  EXPECT_EQ(active[3], (std::vector<DWORD>{0, 2, 3, 4}));
  // The group's union counts, not its members one by one.
  const RECT band2 = clip.GetBandRect(2);
  EXPECT_EQ(band2.left, 5);
  EXPECT_EQ(band2.right, 15);
  EXPECT_EQ(clip.GetBandRect(0).right, 0);
}

// The journal has two elements, so ending the open group must not invent index 2 for a reset that
// was not recorded. The null clip argument shows that dirty rectangles are optional.
TEST(BandAssignmentTest, ASetRecordWithoutItsResetAddsNoElementBeyondTheJournal) {
  BandPlanFixed32 plan;
  plan.Setup(0, {100, 64}, {1, 1}, {1, 1});
  ShapeJournal journal({{0x0101, {}}, {0x0302, {0, 0, 10, 10}}});
  auto placement = Placement(0, 0, {0, 0, 100, 64});
  BandElementLists lists(&plan);
  Journal* journals[] = {&journal};
  AssignBands(&lists, journals, 1, placement.data(), nullptr);
  auto active = ActivePerBand(lists, plan.count());
  EXPECT_EQ(active[0], (std::vector<DWORD>{0, 1}));
}

}  // namespace
}  // namespace replaycore
