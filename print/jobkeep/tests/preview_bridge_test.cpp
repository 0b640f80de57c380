// The preview bridge's callbacks answered from a job double, and preview
// runs against the stand-in preview library on the bridge's own thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "bindings/string_catalog_module.h"
#include "platform/machine_root.h"
#include "platform/modules.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "preview/preview_bridge.h"
#include "preview/preview_run.h"
#include "tests/modules/fake_preview.h"
#include "tests/preview_doubles.h"

namespace jobkeep {
namespace {

using testing::FakePreviewEngine;
using testing::FakePreviewJob;

// A bridge whose preview runs (no library, no result) with `pages` announced.
class BridgeCallbacks : public ::testing::Test {
 protected:
  // With four pages announced, the callbacks accept page numbers 1 to 4.
  void SetUp() override {
    job_.PlainSheet();
    bridge_.SetPagesAnnounced(4);
  }
  // The tests call through the function table and pass the bridge as an untyped context, the same
  // way a preview library reaches it.
  PREVIEWCALLBACKS& table() { return *bridge_.table(); }
  void* context() { return &bridge_; }

  FakePreviewJob job_;
  FakePreviewEngine engine_;
  // Declared after the job and engine it is given, so it is built after them and destroyed before
  // them.
  CPreviewBridge bridge_{job_, engine_};
};

// Pages count from 1, so 5 is the first one past the four announced. The last value is the
// smallest int, for which page - 1 would overflow: the range has to be checked before any index is
// worked out.
TEST_F(BridgeCallbacks, PageZeroAndPagesNotAnnouncedAnswerZeroAndLeaveTheRecordUntouched) {
  for (int page : {0, -1, 5, 0x7FFFFFFF, static_cast<int>(0x80000000)}) {
    PREVIEWPAGEINFO info;
    // The fill pattern makes any write to the record visible, which a zeroed record would not.
    std::memset(&info, 0xA5, sizeof info);
    EXPECT_EQ(table().PreviewGetPageInfo(context(), page, &info), 0) << page;
    EXPECT_EQ(info.paper_width, 0xA5A5A5A5u) << page;
    EXPECT_EQ(table().PreviewSetPageSelect(context(), page, 0), 0) << page;
    EXPECT_EQ(table().PreviewGetAreaCount(context(), page), 0) << page;
    int flags = 7, ids[1] = {7};
    EXPECT_EQ(table().PreviewGetAreaIds(context(), page, &flags, ids), 0) << page;
    EXPECT_EQ(flags, 7);
  }
  EXPECT_TRUE(job_.selections.empty());
}

// The two reserved slots answer 0 even with a valid context. The calls without a result are
// checked through their effects: the bridge is still running and the engine has received no
// command.
TEST_F(BridgeCallbacks, ANullContextGetsZeroFromEverySlot) {
  PREVIEWPAGEINFO info{};
  char names[kPreviewNamesSize];
  EXPECT_EQ(table().PreviewGetPageInfo(nullptr, 1, &info), 0);
  EXPECT_EQ(table().PreviewGetNames(nullptr, names), 0);
  EXPECT_EQ(table().PreviewIsReady(nullptr), 0);
  EXPECT_EQ(table().PreviewIsReady(context()), 1);
  EXPECT_EQ(table().PreviewReserved1(context()), 0);
  EXPECT_EQ(table().PreviewReserved2(context()), 0);
  table().PreviewEnd(nullptr, 1);
  table().PreviewStopRender(nullptr);
  EXPECT_EQ(bridge_.result(), kPreviewRunning);
  EXPECT_TRUE(engine_.set_job_commands.empty());
}

// No library has been loaded in this fixture, so the bridge has no version to go by and uses the
// short layouts: 156 bytes for a page and 1600 for the job.
TEST_F(BridgeCallbacks, AVersion103PreviewGetsTheShortRecords) {
  PREVIEWPAGEINFO info;
  std::memset(&info, 0xA5, sizeof info);
  ASSERT_EQ(table().PreviewGetPageInfo(context(), 1, &info), 1);
  EXPECT_EQ(info.paper_width, 1040u);
  EXPECT_EQ(info.select, 1u);
  EXPECT_EQ(info.flags, 0xA5A5A5A5u);  // beyond the 156 bytes
  PREVIEWJOBINFO job;
  std::memset(&job, 0xA5, sizeof job);
  ASSERT_EQ(table().PreviewGetJobInfo(context(), &job), 1);
  // The size field says 1608 although only the first 1600 bytes are filled in, so it cannot be
  // used to tell how much was written.
  EXPECT_EQ(job.size, 1608u);
  EXPECT_EQ(job.mirrored, 0u);
  EXPECT_EQ(job.continuation_mode, 0xA5A5A5A5u);  // beyond the 1600 bytes
  EXPECT_EQ(job.no_watermark, 0xA5A5A5A5u);
}

TEST_F(BridgeCallbacks, TheJobRecordCarriesNamesCountsAndModes) {
  job_.colour_flag = 1;
  job_.mirrored = 1;
  job_.reverse = 1;
  PREVIEWJOBINFO job{};
  ASSERT_EQ(table().PreviewGetJobInfo(context(), &job), 1);
  EXPECT_EQ(job.copies, 2u);
  EXPECT_EQ(job.resolution, 360u);
  EXPECT_EQ(job.pages_per_sheet, 1u);
  EXPECT_EQ(job.reverse_order, 1u);
  EXPECT_STREQ(job.document_name, "Holiday letter");
  EXPECT_STREQ(job.output_name, "LPT1:");
  EXPECT_STREQ(job.printer_name, "Demo Printer");
  EXPECT_EQ(job.colour_mode, 1u);
  EXPECT_EQ(job.mirrored, 1u);
  // Without a sheet in the job there is nothing to describe, and the call answers 0.
  job_.sheets = 0;
  EXPECT_EQ(table().PreviewGetJobInfo(context(), &job), 0);
}

// The buffer is four slots of 260 bytes at offsets 0, 260, 520 and 780, 1040 in all. Filling it
// with x first shows that the last byte, 1039, really is written.
TEST_F(BridgeCallbacks, NamesHoldTheThreeWatermarkPathsAndTheHelpFile) {
  job_.catalogue[kCatalogueHelpFile] = "DEMOHELP";
  std::array<char, kPreviewNamesSize> names;
  names.fill('x');
  ASSERT_EQ(table().PreviewGetNames(context(), names.data()), 1);
  EXPECT_STREQ(names.data(), "C:\\WINDOWS\\DEMO.WAT");
  EXPECT_STREQ(names.data() + 260, "C:\\WINDOWS\\SYSTEM\\WMARK.DLL");
  EXPECT_STREQ(names.data() + 520, "C:\\WINDOWS\\SYSTEM\\WMARKRES.DLL");
  EXPECT_STREQ(names.data() + 780, "DEMOHELP");
  EXPECT_EQ(names[1039], '\0');
  job_.watermark_library.clear();  // a failed read
  EXPECT_EQ(table().PreviewGetNames(context(), names.data()), 0);
}

// Page numbers become a sheet and a position by dividing page - 1 by the four tiles: page 3 is
// index 2, sheet 0 position 2, and page 6 is index 5, sheet 1 position 1. Choosing page 3 twice
// leaves two entries, the later one not replacing the earlier.
TEST_F(BridgeCallbacks, SelectionsAreAppendedAsSheetAndPosition) {
  job_.tiles = 4;
  EXPECT_EQ(table().PreviewSetPageSelect(context(), 3, 0), 1);
  EXPECT_EQ(table().PreviewSetPageSelect(context(), 3, 1), 1);
  // Page 6 would be refused while only four pages are announced.
  bridge_.SetPagesAnnounced(8);
  EXPECT_EQ(table().PreviewSetPageSelect(context(), 6, 0), 1);
  ASSERT_EQ(job_.selections.size(), 3u);
  EXPECT_EQ(job_.selections[0].sheet, 0);
  EXPECT_EQ(job_.selections[0].position, 2);
  EXPECT_EQ(job_.selections[0].print, 0);
  EXPECT_EQ(job_.selections[1].print, 1);
  EXPECT_EQ(job_.selections[2].sheet, 1);
  EXPECT_EQ(job_.selections[2].position, 1);
}

// A page has a single area with id 0. Asking for the rectangle of area 1 answers 0.
TEST_F(BridgeCallbacks, AreasAreThePageFrameAndTheFirstImage) {
  EXPECT_EQ(table().PreviewGetAreaCount(context(), 1), 1);
  int flags = 7, ids[1] = {7};
  EXPECT_EQ(table().PreviewGetAreaIds(context(), 1, &flags, ids), 1);
  EXPECT_EQ(flags, 0);
  EXPECT_EQ(ids[0], 0);
  PREVIEWAREA area{};
  ASSERT_EQ(table().PreviewGetAreaRect(context(), 1, 0, 0, &area), 1);
  EXPECT_EQ(area.kind, 0u);
  EXPECT_EQ(area.area.right, 1010);
  EXPECT_EQ(area.image.bottom, 2020);
  EXPECT_EQ(table().PreviewGetAreaRect(context(), 1, 1, 0, &area), 0);
}

TEST_F(BridgeCallbacks, WatermarkReadAndWrittenAsTheJobsBlock) {
  WATERMARKINFO watermark{};
  // Preset so that the -1 below must come from the call.
  watermark.entry_index = 5;
  ASSERT_EQ(table().PreviewGetWatermark(context(), &watermark), 1);
  EXPECT_EQ(watermark.entry_index, -1);  // the job has no watermark option

  job_.has_watermark = true;
  // The job's block is a 4-byte on switch followed by the watermark record, hence the offset of 4.
  // The picture path starts 282 bytes into that record.
  job_.watermark[4] = 3;  // entry index 3
  job_.watermark[4 + 282] = 'P';
  ASSERT_EQ(table().PreviewGetWatermark(context(), &watermark), 1);
  EXPECT_EQ(watermark.entry_index, 3);
  EXPECT_EQ(watermark.picture_path[0], 'P');

  struct Case {
    short index;
    DWORD on;
  };
  // The switch follows the entry index: 0 is a valid entry and turns the watermark on, while a
  // negative index turns it off. The record is stored behind the switch in either case.
  for (const Case& c : {Case{2, 1}, Case{0, 1}, Case{-1, 0}}) {
    watermark.entry_index = c.index;
    ASSERT_EQ(table().PreviewSetWatermark(context(), &watermark), 1);
    DWORD on = 9;
    std::memcpy(&on, job_.watermark.data(), 4);
    EXPECT_EQ(on, c.on) << c.index;
    EXPECT_EQ(std::memcmp(job_.watermark.data() + 4, &watermark, sizeof watermark), 0);
  }
}

TEST_F(BridgeCallbacks, StopRenderStopsTheReplayJob) {
  table().PreviewStopRender(context());
  EXPECT_EQ(engine_.set_job_commands, std::vector<int>{1});
}

// A band without a buffer asks for the size. Five pixels of 3 bytes are 15, padded to 16, and two
// rows make 32. The 40-byte header is not included, so a caller must allocate 72 bytes, and the
// return value is 0 because nothing was rendered.
TEST_F(BridgeCallbacks, TheSizeQueryGivesThePaddedRows) {
  int ids[1] = {0};
  PREVIEWBAND band{nullptr, 0, ids, 1};
  EXPECT_EQ(table().PreviewRenderBands(context(), 1, 1, &band, RECT{}, 5000), 0);
  EXPECT_EQ(band.size, 32u);  // w = 5, h = 2: 16 x 2
  // The scale is in ten-thousandths: 5000 halves the job's resolution of 360.
  EXPECT_EQ(engine_.requested_resolution, 180);
  EXPECT_TRUE(engine_.bits_sizes.empty());
}

// The buffer has 8 bytes more than the 72 needed. A negative height is how a Windows bitmap says
// that its first row is the top one.
TEST_F(BridgeCallbacks, ABandRendersAsATopDown24BitBitmap) {
  job_.tiles = 4;
  std::vector<BYTE> buffer(40 + 32 + 8, 0xEE);
  int ids[1] = {0};
  PREVIEWBAND band{buffer.data(), static_cast<DWORD>(buffer.size()), ids, 1};
  EXPECT_EQ(table().PreviewRenderBands(context(), 3, 1, &band, RECT{}, 20000), 1);
  EXPECT_EQ(engine_.requested_resolution, 360);  // scale at most 10000
  BITMAPINFOHEADER header;
  std::memcpy(&header, buffer.data(), sizeof header);
  EXPECT_EQ(header.biSize, 40u);
  EXPECT_EQ(header.biWidth, 5);
  EXPECT_EQ(header.biHeight, -2);
  EXPECT_EQ(header.biPlanes, 1);
  EXPECT_EQ(header.biBitCount, 24);
  EXPECT_EQ(header.biCompression, 0u);
  // The engine is told all the space behind the header, 80 - 40 bytes, and not just the 32 the
  // rows take.
  ASSERT_EQ(engine_.bits_sizes, std::vector<DWORD>{40});
  EXPECT_EQ(engine_.last_sheet.reserved0, 40u);
  EXPECT_EQ(engine_.last_sheet.flags, 2u);
  // Page 3 of a four-tile sheet is the tile with index 2.
  EXPECT_EQ(engine_.last_sheet.first_placement, 2u);
  EXPECT_EQ(engine_.last_sheet.reserved[2], 6u);
  EXPECT_EQ(engine_.last_sheet.reserved[3], 3u);
}

// The smallest usable band is 40 bytes of header and 32 of rows. The sizes tried reach up to 71,
// one byte short, and the buffer must keep its fill pattern throughout.
TEST_F(BridgeCallbacks, BandsTooSmallForHeaderAndRowsAreNotWritten) {
  int ids[1] = {0};
  for (DWORD size : {1u, 39u, 40u, 71u}) {
    std::vector<BYTE> buffer(size, 0xEE);
    PREVIEWBAND band{buffer.data(), size, ids, 1};
    EXPECT_EQ(table().PreviewRenderBands(context(), 1, 1, &band, RECT{}, 10000), 0) << size;
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0xEE), static_cast<long>(size)) << size;
  }
  EXPECT_TRUE(engine_.bits_sizes.empty());
  // A later band that is too small stops the whole call before any writing.
  std::vector<BYTE> good(72, 0xEE), small(50, 0xEE);
  // The first band would fit. It stays unwritten because every size is checked before the first
  // header goes out.
  PREVIEWBAND bands[2] = {{good.data(), 72, ids, 1}, {small.data(), 50, ids, 1}};
  EXPECT_EQ(table().PreviewRenderBands(context(), 1, 2, bands, RECT{}, 10000), 0);
  EXPECT_EQ(good[0], 0xEE);
}

