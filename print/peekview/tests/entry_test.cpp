// The exports, the page fetch and the render thread, through the fake host.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/threads.h"

#include "platform/modules.h"
#include "platform/ui/dc_recording.h"
#include "platform/ui/painting.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "preview_fixture.h"

namespace peekview::testing {
namespace {

using Entry = PreviewTest;

// Version 105 has to come back through the name and through ordinal 1, so importers of either kind
// keep working. Ordinals 2 and 3 are compared by address with their names and are not called.
TEST_F(Entry, VersionByNameAndOrdinal) {
  auto by_name = platform::EntryAs<PreviewGetDLLVersionFunction>(GetProcAddress(library_, "GetDLLVersion"));
  auto by_ordinal = platform::EntryAs<PreviewGetDLLVersionFunction>(GetProcAddress(library_, MAKEINTRESOURCEA(1)));
  ASSERT_NE(by_name, nullptr);
  ASSERT_NE(by_ordinal, nullptr);
  EXPECT_EQ(by_name(), 105);
  EXPECT_EQ(by_ordinal(), 105);
  EXPECT_EQ(GetProcAddress(library_, MAKEINTRESOURCEA(2)), GetProcAddress(library_, "InitPreview"));
  EXPECT_EQ(GetProcAddress(library_, MAKEINTRESOURCEA(3)), GetProcAddress(library_, "StartPreview"));
}

TEST_F(Entry, FrameTitledThenNamedAfterTheDocumentAndEndedByCancel) {
  auto session = Start();
  ASSERT_NE(session->frame(), nullptr);
  EXPECT_TRUE(IsWindowVisible(session->frame()));
  // Until the first page message the title ends in the bare dash, with no blank behind it; the
  // document name and the blank before it arrive together.
  EXPECT_EQ(WindowText(session->frame()), Latin1("Pré-visualização de Impressão QUARN -"));
  session->Page(1);
  EXPECT_EQ(WindowText(session->frame()), Latin1("Pré-visualização de Impressão QUARN - Relatorio.doc"));
  session->Cancel();
  ASSERT_TRUE(session->WaitEnded());
  EXPECT_FALSE(IsWindow(session->frame()));
  const auto log = host_.Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "PreviewEnd(0)");
  // Counted without its argument, so a second end would fail here whichever answer it carried.
  EXPECT_EQ(host_.Count("PreviewEnd"), 1);
}

}  // namespace
}  // namespace peekview::testing

