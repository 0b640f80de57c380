// The page records the preview receives: the layout of plain, N-up and
// poster sheets, mirroring, orientation flags and continuous paper.
#include <gtest/gtest.h>

#include "preview/page_layout.h"
#include "tests/preview_doubles.h"

// Rectangles compared and printed by the checks below.
inline bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// This and the comparison above sit in the global namespace beside RECT, where gtest's templates
// find them by argument-dependent lookup; in the unnamed namespace below, EXPECT_EQ would not see
// them.
inline std::ostream& operator<<(std::ostream& out, const RECT& r) {
  return out << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
}

namespace jobkeep {
namespace {

// Stricter than a test for no area: (10, 20, 10, 20) is empty but not zero. That tells an unused
// slot from a used one that was moved by the margins.
bool IsZero(const RECT& r) { return r == RECT{}; }


// The margins surround the printable area: 10 + 1000 + 30 gives the width 1040 and 20 + 2000 + 40
// the height 2060. Layout rectangles start at (0, 0) and move by the left and top margins.
TEST(PreviewLayout, APlainSheetHasItsPaperFrameAndOneImage) {
  testing::FakePreviewJob job;
  job.PlainSheet();
  // The numbers after the sheet are the page, counted from 1, the pages per sheet and the tiles
  // per sheet.
  const PREVIEWPAGEINFO info = ComputePageInfo(ReadSheetLayout(job, 0), 1, 1, 1);
  EXPECT_EQ(info.paper_width, 1040u);
  EXPECT_EQ(info.paper_height, 2060u);
  EXPECT_EQ(info.page_frame, (RECT{10, 20, 1010, 2020}));
  EXPECT_EQ(info.images[0], (RECT{10, 20, 1010, 2020}));
  EXPECT_EQ(info.placements[0], (RECT{10, 20, 1010, 2020}));
  EXPECT_TRUE(IsZero(info.images[1]) && IsZero(info.placements[1]));
  EXPECT_EQ(info.select, 1u);
  EXPECT_TRUE(IsZero(info.roll_frame));
  EXPECT_EQ(info.flags, 0u);
}

TEST(PreviewLayout, MarginCorrectionsOfTheLongFormAreSubtracted) {
  testing::FakePreviewJob job;
  job.PlainSheet();
  // Words 10, 11 and 12 reduce the left, top and right margins: 10 - 5 = 5, 20 - 6 = 14 and 30 - 7
  // = 23.
  job.geometry[10] = 5;
  job.geometry[11] = 6;
  job.geometry[12] = 7;
  job.geometry[13] = 8;
  const PREVIEWPAGEINFO info = ComputePageInfo(ReadSheetLayout(job, 0), 1, 1, 1);
  EXPECT_EQ(info.paper_width, 1000u + 5 + 23);
  EXPECT_EQ(info.page_frame, (RECT{5, 14, 1005, 2014}));
}

TEST(PreviewLayout, PageThreeOfAFourTilePosterIsTileTwoSelectedAsInTheLayout) {
  testing::FakePreviewJob job;
  job.PlainSheet();
  job.tiles = 4;
  for (int e = 0; e < 4; ++e) {
    // Each tile has its own image offset and place, and tile 2 alone is unselected, so picking a
    // wrong tile shows. Tile 2 sits at (0, 1000) with image (2, 2, 102, 202).
    job.SetEntry(e, e == 2 ? 0 : 1, 500 * (e % 2), 1000 * (e / 2), RECT{e, e, 100 + e, 200 + e}, 500, 1000);
  }
  const SheetLayout sheet = ReadSheetLayout(job, 0);
  // Page 3 maps to tile (3 - 1) % 4 = 2. That tile alone goes into slot 0, so slot 1 stays zero
  // although the sheet has four entries.
  const PREVIEWPAGEINFO page3 = ComputePageInfo(sheet, 3, 1, 4);
  EXPECT_EQ(page3.select, 0u);
  EXPECT_EQ(page3.images[0], (RECT{12, 22, 112, 222}));
  EXPECT_EQ(page3.placements[0], (RECT{10, 1020, 510, 2020}));
  EXPECT_TRUE(IsZero(page3.images[1]));
  const PREVIEWPAGEINFO page4 = ComputePageInfo(sheet, 4, 1, 4);
  EXPECT_EQ(page4.select, 1u);
  EXPECT_EQ(page4.placements[0], (RECT{510, 1020, 1010, 2020}));
  // Page 5 is tile 0 of the next sheet.
  EXPECT_EQ(ComputePageInfo(sheet, 5, 1, 4).placements[0], (RECT{10, 20, 510, 1020}));
}

TEST(PreviewLayout, ATwoUpSheetFillsTwoRectanglesOfEachKind) {
  testing::FakePreviewJob job;
  job.PlainSheet();
  job.pages_per_sheet = 2;
  job.SetEntry(0, 1, 0, 0, RECT{0, 0, 400, 900}, 500, 1000);
  job.SetEntry(1, 1, 0, 1000, RECT{0, 1000, 400, 1900}, 500, 1000);
  // Unlike poster tiles, the two pages of an N-up sheet share one record. Entry 1's image (0,
  // 1000, 400, 1900) moves by (10, 20) into slot 1 as (10, 1020, 410, 1920).
  const PREVIEWPAGEINFO info = ComputePageInfo(ReadSheetLayout(job, 0), 1, 2, 1);
  EXPECT_EQ(info.images[0], (RECT{10, 20, 410, 920}));
  EXPECT_EQ(info.images[1], (RECT{10, 1020, 410, 1920}));
  EXPECT_EQ(info.placements[0], (RECT{10, 20, 510, 1020}));
  EXPECT_EQ(info.placements[1], (RECT{10, 1020, 510, 2020}));
  EXPECT_TRUE(IsZero(info.images[2]) && IsZero(info.images[3]));
  EXPECT_TRUE(IsZero(info.placements[2]) && IsZero(info.placements[3]));
}

TEST(PreviewLayout, MirroringWithRotationZeroSwapsTheMarginsAndFlipsTheRectangles) {
  testing::FakePreviewJob job;
  job.PlainSheet();
  job.SetEntry(0, 1, 0, 0, RECT{0, 0, 100, 200}, 300, 400);
  job.mirrored = 1;
  const PREVIEWPAGEINFO info = ComputePageInfo(ReadSheetLayout(job, 0), 1, 1, 1);
  // l = 30, r = 10: frame (30, 20, 1030, 2020) flipped across 1040.
  EXPECT_EQ(info.paper_width, 1040u);
  EXPECT_EQ(info.page_frame, (RECT{10, 20, 1010, 2020}));
  // With the swapped margins the image is (30, 20, 130, 220); 1040 - 130 = 910 and 1040 - 30 =
  // 1010 become its new left and right. The frame ends where an unmirrored one would, so the
  // smaller rectangles are what shows the flip.
  EXPECT_EQ(info.images[0], (RECT{910, 20, 1010, 220}));
  EXPECT_EQ(info.placements[0], (RECT{710, 20, 1010, 420}));
  // Flipped like the others, a zero rectangle would become (1040, 0, 1040, 0).
  EXPECT_TRUE(IsZero(info.images[1]));  // empty rectangles stay empty
  EXPECT_EQ(info.flags, 0u);
}

TEST(PreviewLayout, MirroringWithRotationTwoSwapsTopAndBottom) {
  testing::FakePreviewJob job;
  job.PlainSheet();
  job.mirrored = 1;
  job.rotation = 2;
  const PREVIEWPAGEINFO info = ComputePageInfo(ReadSheetLayout(job, 0), 1, 1, 1);
  // t = 40, b = 20; l and r stay, then the flip across 1040.
  EXPECT_EQ(info.page_frame, (RECT{30, 40, 1030, 2040}));
  EXPECT_EQ(info.flags, 1u);
}

TEST(PreviewLayout, OrientationFlagsFollowRotationMirroringAndAutoRotation) {
  struct Case {
    int rotation, mirrored, auto_rotate;
    DWORD flags;
  };
  // In these rows 4 is set exactly when auto_rotate is, and mirroring then toggles 2: rotation 0
  // goes from 7 to 5, rotation 2 from 4 to 6.
  const Case cases[] = {
      {0, 0, 0, 0}, {1, 0, 0, 2}, {2, 0, 0, 1}, {3, 0, 0, 3},
      {0, 0, 1, 4 | 1 | 2}, {1, 0, 1, 4 | 1}, {2, 0, 1, 4}, {3, 0, 1, 4 | 2},
      {0, 1, 1, 4 | 1}, {1, 1, 1, 4 | 1 | 2}, {2, 1, 1, 4 | 2}, {3, 1, 1, 4},
  };
  for (const Case& c : cases) {
    testing::FakePreviewJob job;
  job.PlainSheet();
    job.rotation = c.rotation;
    job.mirrored = c.mirrored;
    job.auto_rotate = c.auto_rotate;
    EXPECT_EQ(ComputePageInfo(ReadSheetLayout(job, 0), 1, 1, 1).flags, c.flags)
        << "rotation " << c.rotation << " mirrored " << c.mirrored << " auto " << c.auto_rotate;
  }
}

TEST(PreviewLayout, ContinuousPaperGivesARollFrameAndModeOneTakesTheLongPaperSize) {
  struct Case {
    int rotation;
    DWORD mode;
    bool copy_document;
    DWORD paper_width, paper_height;
    RECT frame, roll;
  };
  const Case cases[] = {
      // Mode 2: the roll is the paper, nothing moves.
      {0, 2, false, 1040, 2060, {10, 20, 1010, 2020}, {0, 0, 1040, 2060}},
      // Mode 1, rotation 0: the width becomes DWORD 8; nothing moves.
      {0, 1, false, 1500, 2060, {10, 20, 1010, 2020}, {0, 0, 1040, 2060}},
      // Mode 1, rotation 1: the width becomes DWORD 8 and all moves right by 460.
      {1, 1, false, 1500, 2060, {470, 20, 1470, 2020}, {460, 0, 1500, 2060}},
      // Mode 1, rotation 2 (rot AND 1 = mirror = 0): the height becomes DWORD 9, all moves down by 940.
      {2, 1, false, 1040, 3000, {10, 960, 1010, 2960}, {0, 940, 1040, 3000}},
      // Mode 1, rotation 3: height replaced, nothing moves.
      {3, 1, false, 1040, 3000, {10, 20, 1010, 2020}, {0, 0, 1040, 2060}},
      // Copy-document mode keeps the sheet's paper.
      {1, 1, true, 1040, 2060, {10, 20, 1010, 2020}, {0, 0, 1040, 2060}},
  };
  for (const Case& c : cases) {
    testing::FakePreviewJob job;
  job.PlainSheet();
    job.rotation = c.rotation;
    job.copy_document = c.copy_document;
    // Words 8 and 9 are set in every row, so the mode 2 and copy-document rows also show that they
    // are ignored there. The shifts follow from them: 1500 - 1040 = 460 and 3000 - 2060 = 940.
    job.geometry[8] = 1500;
    job.geometry[9] = 3000;
    job.geometry[14] = c.mode;
    const PREVIEWPAGEINFO info = ComputePageInfo(ReadSheetLayout(job, 0), 1, 1, 1);
    SCOPED_TRACE("rotation " + std::to_string(c.rotation) + " mode " + std::to_string(c.mode));
    EXPECT_EQ(info.paper_width, c.paper_width);
    EXPECT_EQ(info.paper_height, c.paper_height);
    EXPECT_EQ(info.page_frame, c.frame);
    EXPECT_EQ(info.roll_frame, c.roll);
  }
}

TEST(PreviewLayout, AShortLayoutTableReadsAsZeros) {
  testing::FakePreviewJob job;
  job.PlainSheet();
  job.pages_per_sheet = 4;
  job.layout.resize(kPreviewLayoutEntrySize + 10);  // entry 1 is cut
  const PREVIEWPAGEINFO info = ComputePageInfo(ReadSheetLayout(job, 0), 1, 4, 1);
  EXPECT_EQ(info.images[0], (RECT{10, 20, 1010, 2020}));
  // A used slot whose entry reads as zeros is still moved by the margins, which gives (10, 20, 10,
  // 20) rather than a zero rectangle.
  EXPECT_EQ(info.images[1], (RECT{10, 20, 10, 20}));
}

}  // namespace
}  // namespace jobkeep