// Area 4 does not exist on the page, so the band is passed over and no band counts as rendered. No
// bands, a null band list and an engine that fails to start give the same 0.
TEST_F(BridgeCallbacks, BandsWithAnotherAreaAreSkipped) {
  int other[1] = {4};
  std::vector<BYTE> buffer(72, 0xEE);
  PREVIEWBAND band{buffer.data(), 72, other, 1};
  EXPECT_EQ(table().PreviewRenderBands(context(), 1, 1, &band, RECT{}, 10000), 0);
  EXPECT_EQ(buffer[0], 0xEE);
  EXPECT_EQ(table().PreviewRenderBands(context(), 1, 0, &band, RECT{}, 10000), 0);
  EXPECT_EQ(table().PreviewRenderBands(context(), 1, 1, nullptr, RECT{}, 10000), 0);
  engine_.init_succeeds = false;
  int ids[1] = {0};
  // The band now names the valid area 0, which leaves the engine's failure as the only reason for
  // the 0.
  band.area_ids = ids;
  EXPECT_EQ(table().PreviewRenderBands(context(), 1, 1, &band, RECT{}, 10000), 0);
}

// The first end call fixes the result, so a late cancel cannot undo a print. Afterwards the page,
// job and watermark calls answer 0, and a watermark sent too late does not reach the job.
TEST_F(BridgeCallbacks, AnEndedPreviewAnswersNothing) {
  table().PreviewEnd(context(), 1);
  table().PreviewEnd(context(), 0);  // the first answer stays
  EXPECT_TRUE(bridge_.HasEnded());
  EXPECT_EQ(bridge_.result(), kPreviewPrint);
  PREVIEWPAGEINFO info{};
  PREVIEWJOBINFO job{};
  WATERMARKINFO watermark{};
  EXPECT_EQ(table().PreviewGetPageInfo(context(), 1, &info), 0);
  EXPECT_EQ(table().PreviewGetJobInfo(context(), &job), 0);
  EXPECT_EQ(table().PreviewGetWatermark(context(), &watermark), 0);
  EXPECT_EQ(table().PreviewSetWatermark(context(), &watermark), 0);
  EXPECT_EQ(job_.watermarks_set, 0);
}

