#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "bindings/doc_prop_module.h"
#include "bindings/fln_handle.h"
#include "document/preview_document.h"
#include "drawfix/samples.h"
#include "document/print_document.h"
#include "marks/mark_journal.h"
#include "plan/band_assignment.h"
#include "plan/band_element_lists.h"
#include "platform/byte_order.h"
#include "journal/pex_journal.h"
#include "platform/errors.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/modules.h"
#include "platform/testing/child_process.h"
#include "status/replay_exception.h"
#include "status/thread_status.h"
#include "tests/replay_fixture.h"

namespace replaycore {
namespace {

using namespace ReplayException;
namespace fs = std::filesystem;

// A spool transport that records the document and fails where told.
class RecordingTransport : public SpoolTransport {
 public:
  BOOL OpenPrinter(LPSTR, HANDLE* handle, SplOpenOptions*) override {
    if (open_error != ERROR_SUCCESS) {
      SetLastError(open_error);
      return FALSE;
    }
    *handle = reinterpret_cast<HANDLE>(7);
    return TRUE;
  }
  DWORD StartDocPrinter(HANDLE, DWORD level, LPBYTE info) override {
    if (start_error != ERROR_SUCCESS) {
      SetLastError(start_error);
      return 0;
    }
    auto* doc = reinterpret_cast<DOC_INFO_2A*>(info);
    datatype = doc->pDatatype ? doc->pDatatype : "(none)";
    mode = doc->dwMode;
    return level == 2 ? 1 : 0;
  }
  BOOL WritePrinter(HANDLE, LPVOID data, DWORD count, LPDWORD written) override {
    if (fail_after >= 0 && bytes >= static_cast<std::uint64_t>(fail_after)) return FALSE;
    bytes += count;
    *written = count;
    return TRUE;
  }
  BOOL EndDocPrinter(HANDLE) override {
    ++ends;
    return end_ok;
  }
  BOOL ClosePrinter(HANDLE) override {
    ++closes;
    SetLastError(ERROR_SUCCESS);  // as a call that succeeds may
    return TRUE;
  }
  std::string datatype;
  DWORD mode = 99;
  std::uint64_t bytes = 0;
  long long fail_after = -1;
  int ends = 0, closes = 0;
  BOOL end_ok = TRUE;
  DWORD open_error = ERROR_SUCCESS;   // OpenPrinter fails with it
  DWORD start_error = ERROR_SUCCESS;  // StartDocPrinter fails with it
};

// Every test starts from its own copy of a machine root with the demo printer,
// its default sheet, a sheet with photo enhancement on (C:\WINDOWS\photo-on.prp),
// drawfix's demo job and its photo job, made once for the suite.
class PrintDocumentTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prepared_ = std::make_unique<testing::PreparedMachine>();
    prepared_->AddDemoJob();
    prepared_->Run("demomachine", {"sheet", "photo-on.prp", "--set", "398=2"});
    prepared_->Run("drawfix", {"sample", "photo", (platform::DriveFolder('C') / "demo").string()});
  }
  static void TearDownTestSuite() { prepared_.reset(); }
  void SetUp() override {
    ASSERT_TRUE(prepared_ && prepared_->error().empty()) << (prepared_ ? prepared_->error() : "no prepared machine");
    prepared_->CopyInto(root_.path());
    catalogue_ = std::make_unique<FlnHandle>("Demo Printer");
    binding_ = std::make_unique<DocPropModule>(catalogue_.get());
    using Create = HGLOBAL (*)(LPCSTR);
    props_ = platform::EntryAs<Create>(binding_->Proc(0))("C:\\WINDOWS\\sheet.prp");
    ASSERT_NE(props_, nullptr);
    store_ = std::make_unique<ObjectStore>("C:\\demo\\demo.drawobj");
    journal_ = std::make_unique<PexJournal>(nullptr, "C:\\demo\\demo.drawcmd", catalogue_.get());
    journal_->Index();
  }
  void TearDown() override {
    journal_.reset();
    if (props_) platform::EntryAs<BOOL (*)(HGLOBAL)>(binding_->Proc(1))(props_);
    binding_.reset();
    catalogue_.reset();
  }
  std::unique_ptr<PrintDocument> Open(const char* datatype, DWORD flags) {
    const DocInfoBlock block{DocInfo::kSize, "doc", nullptr, datatype, flags};
    return std::make_unique<PrintDocument>(block, catalogue_.get(), &control_, props_, binding_.get(), store_.get(),
                                           &init_, "Demo Printer", &kind_, transport_);
  }