namespace peekview::testing {
namespace {

using PageFetch = PreviewTest;

// Twenty-one calls have only twenty gaps between them, 2000 ms in all. The bound of 2100 ms
// therefore takes in one more wait of 100 ms before the preview ends.
TEST_F(PageFetch, PageInfoFailingTwentyOneTimesEndsWithPrintAfterTwoPointOneSeconds) {
  host_.page_info_failures = 21;
  auto session = Start();
  const std::uint64_t before = platform::ClockMilliseconds();
  session->Page(1);
  ASSERT_TRUE(session->WaitEnded());
  EXPECT_EQ(host_.Count("PreviewGetPageInfo(1)"), 21);
  EXPECT_EQ(host_.Count("PreviewGetAreaCount"), 0);
  EXPECT_EQ(host_.Log().back(), "PreviewEnd(1)");
  EXPECT_GE(host_.EndTick() - before, 2100u);
  // Each retry waits 100 ms. The clock also moves while a woken thread waits
  // for a core (it advances whenever any thread is in a timed wait), so a
  // loaded machine stretches some gaps; a retry period of a second would
  // stretch every one of them past it.
  const std::vector<std::uint64_t> ticks = host_.PageInfoTicks();
  ASSERT_EQ(ticks.size(), 21u);
  // Starts at the largest value so that the first gap replaces it; the size check above makes sure
  // there are twenty gaps to look at.
  std::uint64_t shortest = UINT64_MAX;
  for (std::size_t i = 1; i < ticks.size(); ++i) {
    EXPECT_GE(ticks[i] - ticks[i - 1], 100u) << "retry " << i;
    shortest = std::min(shortest, ticks[i] - ticks[i - 1]);
  }
  EXPECT_LT(shortest, 1000u);
}

// The other side of the limit: the twenty-first call succeeds and the preview stays open. The
// counts are read straight after Page, so the test relies on Page returning only when the message
// and all its retries have been handled.
TEST_F(PageFetch, TwentyFailuresThenSuccessAddsThePage) {
  host_.page_info_failures = 20;
  auto session = Start();
  session->Page(1);
  EXPECT_EQ(host_.Count("PreviewEnd"), 0);
  EXPECT_EQ(host_.Count("PreviewGetAreaCount(1)"), 1);
  EXPECT_EQ(host_.Count("PreviewGetAreaRect(1,0)"), 1);
  EXPECT_TRUE(host_.WaitForRenders(1));
  session->Cancel();
  ASSERT_TRUE(session->WaitEnded());
  EXPECT_EQ(host_.Log().back(), "PreviewEnd(0)");
}

// The expected number of area rect calls tells how far the fetch got before it gave up: 0 when it
// stopped at the count or the ids, 1 when the rect was asked for. The arrange lambdas become plain
// function pointers, so they cannot capture anything.
struct FailureCase {
  const char* what;
  void (*arrange)(FakeHost&);
  int area_rect_calls;
};

TEST_F(PageFetch, FailuresThatCloseWithPrint) {
  const FailureCase cases[] = {
      {"area count 0", [](FakeHost& h) { h.pages[0].area_count = 0; }, 0},
      {"area ids failing", [](FakeHost& h) { h.area_ids_fail = true; }, 0},
      {"area rect failing", [](FakeHost& h) { h.area_rect_fail = true; }, 1},
      // The first page's message is still handled to its end.
      {"job info failing", [](FakeHost& h) { h.job_info_fails = true; }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reload();
    // Declared outside the session's block, so the host outlives the session that uses it and its
    // log can still be read afterwards.
    FakeHost host;
    host.SetJob(2);
    c.arrange(host);
    {
      PreviewSession session(library_, host);
      session.Page(1);
      ASSERT_TRUE(session.WaitEnded());
    }
    // The two counts together say that the preview ended once and that the one answer was 1.
    EXPECT_EQ(host.Count("PreviewEnd"), 1);
    EXPECT_EQ(host.Count("PreviewEnd(1)"), 1);
    EXPECT_EQ(host.Count("PreviewGetAreaRect"), c.area_rect_calls);
    EXPECT_EQ(host.Count("PreviewRenderBands"), 0);
  }
}

// With flags 1, 0, 0 and ids 7, 9, 11, area 7 is passed over, the rects of 9 and 11 are fetched,
// and the single render is asked for with id 9. Ids and positions differ here, so mixing them up
// would show.
TEST_F(PageFetch, FlaggedAreasAreSkippedAndTheFirstAreaNamesTheBand) {
  host_.pages[0].area_count = 3;
  host_.pages[0].area_flags = {1, 0, 0};
  host_.pages[0].area_ids = {7, 9, 11};
  auto session = Start();
  session->Page(1);
  EXPECT_EQ(host_.Count("PreviewGetAreaRect(1,7)"), 0);
  EXPECT_EQ(host_.Count("PreviewGetAreaRect(1,9)"), 1);
  EXPECT_EQ(host_.Count("PreviewGetAreaRect(1,11)"), 1);
  ASSERT_TRUE(host_.WaitForRenders(1));
  EXPECT_EQ(host_.RenderAreaIds(), std::vector<int>{9});
  EXPECT_EQ(host_.RenderCount(), 1);
}

// Unlike an area count of 0, which ends the preview, a page whose only area is flagged is kept:
// the session stays open and the page is just not rendered.
TEST_F(PageFetch, APageWithoutAnAreaRendersNothing) {
  host_.pages[0].area_count = 1;
  host_.pages[0].area_flags = {1};
  auto session = Start();
  session->Page(1);
  session->Page(2);
  // Page 2 is fine, but the current page (1) has nothing to render into.
  session->Command(32794);  // zoom to fit
  // An empty call that waits for its turn on the preview's thread, so the counts below are read
  // after that thread has come back to its messages.
  session->OnUiThread([] {});
  EXPECT_EQ(host_.Count("PreviewRenderBands"), 0);
  EXPECT_EQ(host_.Count("PreviewEnd"), 0);
}

using RenderThread = PreviewTest;

// A zero side is no reason to end the preview: nothing is rendered, and the only end is the answer
// 0 that the cancel brings.
TEST_F(RenderThread, NothingRendersForAZeroResolutionPaperOrPrintableSide) {
  struct Case {
    const char* what;
    void (*arrange)(FakeHost&);
  } const cases[] = {
      {"resolution 0", [](FakeHost& h) { h.job.resolution = 0; }},
      {"paper width 0", [](FakeHost& h) { h.pages[0].record.paper_width = 0; }},
      {"printable height 0", [](FakeHost& h) { h.pages[0].record.page_frame.bottom = h.pages[0].record.page_frame.top; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reload();
    FakeHost host;
    host.SetJob(2);
    c.arrange(host);
    PreviewSession session(library_, host);
    session.Page(1);
    session.Command(32797);  // zoom to 200 asks for a render
    session.OnUiThread([] {});
    // A wrong render would start on another thread, so it gets a little time to show up before its
    // absence is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(host.Count("PreviewRenderBands"), 0);
    session.Cancel();
    ASSERT_TRUE(session.WaitEnded());
    EXPECT_EQ(host.Count("PreviewEnd(0)"), 1);
  }
}

// Ten page changes, one for each twenty pages, ask for renders while pages keep coming. Only a
// lower bound on the renders is checked, because requests made during a render are merged and
// their number depends on timing.
TEST_F(RenderThread, TwoHundredPagesArriveWhileRendersRun) {
  host_.SetJob(200);
  auto session = Start();
  for (int page = 1; page <= 200; ++page) {
    session->Page(page);
    if (page % 20 == 0) session->Command(32805);  // a page change asks for a render
  }
  session->Final();
  session->Cancel();
  ASSERT_TRUE(session->WaitEnded());
  EXPECT_EQ(host_.Count("PreviewEnd"), 1);
  EXPECT_GE(host_.RenderCalls(), 1);
}

// At 360 dpi the paper is 2880 × 3960 dots and the inset takes 90 from each side: 2880 - 180 =
// 2700 and 3960 - 180 = 3780. The rectangle starts at 0, 0, so it is measured from the printable
// corner and not from the paper's edge.
TEST_F(RenderThread, GeometryOfTheFirstRender) {
  // 8 × 11 inches at 360 dpi, a quarter inch inset: 2700 × 3780 dots.
  auto session = Start();
  session->Page(1);
  ASSERT_TRUE(host_.WaitForRenders(1));
  const RECT rect = host_.RenderRect();
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.top, 0);
  EXPECT_EQ(rect.right, 2700);
  EXPECT_EQ(rect.bottom, 3780);
  EXPECT_GT(host_.RenderScale(), 0);
  EXPECT_LE(host_.RenderScale(), 10000);
  EXPECT_EQ(host_.RenderPriority(), THREAD_PRIORITY_LOWEST);
}

TEST_F(RenderThread, TwoRequestsDuringOneRenderGiveExactlyOneMore) {
  host_.BlockRenders(true);
  auto session = Start();
  session->Page(1);
  // RenderCalls already counts a render that is still held, so polling it shows that the first one
  // is under way. The two zoom commands must not be sent earlier, or they could be merged into
  // that first render.
  for (int i = 0; i < 1000 && host_.RenderCalls() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(host_.RenderCalls(), 1);
  session->Command(32797);  // zoom to 200
  session->Command(32796);  // zoom out
  host_.BlockRenders(false);
  ASSERT_TRUE(host_.WaitForRenders(2));
  session->OnUiThread([] {});
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(host_.RenderCalls(), 2);
}

TEST_F(RenderThread, ARenderAnsweringZeroSignalsDoneButShowsNothing) {
  host_.render_answer = 0;
  auto session = Start();
  session->Page(1);
  ASSERT_TRUE(host_.WaitForRenders(1));
  HWND page_view = GetDlgItem(GetDlgItem(session->frame(), 0xE900), 0xE901);
  ASSERT_NE(page_view, nullptr);
  // Even a repaint asked for by someone else shows no page: nothing was handed over.
  for (int attempt = 0; attempt < 20; ++attempt) {
    // Cleared in each round, so that the loop below sees only what this repaint drew.
    platform::ui::ClearRecordedCalls();
    session->OnUiThread([page_view] {
      // InvalidateRect only marks the view; UpdateWindow makes it paint before the call returns,
      // so the recorded calls are complete when they are read.
      InvalidateRect(page_view, nullptr, TRUE);
      UpdateWindow(page_view);
    });
    for (const auto& call : platform::ui::RecordedCalls()) {
      EXPECT_FALSE(call.window == page_view && call.call == "StretchDIBits");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(host_.RenderCalls(), 1) << "no further render follows";
}

// The test never lifts the block itself. The log has to show the stop request first, then the held
// render returning, and the end as its last entry.
TEST_F(RenderThread, CloseDuringARenderStopsItJoinsAndEndsLast) {
  host_.BlockRenders(true);
  auto session = Start();
  session->Page(1);
  for (int i = 0; i < 1000 && host_.RenderCalls() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(host_.RenderCalls(), 1);
  session->Cancel();
  ASSERT_TRUE(session->WaitEnded());
  const auto log = host_.Log();
  // The host's render stops early, the thread ends, then the answer.
  const auto stop = std::find(log.begin(), log.end(), "PreviewStopRender");
  const auto returned = std::find(log.begin(), log.end(), "RenderReturned(0)");
  ASSERT_NE(stop, log.end());
  // Needed for the order check: a missing entry would leave this at log.end(), and every found
  // position comes before that.
  ASSERT_NE(returned, log.end());
  EXPECT_LT(stop, returned);
  EXPECT_EQ(log.back(), "PreviewEnd(0)");
}

}  // namespace
}  // namespace peekview::testing
