// The page store: lookups in arrival order, unknown numbers, keys of a page.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "store/band_table.h"
#include "store/preview_pages.h"

namespace peekview {
namespace {

// The rectangles hold distinct values, so a test can tell which field and which edge it got back.
// Only placement 2 is filled; the record is otherwise zero-initialised.
PREVIEWPAGEINFO RecordWithPaper(DWORD width) {
  PREVIEWPAGEINFO record{};
  record.paper_width = width;
  record.paper_height = 2 * width;
  record.page_frame = RECT{1, 2, 3, 4};
  record.placements[2] = RECT{5, 6, 7, 8};
  return record;
}

// Each test gets a fresh fixture object and so starts with an empty store.
class PageStore : public ::testing::Test {
 protected:
  // Pages numbered as given, each with one area of id 10 × number.
  void Add(std::initializer_list<int> numbers) {
    for (int n : numbers) {
      auto page = std::make_unique<CPreviewPage>(n, RecordWithPaper(100 * n), 1);
      // The area must be attached before the page is moved into the store, because the local
      // pointer is null afterwards.
      page->AddArea(std::make_unique<CPreviewArea>(0, 10 * n, RECT{0, 0, n, n}, RECT{}));
      store_.AddPage(std::move(page));
    }
  }
  // Maps "no page" to 0 so that the tables can hold plain numbers. This works because the tests
  // number their pages from 1.
  static int Number(const CPreviewPage* page) { return page ? page->PageNumber() : 0; }
  CPreviewPages store_;
};

TEST_F(PageStore, NeighboursFollowListOrder) {
  Add({1, 2, 3});
  struct Case {
    int n, after, before;
  } const cases[] = {{1, 2, 0}, {2, 3, 1}, {3, 0, 2}, {7, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(Number(store_.PageAfter(c.n)), c.after);
    EXPECT_EQ(Number(store_.PageBefore(c.n)), c.before);
  }
}

// An unknown page has an area count of -1, which keeps it apart from a page with 0 areas. The
// arrays start at -5 to show that a failed lookup leaves the kinds untouched.
TEST_F(PageStore, UnknownNumbersGiveNothing) {
  Add({1, 2});
  EXPECT_EQ(store_.FindPage(9), nullptr);
  EXPECT_EQ(store_.AreaCount(9), -1);
  PREVIEWPAGEINFO record{};
  int kinds[1] = {-5}, ids[1] = {-5};
  EXPECT_FALSE(store_.RecordAndAreaKeys(9, &record, kinds, ids));
  EXPECT_EQ(kinds[0], -5);
  const RECT none = store_.PlacementRect(9, 2);
  EXPECT_EQ(none.right, 0);
  CPreviewPages empty;
  EXPECT_EQ(empty.PageAfter(1), nullptr);
  EXPECT_EQ(empty.PageBefore(1), nullptr);
}

// PageAfter searches for the number from the front and PageBefore from the back. With 1, 2, 2, 3,
// PageBefore(2) stops at the second page 2 and returns the first one. A shared search direction
// would change one of these results.
TEST_F(PageStore, DuplicateNumbersFindTheFirstAndNeighboursUseTheirEnds) {
  Add({1, 2, 2, 3});
  EXPECT_EQ(store_.FindPage(2)->Record().paper_width, 200u);
  // After the first page 2 comes the second one; before the last page 2 the first.
  EXPECT_EQ(store_.PageAfter(2), store_.PageBefore(3));
  EXPECT_EQ(store_.PageBefore(2), store_.FindPage(2));
}

TEST_F(PageStore, RecordAndKeysOfAPage) {
  Add({1, 2});
  PREVIEWPAGEINFO record{};
  // The caller supplies the arrays, with room for as many entries as the page has areas, which is
  // one here.
  int kinds[1] = {-1}, ids[1] = {-1};
  ASSERT_TRUE(store_.RecordAndAreaKeys(2, &record, kinds, ids));
  EXPECT_EQ(record.paper_height, 400u);
  EXPECT_EQ(kinds[0], 0);
  EXPECT_EQ(ids[0], 20);
  EXPECT_EQ(store_.AreaCount(2), 1);
  EXPECT_EQ(store_.PlacementRect(2, 2).bottom, 8);
  const CPreviewPage* page = store_.FindPage(1);
  EXPECT_EQ(page->Paper().right, 100);
  EXPECT_EQ(page->Paper().bottom, 200);
  EXPECT_EQ(page->PageFrame().left, 1);
  EXPECT_EQ(page->ImageRect(4).right, 0);
  ASSERT_NE(page->FindArea(0, 10), nullptr);
  EXPECT_EQ(page->FindArea(0, 10)->FirstCopy().right, 1);
  // An area is found by kind and id together: id 10 exists on this page, but under kind 0.
  EXPECT_EQ(page->FindArea(2, 10), nullptr);
}

// The received count is kept apart from the stored pages, so one added page and two counted ones
// give 2. Reset clears both, while resolution, order and pages per sheet survive because they
// belong to the job.
TEST_F(PageStore, ResetEmptiesButKeepsTheJob) {
  PREVIEWJOBINFO job{};
  job.resolution = 360;
  job.reverse_order = 1;
  job.pages_per_sheet = 2;
  store_.StoreJobInfo(job);
  Add({1});
  store_.CountReceivedPage();
  store_.CountReceivedPage();
  EXPECT_EQ(store_.PagesReceived(), 2);
  store_.Reset();
  EXPECT_EQ(store_.PagesReceived(), 0);
  EXPECT_EQ(store_.FindPage(1), nullptr);
  EXPECT_EQ(store_.Resolution(), 360);
  EXPECT_TRUE(store_.ReverseOrder());
  EXPECT_EQ(store_.PagesPerSheet(), 2);
}

}  // namespace
}  // namespace peekview

namespace peekview {
namespace {

// The refused size, 0x100000000, is one more than a 32-bit field can hold and would be cut to 0. A
// refusal returns false and leaves the entry with a null buffer and size 0, so readers must check
// the buffer before using it.
TEST(BandTables, BitmapBlocksAreZeroedOrLeftOutWhenTheyCannotBeHad) {
  BandTable table(2);
  ASSERT_TRUE(table.AllocateBitmap(0, 4096));
  EXPECT_EQ(table.Entry(0).size, 4096u);
  ASSERT_NE(table.Entry(0).buffer, nullptr);
  EXPECT_EQ(std::count(table.Entry(0).buffer, table.Entry(0).buffer + 4096, 0), 4096);
  // Above the entry's 32-bit size field: no block, and no size that would lie.
  EXPECT_FALSE(table.AllocateBitmap(1, 0x100000000ull));
  EXPECT_EQ(table.Entry(1).buffer, nullptr);
  EXPECT_EQ(table.Entry(1).size, 0u);
  // Area ids do not depend on the bitmap: an entry whose block was refused still records which
  // areas it stands for.
  table.SetAreaIds(1, {4, 5});
  EXPECT_EQ(table.Entry(1).area_count, 2u);
  EXPECT_EQ(table.Entry(1).area_ids[1], 5);
}

}  // namespace
}  // namespace peekview