  static inline std::unique_ptr<testing::PreparedMachine> prepared_;
  platform::testing::ScopedMachineRoot root_;
  std::unique_ptr<FlnHandle> catalogue_;
  std::unique_ptr<DocPropModule> binding_;
  HGLOBAL props_ = nullptr;
  std::unique_ptr<ObjectStore> store_;
  std::unique_ptr<PexJournal> journal_;
  JobControl control_;
  ReplayInitBlock init_{sizeof(ReplayInitBlock), nullptr, GetModuleHandleA(nullptr)};
  SplOpenOptions kind_{1, 1};
  RecordingTransport transport_;
};

TEST_F(PrintDocumentTest, DatatypesAndModeReachTheSpoolDocument) {
  struct Case {
    const char* datatype;
    DWORD flags;
    const char* expected;
    DWORD mode;
  } cases[] = {{"RAW", 0, "RAW", 0},
               {"EMF", 0x10000, "EMF", 2},
               {"raw", 0x10000, "(none)", 2},  // the datatype drops; the block's flags stay
               {"RAW", 0x20000, "RAW", 0}};
  for (const auto& c : cases) {
    auto document = Open(c.datatype, c.flags);
    EXPECT_EQ(transport_.datatype, c.expected) << c.datatype;
    EXPECT_EQ(transport_.mode, c.mode) << c.datatype;
    document->Finish();
  }
}