// Preview runs against the stand-in library in a machine root.
class PreviewRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stand-in libraries are test modules, linked in with the built ones.
    platform::testing::InstallBuiltModules();
    job_.PlainSheet();
    job_.tiles = 4;
    job_.catalogue[kCataloguePreviewLibrary] = "fakepreview";
  }
  // Releases only the reference the test itself took in Script.
  void TearDown() override {
    if (library_ != nullptr) FreeLibrary(library_);
  }
  // Loads the library the bridge will load and gives it its script.
  FakePreviewLog* Script(const FakePreviewScript& script, const char* base = "fakepreview") {
    job_.catalogue[kCataloguePreviewLibrary] = base;
    // Loading the module here first lets the script be in place before the bridge loads the same
    // one. The reference held in library_ also keeps the module in memory after the session, so
    // the returned log stays readable until that reference is freed.
    library_ = LoadLibraryA((std::string(base) + ".dll").c_str());
    EXPECT_NE(library_, nullptr);
    // ASSERT macros cannot be used in a function that returns a value, so a failed load comes back
    // as null and each test asserts on that.
    if (library_ == nullptr) return nullptr;
    auto control = platform::EntryAs<FakePreviewControlFunction>(GetProcAddress(library_, "FakePreviewControl"));
    return control(&script);
  }

  platform::testing::ScopedMachineRoot root_;
  HMODULE library_ = nullptr;
  FakePreviewJob job_;
  FakePreviewEngine engine_;
};