// The engine's status says only that a library failed; the transport's own
// error stays the thread's last error, so that the caller can tell why its
// output could not be opened.
TEST_F(PrintDocumentTest, AnOutputThatCannotBeOpenedLeavesTheTransportsError) {
  const struct {
    const char* name;
    DWORD open_error;
    DWORD start_error;
    int closes;
  } cases[] = {
      {"the printer cannot be opened", ERROR_INVALID_PRINTER_NAME, ERROR_SUCCESS, 0},
      {"the output file cannot be made", ERROR_SUCCESS, ERROR_PATH_NOT_FOUND, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    transport_ = RecordingTransport();
    transport_.open_error = c.open_error;
    transport_.start_error = c.start_error;
    SetLastStatus(0);
    EXPECT_THROW(Open("RAW", 0), SplError);
    EXPECT_EQ(GetLastError(), c.open_error != ERROR_SUCCESS ? c.open_error : c.start_error);
    EXPECT_EQ(GetLastStatus(), 404);
    EXPECT_EQ(transport_.closes, c.closes);
  }
}

TEST_F(PrintDocumentTest, AFailedWriteOnAPageFailsTheSheet) {
  auto document = Open("RAW", 0);
  transport_.fail_after = static_cast<long long>(transport_.bytes) + 100;  // within the first band
  ReplaySheetInfo sheet{};
  Journal* journals[] = {journal_.get()};
  SetLastStatus(0);
  EXPECT_THROW(document->PrintSheet(journals, 1, &sheet, nullptr, 0), SplError);
  EXPECT_EQ(GetLastStatus(), 404);
}

TEST_F(PrintDocumentTest, AFailedEndOfTheSpoolDocumentIsReportedAfterEverythingIsReleased) {
  auto document = Open("RAW", 0);
  ReplaySheetInfo sheet{};
  Journal* journals[] = {journal_.get()};
  EXPECT_EQ(document->PrintSheet(journals, 1, &sheet, nullptr, 0), 1);
  transport_.end_ok = FALSE;
  EXPECT_THROW(document->Finish(), SplError);
  EXPECT_EQ(transport_.ends, 1);
  EXPECT_EQ(transport_.closes, 1);
  // Nothing is left to end a second time.
  EXPECT_NO_THROW(document->Finish());
  EXPECT_EQ(transport_.closes, 1);
}

TEST_F(PrintDocumentTest, ASheetBeyondThePlacementTableIsRefused) {
  auto document = Open("RAW", 0);
  ReplaySheetInfo sheet{};
  sheet.flags = 2;
  sheet.first_placement = 1;  // a plain sheet has one placement entry
  Journal* journals[] = {journal_.get()};
  EXPECT_THROW(document->PrintSheet(journals, 1, &sheet, nullptr, 0), InvalidArg);
  sheet.first_placement = 0;
  Journal* two[] = {journal_.get(), journal_.get()};
  EXPECT_THROW(document->PrintSheet(two, 2, &sheet, nullptr, 0), InvalidArg);
  document->Finish();
}

// The page journal over the real store and the real print-properties
// binding: with enhancement on the sheet, the photographs' elements come
// back as corrected copies, everything else as the store serves it.
TEST_F(PrintDocumentTest, AJournalServesCorrectedPhotographsOnlyWhileEnhancementIsOn) {
  using Create = HGLOBAL (*)(LPCSTR);
  using Release = BOOL (*)(HGLOBAL);
  HGLOBAL on = platform::EntryAs<Create>(binding_->Proc(0))("C:\\WINDOWS\\photo-on.prp");
  ASSERT_NE(on, nullptr);
  PexJournal journal(nullptr, "C:\\demo\\photo.drawcmd", catalogue_.get());
  journal.Index();
  struct Pass {
    HGLOBAL props;
    bool corrected;
  } passes[] = {{on, true}, {props_, false}, {on, true}};
  for (const auto& pass : passes) {
    SCOPED_TRACE(pass.corrected ? "enhancement on" : "enhancement off");
    journal.SetupSheet(pass.props, binding_.get(), 0);
    EXPECT_EQ(journal.photos().active(), pass.corrected);
    int photographs = 0;
    for (DWORD i = 0; i < journal.Count(); ++i) {
      journal.Lock(i);
      int kind = -1, stored_kind = -1;
      const void* served = journal.Get(i, kind);
      const void* stored = journal.store().Get(i, stored_kind);
      EXPECT_EQ(kind, stored_kind);
      const bool photograph = kind == kKindDibToDevice || kind == kKindStretchDib;
      photographs += photograph;
      EXPECT_EQ(served != stored, photograph && pass.corrected) << "element " << i << " of kind " << kind;
      // A second fetch before the unlock serves the same copy.
      EXPECT_EQ(journal.Get(i, kind), served);
      if (photograph && pass.corrected) {
        const auto* copy = static_cast<const DibToDevicePayload*>(served);
        const auto* recorded = static_cast<const DibToDevicePayload*>(stored);
        if (kind == kKindDibToDevice) {
          ASSERT_EQ(copy->bitsSize, recorded->bitsSize);
          EXPECT_NE(std::memcmp(copy->bits, recorded->bits, copy->bitsSize), 0) << "element " << i;
        }
      }
      journal.Unlock(i);
    }
    EXPECT_EQ(photographs, 6);  // three bands, the stretch and its two reuses
  }
  journal.Close();
  platform::EntryAs<Release>(binding_->Proc(1))(on);
}

TEST_F(PrintDocumentTest, APrintPropertiesLibraryWithoutOrdinal220IsRefusedAtEveryFirstOptionRead) {
  ASSERT_EQ(platform::testing::RunProgram(platform::testing::ToolBuildPath("demomachine"), {"install", "--string", "19=PROPNO220.DLL"}).exit_code, 0);
  FlnHandle catalogue("Demo Printer");
  DocPropModule lacking(&catalogue);
  // Refused as a whole and unloaded each time, so the next read tries again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    SetLastStatus(0);
    EXPECT_THROW(lacking.GetOutputType(props_), InvalidPtr);
    EXPECT_EQ(GetLastStatus(), 404);
    EXPECT_FALSE(lacking.loaded());
  }
  ASSERT_EQ(platform::testing::RunProgram(platform::testing::ToolBuildPath("demomachine"), {"install"}).exit_code, 0);
  FlnHandle restored("Demo Printer");
  DocPropModule complete(&restored);
  EXPECT_EQ(complete.GetOutputType(props_), 257u);
  EXPECT_TRUE(complete.loaded());
}

// drawfix's photograph recorded top-down, with 16- and 32-bit bit-field
// pixels, and as a mirrored stretch, through the real store: each is
// corrected, and its copy keeps the recorded row order and mirroring.
TEST_F(PrintDocumentTest, PhotographsRecordedTopDownDeepOrMirroredAreCorrectedAsRecorded) {
  const auto recorded = drawfix::PhotoVariantsJob();
  std::ofstream(platform::DriveFolder('C') / "demo" / "variants.drawcmd", std::ios::binary)
      .write(reinterpret_cast<const char*>(recorded.page.data()), static_cast<std::streamsize>(recorded.page.size()));
  using Create = HGLOBAL (*)(LPCSTR);
  using Release = BOOL (*)(HGLOBAL);
  HGLOBAL on = platform::EntryAs<Create>(binding_->Proc(0))("C:\\WINDOWS\\photo-on.prp");
  ASSERT_NE(on, nullptr);
  PexJournal journal(nullptr, "C:\\demo\\variants.drawcmd", catalogue_.get());
  journal.Index();
  journal.SetupSheet(on, binding_.get(), 0);
  ASSERT_TRUE(journal.photos().active());
  // The 16-bit picture holds 32 levels a channel for red and blue; the
  // analysis may decline it, and then it prints as the store converted it.
  struct Case {
    const char* name;
    int kind;
    bool top_down, mirrored, must_be_corrected;
  } cases[] = {{"top-down", kKindDibToDevice, true, false, true},
               {"16-bit bit fields", kKindDibToDevice, false, false, false},
               {"32-bit bit fields", kKindDibToDevice, false, false, true},
               {"mirrored stretch", kKindStretchDib, false, true, true}};
  ASSERT_EQ(journal.Count(), std::size(cases));
  for (DWORD i = 0; i < journal.Count(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    journal.Lock(i);
    int kind = -1, stored_kind = -1;
    const void* served = journal.Get(i, kind);
    const void* stored = journal.store().Get(i, stored_kind);
    ASSERT_EQ(kind, c.kind);
    if (c.must_be_corrected) {
      EXPECT_NE(served, stored);  // a corrected copy
    }
    const BITMAPINFO* info = kind == kKindDibToDevice ? static_cast<const DibToDevicePayload*>(served)->info
                                                      : static_cast<const StretchDibPayload*>(served)->info;
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->bmiHeader.biBitCount, 24);
    EXPECT_EQ(info->bmiHeader.biHeight < 0, c.top_down);
    if (kind == kKindStretchDib) {
      EXPECT_EQ(static_cast<const StretchDibPayload*>(served)->dstWidth < 0, c.mirrored);
    }
    journal.Unlock(i);
  }
  journal.Close();
  platform::EntryAs<Release>(binding_->Proc(1))(on);
}

// The whole page as one band.
class OneBandPlan : public BandPlan {
 protected:
  RECT ComputeBandSize(int, const Extent& size) const override {
    return RECT{0, 0, static_cast<LONG>(size.x), static_cast<LONG>(size.y)};
  }
};