// Covers the long records, 1608 and 176 bytes, that a library with GetDLLVersion receives. A
// session result of 0 lets the job print.
TEST_F(PreviewRun, AFourTilePosterAnnouncesFourPagesThenTheEndAndPrints) {
  job_.geometry[14] = 2;
  FakePreviewLog* log = Script(FakePreviewScript{});
  ASSERT_NE(log, nullptr);
  // Entry 2 is the one deselected. Entries count from 0 and pages from 1, so it has to show up as
  // page 3.
  for (int e = 0; e < 4; ++e) job_.SetEntry(e, e == 2 ? 0 : 1, 0, 0, RECT{0, 0, 10, 10}, 10, 10);
  EXPECT_EQ(RunPreviewSession(job_, engine_), 0u);
  EXPECT_EQ(log->init_arguments, 3);
  EXPECT_EQ(log->flags, 0u);
  ASSERT_EQ(log->page_count, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(log->pages[i], i + 1);
  EXPECT_EQ(log->all_known, 1);
  EXPECT_EQ(log->job_info_result, 1);
  EXPECT_EQ(log->job_info_bytes, 1608);
  EXPECT_EQ(log->job_info.continuation_mode, 1u);  // continuous mode 2
  EXPECT_EQ(log->job_info.no_watermark, 1u);
  EXPECT_EQ(log->info_bytes[0], 176);
  EXPECT_EQ(log->infos[2].select, 0u);  // page 3 is tile 2, deselected in the layout
  EXPECT_EQ(log->infos[3].select, 1u);
  EXPECT_EQ(log->area_count[0], 1);
  EXPECT_EQ(log->area_rect_result[0], 1);
  EXPECT_EQ(log->render_size[0], 32u);
  // One rendering for each of the four pages; size queries do not reach the engine's bitmap call.
  EXPECT_EQ(engine_.bits_sizes.size(), 4u);
}

// The missing export marks an older library, so the bridge must leave out the third argument, the
// flags, as well as the longer record tails.
TEST_F(PreviewRun, WithoutGetDLLVersionInitGetsTwoArgumentsAndTheShortRecords) {
  FakePreviewLog* log = Script(FakePreviewScript{}, "fakepreview103");
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(RunPreviewSession(job_, engine_), 0u);
  EXPECT_EQ(log->init_arguments, 2);
  EXPECT_EQ(log->job_info_bytes, 1600);
  EXPECT_EQ(log->info_bytes[0], 156);
}

TEST_F(PreviewRun, WatermarksThatCannotBeEditedSetFlagBitZero) {
  job_.can_edit_watermark = 0;
  FakePreviewLog* log = Script(FakePreviewScript{});
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(RunPreviewSession(job_, engine_), 0u);
  EXPECT_EQ(log->flags, 1u);
}

// A cancelled preview makes the session return 1 and a printed one 0. In the second run the
// deselected page 2 arrives as position 1, and watermark entry 0 switches the watermark on.
TEST_F(PreviewRun, CancelStopsTheJobAndPrintKeepsTheSelectionsAndWatermark) {
  FakePreviewScript cancel;
  cancel.print = 0;
  FakePreviewLog* log = Script(cancel);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(RunPreviewSession(job_, engine_), 1u);
  // Script overwrites library_, so the first reference has to be given back here. The first log
  // must not be read after this.
  FreeLibrary(library_);

  FakePreviewScript print;
  print.deselect[0] = 2;
  print.set_watermark = 1;
  print.watermark_index = 0;
  log = Script(print);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(RunPreviewSession(job_, engine_), 0u);
  ASSERT_EQ(job_.selections.size(), 1u);
  EXPECT_EQ(job_.selections[0].position, 1);
  EXPECT_EQ(job_.selections[0].print, 0);
  EXPECT_EQ(log->watermark_result, 1);
  EXPECT_EQ(job_.watermarks_set, 1);
  EXPECT_EQ(job_.watermark[0], 1);  // on: entry index 0
}

// The job starts with no sheets and its length unknown. The session has to keep looking for new
// sheets until all_known is set, and all three pages must have been announced by the time it
// returns.
TEST_F(PreviewRun, PagesAreAnnouncedAsTheJournalGrows) {
  job_.tiles = 1;
  job_.sheets = 0;
  job_.all_known = 0;
  FakePreviewLog* log = Script(FakePreviewScript{});
  ASSERT_NE(log, nullptr);
  std::thread writer([this] {
    for (int sheets = 1; sheets <= 3; ++sheets) {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      job_.sheets = sheets;
    }
    // Set after the last sheet, so the session cannot take the job for complete with a page still
    // missing.
    job_.all_known = 1;
  });
  EXPECT_EQ(RunPreviewSession(job_, engine_), 0u);
  writer.join();
  ASSERT_EQ(log->page_count, 3);
  EXPECT_EQ(log->pages[2], 3);
  EXPECT_EQ(log->all_known, 1);
}

// An abort closes the open preview but is not a cancel by the user, so the session returns 0 and
// not 1. The 300 ms leave time for the four pages to be announced first.
TEST_F(PreviewRun, AnAbortWhileThePreviewIsOpenCancelsItAndGoesOn) {
  FakePreviewScript hold;
  hold.hold = 1;
  FakePreviewLog* log = Script(hold);
  ASSERT_NE(log, nullptr);
  std::thread aborter([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    job_.aborting = true;
  });
  EXPECT_EQ(RunPreviewSession(job_, engine_), 0u);
  aborter.join();
  EXPECT_EQ(log->cancel_received, 1);
  EXPECT_EQ(log->page_count, 4);
}

TEST_F(PreviewRun, AnAbortBeforeTheFrameExistsStillClosesIt) {
  FakePreviewScript slow;
  slow.hold = 1;
  slow.init_delay_ms = 200;
  FakePreviewLog* log = Script(slow);
  ASSERT_NE(log, nullptr);
  // The abort is already set when the session starts, and the library then spends 200 ms in its
  // init call. The request must be kept until there is a frame to receive it, or the held preview
  // would stay open.
  job_.aborting = true;
  EXPECT_EQ(RunPreviewSession(job_, engine_), 0u);
  EXPECT_EQ(log->cancel_received, 1);
}

// A preview that cannot be shown must not stop the job, so each failure returns 0 just as a
// confirmed print does: an unknown library, a name containing a path, no name in the catalogue, a
// module without the entry points, and a library that gives no frame.
TEST_F(PreviewRun, AMissingLibraryOrFrameLetsTheJobPrint) {
  job_.catalogue[kCataloguePreviewLibrary] = "nopreview";
  EXPECT_EQ(RunPreviewSession(job_, engine_), 0u);
  job_.catalogue[kCataloguePreviewLibrary] = "..\\fakepreview";
  EXPECT_EQ(RunPreviewSession(job_, engine_), 0u);
  job_.catalogue.erase(kCataloguePreviewLibrary);
  EXPECT_EQ(RunPreviewSession(job_, engine_), 0u);
  // A library without InitPreview and StartPreview (the stand-in engine).
  job_.catalogue[kCataloguePreviewLibrary] = "fakereplay";
  EXPECT_EQ(RunPreviewSession(job_, engine_), 0u);

  FakePreviewScript no_frame;
  no_frame.init_returns_null = 1;
  FakePreviewLog* log = Script(no_frame);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(RunPreviewSession(job_, engine_), 0u);
  // With no frame there is nobody to announce pages to, so the log stays empty.
  EXPECT_EQ(log->page_count, 0);
}

}  // namespace
}  // namespace jobkeep