// At the sheet's device resolution (360 dpi, below 720) the preview shows
// the page as the print device composes it: the same elements and marks at
// the same placement, pixel for pixel. Type 1 against the colour plane of the
// demo page; type 2, on a page recorded in greys, with each of the preview's
// three channels equal to the grey plane.
TEST_F(PrintDocumentTest, APreviewAtTheDeviceResolutionEqualsTheComposedPrintPage) {
  const auto grey = drawfix::GreyPageJob();
  for (const auto& [name, bytes] : {std::pair{"grey.drawcmd", &grey.page}, std::pair{"grey.drawobj", &grey.objects}})
    std::ofstream(platform::DriveFolder('C') / "demo" / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  struct Case {
    const char* sheet;
    const char* set;
    DWORD type;
    const char* page;
    const char* objects;
  } cases[] = {{"type1.prp", "398=1", 1, "C:\\demo\\demo.drawcmd", "C:\\demo\\demo.drawobj"},
               {"type2.prp", "60=1", 2, "C:\\demo\\grey.drawcmd", "C:\\demo\\grey.drawobj"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sheet);
    ASSERT_EQ(platform::testing::RunProgram(platform::testing::ToolBuildPath("demomachine"), {"sheet", c.sheet, "--set", c.set})
                  .exit_code,
              0);
    using Create = HGLOBAL (*)(LPCSTR);
    using Release = BOOL (*)(HGLOBAL);
    HGLOBAL props = platform::EntryAs<Create>(binding_->Proc(0))((std::string("C:\\WINDOWS\\") + c.sheet).c_str());
    ASSERT_NE(props, nullptr);
    ASSERT_EQ(binding_->GetOutputType(props), c.type);
    ObjectStore store(c.objects);
    PexJournal journal(nullptr, c.page, catalogue_.get());
    journal.Index();
    BYTE geometry32[32] = {};
    binding_->GetGeometry(props, geometry32);
    const LONG width = static_cast<LONG>(platform::load_le32(geometry32 + 8));
    const LONG height = static_cast<LONG>(platform::load_le32(geometry32 + 12));
    const WORD resolution = static_cast<WORD>(platform::load_le32(geometry32));
    ASSERT_EQ(resolution, 360);
    Journal* journals[] = {&journal};
    ReplaySheetInfo sheet{};

    PreviewRequest request{sizeof(PreviewRequest), 0, resolution};
    PreviewGeometry geometry{};
    std::vector<BYTE> preview;
    DWORD stride = 0;
    {
      PreviewDocument document(PreviewBlock{12, &request, &geometry}, catalogue_.get(), &control_, props,
                               binding_.get(), &store, &init_);
      ASSERT_EQ(static_cast<LONG>(geometry.preview_width), width);
      ASSERT_EQ(static_cast<LONG>(geometry.preview_height), height);
      stride = (geometry.preview_width * 3 + 3) / 4 * 4;
      preview.assign(static_cast<std::size_t>(stride) * geometry.preview_height, 0);
      ASSERT_EQ(document.PrintSheet(journals, 1, &sheet, preview.data(), static_cast<DWORD>(preview.size())), 1);
    }

    std::vector<BYTE> placements(static_cast<std::size_t>(binding_->GetPlacementCount(props)) * kPlacementEntrySize);
    ASSERT_FALSE(placements.empty());
    binding_->GetPlacements(props, placements.data(), static_cast<int>(placements.size()));
    OneBandPlan plan;
    plan.Setup(0, {static_cast<DWORD>(width), static_cast<DWORD>(height)}, {resolution, resolution},
               {resolution, resolution});
    std::unique_ptr<RenderDevice> device;
    if (c.type == 1) device = std::make_unique<PrintDevice24>();
    else device = std::make_unique<PrintDevice8>();
    device->Attach(&store, &plan);
    MarkJournal marks(placements.data());
    Journal* mark_journals[] = {&marks};
    journal.SetupSheet(props, binding_.get(), 0);
    marks.SetupSheet(props, binding_.get(), 0);
    BandElementLists page_lists(&plan), mark_lists(&plan);
    AssignBands(&page_lists, journals, 1, placements.data(), nullptr);
    AssignBands(&mark_lists, mark_journals, 1, placements.data(), nullptr);
    plan.Reset();
    plan.Next();
    page_lists.ResetBands();
    page_lists.NextBand();
    mark_lists.ResetBands();
    mark_lists.NextBand();
    device->ClearBand();
    device->RenderBand(journals, &page_lists, 1, placements.data());
    device->RenderBand(mark_journals, &mark_lists, 1, placements.data());

    // The print plane has three bytes a pixel for type 1 and one for type 2,
    // which every channel of the preview then shows.
    const int pixel_bytes = c.type == 1 ? 3 : 1;
    std::size_t differing = 0, inked = 0;
    for (LONG y = 0; y < height; ++y) {
      const BYTE* printed = device->SurfaceBits(0) + static_cast<std::size_t>(y) * device->SurfaceStride(0);
      const BYTE* shown = preview.data() + static_cast<std::size_t>(y) * stride;
      for (LONG x = 0; x < width * 3; ++x) {
        const BYTE expected = printed[pixel_bytes == 3 ? x : x / 3];
        inked += expected != 255;
        if (expected != shown[x] && differing++ == 0)
          ADD_FAILURE() << "first difference at " << x / 3 << ", " << y << " channel " << x % 3 << ": "
                        << int(expected) << " printed, " << int(shown[x]) << " previewed";
      }
    }
    EXPECT_GT(inked, 10000u);
    EXPECT_EQ(differing, 0u);
    journal.Close();
    platform::EntryAs<Release>(binding_->Proc(1))(props);
  }
}

}  // namespace
}  // namespace replaycore
