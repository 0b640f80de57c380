// Documents through the engine's exports as a host drives them: a reset of a
// live document and a failed one, a preview buffer too short, mirrored and
// turned sheets, a pause inside the sheet loop and a cancel given before the
// document exists.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <thread>

#include "common/replaycore/replaycore.h"
#include "pagepipe.h"
#include "platform/machine_root.h"
#include "platform/modules.h"
#include "raster_stream.h"
#include "tests/host_exports.h"
#include "tests/replay_fixture.h"

namespace replaycore {
namespace {

namespace fs = std::filesystem;

// The engine's and the print-properties library's exports, bound by ordinal.
struct BoundExports {
  // The declared types are the only check on these calls, since an ordinal lookup returns an
  // untyped pointer and a wrong signature would still bind.
  void* (*initialize)(const ReplayInitBlock*);
  DWORD (*release)(void*);
  int (*status)(void*);
  void* (*create_job)(void*, const char*, const ReplayJobParams*);
  BOOL (*close_job)(void*);
  BOOL (*set_job)(void*, int);
  void* (*open_journal)(void*, const char*);
  BOOL (*close_journal)(void*);
  BOOL (*create_doc)(void*, const ReplayDocInfo*, HGLOBAL);
  BOOL (*close_doc)(void*);
  BOOL (*reset_doc)(void*, HGLOBAL);
  BOOL (*print_sheet)(void*, void* const*, WORD, const ReplaySheetInfo*);
  BOOL (*init_preview)(void*, HGLOBAL, const PreviewRequest*, PreviewGeometry*);
  BOOL (*preview_bits)(void*, BYTE*, DWORD, void* const*, WORD, const ReplaySheetInfo*);
  HGLOBAL (*create_props)(LPCSTR);
  BOOL (*release_props)(HGLOBAL);
};

// ASSERT_NE leaves only this function, so SetUp goes on to bind the next entry after a missing
// ordinal, and the failure names the ordinal.
template <class F>
void BindEntry(HMODULE module, WORD ordinal, F& out) {
  out = platform::EntryAs<F>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)));
  ASSERT_NE(out, nullptr) << "ordinal " << ordinal;
}

// The bands of each printed page, in the order they reached the printer.
class BandOrder : public cmdgen::StreamVisitor {
 public:
  bool Header(const cmdgen::DocumentHeader&) override { return true; }
  bool PageBegin(const cmdgen::PageStart&) override {
    pages.emplace_back();
    return true;
  }
  bool BandData(const cmdgen::Band& band) override {
    // Band data ahead of a first page is dropped, because back() on an empty vector is undefined.
    if (!pages.empty()) pages.back().push_back(band.band);
    return true;
  }
  bool PageEnd(bool cancelled) override {
    cancelled_pages += cancelled ? 1 : 0;
    return true;
  }
  bool DocumentEnd(std::uint32_t) override { return true; }
  std::vector<std::vector<cmdgen::Rect>> pages;
  int cancelled_pages = 0;
};

enum class Strips { kTopDown, kBottomUp, kLeftToRight, kRightToLeft, kOther };

// The direction the bands were produced in; the printer may be spared bands
// with nothing drawn, so only their order counts.
Strips OrderOf(const std::vector<cmdgen::Rect>& bands) {
  // A direction needs two bands to compare, so an empty or single-band page counts as kOther.
  if (bands.size() < 2) return Strips::kOther;
  // All four directions start as candidates, and each neighbouring pair strikes out those it
  // contradicts. Gaps are allowed: rows 0 to 32 followed by 64 to 96 still count as downward,
  // since 64 >= 32.
  bool down = true, up = true, right = true, left = true;
  for (std::size_t i = 1; i < bands.size(); ++i) {
    const cmdgen::Rect& a = bands[i - 1];
    const cmdgen::Rect& b = bands[i];
    const bool rows = b.left == a.left && b.right == a.right;
    const bool columns = b.top == a.top && b.bottom == a.bottom;
    down = down && rows && b.top >= a.bottom;
    up = up && rows && b.bottom <= a.top;
    right = right && columns && b.left >= a.right;
    left = left && columns && b.right <= a.left;
  }
  return down ? Strips::kTopDown : up ? Strips::kBottomUp : right ? Strips::kLeftToRight
                                                  : left ? Strips::kRightToLeft : Strips::kOther;
}

struct PreviewPicture {
  DWORD width = 0, height = 0, stride = 0;
  std::vector<BYTE> pixels;
  // The pixels row by row, without the rows' padding.
  std::vector<BYTE> Pixels() const {
    std::vector<BYTE> out;
    for (DWORD y = 0; y < height; ++y) out.insert(out.end(), &pixels[y * stride], &pixels[y * stride + 3 * width]);
    return out;
  }
  // The same with every row turned left for right.
  std::vector<BYTE> Mirrored() const {
    std::vector<BYTE> out;
    // Pixels are taken from right to left, but each keeps its three bytes in order, so the colour
    // channels are not swapped. The unsigned x is tested before it is decremented, so a width of 0
    // ends the loop at once.
    for (DWORD y = 0; y < height; ++y)
      for (DWORD x = width; x-- > 0;) out.insert(out.end(), &pixels[y * stride + 3 * x], &pixels[y * stride + 3 * x + 3]);
    return out;
  }
};

// One job of drawfix's demo page on the demo printer, written to
// C:\demo\out.prn, driven through the exports.
class HostJob {
 public:
  // Each handle depends on the one before: context, job, journal. A constructor cannot use fatal
  // assertions, so failures are only recorded and the handle stays null; the tests ask ready()
  // before going on.
  explicit HostJob(const BoundExports& e) : e_(e) {
    ReplayInitBlock init{sizeof(ReplayInitBlock), nullptr, GetModuleHandleA(nullptr)};
    context_ = e_.initialize(&init);
    EXPECT_NE(context_, nullptr);
    // params_ and kind_ are members rather than locals, so the pointers handed over stay valid
    // while the job is open.
    params_ = ReplayJobParams{sizeof(ReplayJobParams), "doc", "C:\\demo\\out.prn", "C:\\demo\\demo.drawobj", &kind_};
    job_ = e_.create_job(context_, "Demo Printer", &params_);
    EXPECT_NE(job_, nullptr) << status();
    if (job_) journal_ = e_.open_journal(job_, "C:\\demo\\demo.drawcmd");
    EXPECT_NE(journal_, nullptr) << status();
  }
  // Closes in the reverse order of opening, journal before job before context. The properties are
  // released after the job that used them is closed.
  ~HostJob() {
    if (journal_) e_.close_journal(journal_);
    if (job_) e_.close_job(job_);
    for (auto& [name, props] : props_) e_.release_props(props);
    if (context_) e_.release(context_);
  }
  // A copy would close the same handles twice, and its params_ would point at the other object's
  // kind_.
  HostJob(const HostJob&) = delete;
  HostJob& operator=(const HostJob&) = delete;

  bool ready() const { return journal_ != nullptr; }
  void* job() const { return job_; }
  int status() const { return e_.status(context_); }
  // The print properties of C:\WINDOWS\<sheet>, opened once.
  HGLOBAL Props(const std::string& sheet) {
    // operator[] inserts a null handle for a new name, which triggers the open. A failed open
    // leaves null and is tried again on the next call.
    HGLOBAL& props = props_[sheet];
    if (!props) props = e_.create_props(("C:\\WINDOWS\\" + sheet).c_str());
    EXPECT_NE(props, nullptr) << sheet;
    return props;
  }
  BOOL CreateDoc(const std::string& sheet) {
    ReplayDocInfo info{sizeof(ReplayDocInfo), "doc", "C:\\demo\\out.prn", "RAW", 0};
    return e_.create_doc(job_, &info, Props(sheet));
  }
  // Takes a handle instead of a sheet name so that a case can pass null.
  BOOL ResetDoc(HGLOBAL props) { return e_.reset_doc(job_, props); }
  BOOL PrintSheet() {
    ReplaySheetInfo sheet{};
    void* journals[] = {journal_};
    return e_.print_sheet(job_, journals, 1, &sheet);
  }
  BOOL CloseDoc() { return e_.close_doc(job_); }
  // A preview of the sheet at 60 dpi into a buffer `short_by` bytes short of
  // its rows.
  BOOL Preview(const std::string& sheet, PreviewPicture& picture, DWORD short_by = 0) {
    PreviewRequest request{sizeof(PreviewRequest), 0, 60};
    PreviewGeometry geometry{};
    // The geometry comes first because the buffer's size follows from it. Rows of three-byte
    // pixels are rounded up to four bytes: a width of 5 needs 15 and gets 16.
    if (!e_.init_preview(job_, Props(sheet), &request, &geometry)) return FALSE;
    picture.width = geometry.preview_width;
    picture.height = geometry.preview_height;
    picture.stride = (picture.width * 3 + 3) / 4 * 4;
    // The filler 0x11 lets a case see whether the engine wrote to the buffer.
    picture.pixels.assign(static_cast<std::size_t>(picture.stride) * picture.height, 0x11);
    ReplaySheetInfo info{};
    void* journals[] = {journal_};
    // Only the size passed in is reduced; the buffer itself keeps its full length.
    return e_.preview_bits(job_, picture.pixels.data(), static_cast<DWORD>(picture.pixels.size()) - short_by, journals,
                           1, &info);
  }

 private:
  const BoundExports& e_;
  void* context_ = nullptr;
  void* job_ = nullptr;
  void* journal_ = nullptr;
  SplOpenOptions kind_{1, 3};
  ReplayJobParams params_{};
  std::map<std::string, HGLOBAL> props_;
};

// The demo machine with sheets of the demo printer's default mode changed
// where the case needs it, made once for the suite.
class DocumentExportsTest : public ::testing::Test {
 protected:
  // Preparing the machine is done once. Each test works on its own copy under root_, so what it
  // writes there does not reach the next.
  static void SetUpTestSuite() {
    prepared_ = std::make_unique<testing::PreparedMachine>();
    prepared_->AddDemoJob();
    // Mirror code 1: mirrored; 3: turned by 180 degrees; 2: both. Landscape
    // turns the page on the sheet.
    prepared_->Run("demomachine", {"sheet", "mirror1.prp", "--set", "438=8"});
    prepared_->Run("demomachine", {"sheet", "mirror2.prp", "--set", "438=8", "--set", "260=1"});
    prepared_->Run("demomachine", {"sheet", "mirror3.prp", "--set", "260=1"});
    prepared_->Run("demomachine", {"sheet", "turned.prp", "--set", "44=2"});
    prepared_->Run("demomachine", {"sheet", "turned3.prp", "--set", "44=2", "--set", "260=1"});
  }
  static void TearDownTestSuite() { prepared_.reset(); }
  void SetUp() override {
    ASSERT_TRUE(prepared_ && prepared_->error().empty()) << (prepared_ ? prepared_->error() : "no prepared machine");
    prepared_->CopyInto(root_.path());
    engine_ = LoadLibraryA("replaycore.DLL");
    properties_ = LoadLibraryA("propkit.DLL");
    // A fatal failure here skips the test body but TearDown still runs, which is why it checks
    // both module handles before freeing.
    ASSERT_NE(engine_, nullptr);
    ASSERT_NE(properties_, nullptr);
    BoundExports& e = exports_;
    BindEntry(engine_, 1, e.initialize);
    BindEntry(engine_, 2, e.release);
    BindEntry(engine_, 3, e.status);
    BindEntry(engine_, 10, e.create_job);
    BindEntry(engine_, 11, e.close_job);
    BindEntry(engine_, 12, e.set_job);
    BindEntry(engine_, 20, e.open_journal);
    BindEntry(engine_, 21, e.close_journal);
    BindEntry(engine_, 30, e.create_doc);
    BindEntry(engine_, 31, e.close_doc);
    BindEntry(engine_, 32, e.reset_doc);
    BindEntry(engine_, 33, e.print_sheet);
    BindEntry(engine_, 40, e.init_preview);
    BindEntry(engine_, 41, e.preview_bits);
    BindEntry(properties_, 200, e.create_props);
    BindEntry(properties_, 201, e.release_props);
    testing::Progress().Clear();
  }
  void TearDown() override {
    testing::Progress().Clear();
    if (engine_) FreeLibrary(engine_);
    if (properties_) FreeLibrary(properties_);
  }
  // The bands of the pages in C:\demo\out.prn.
  BandOrder PrintedBands() {
    std::ifstream in(platform::DriveFolder('C') / "demo" / "out.prn", std::ios::binary);
    const std::vector<std::uint8_t> stream{std::istreambuf_iterator<char>(in), {}};
    BandOrder order;
    std::size_t at = 0;
    std::string error;
    // The reader hands out the file in pieces of at most the requested size and returns 0 once it
    // is used up. The min keeps the copy from running past the end.
    const bool decoded = cmdgen::DecodeStream(
        [&](std::uint8_t* buffer, std::size_t size) {
          const std::size_t n = std::min(size, stream.size() - at);
          if (n) std::memcpy(buffer, stream.data() + at, n);
          at += n;
          return n;
        },
        order, error);
    EXPECT_TRUE(decoded) << error;
    return order;
  }
  // One sheet of `sheet` printed in a document of its own.
  BandOrder PrintAlone(const std::string& sheet) {
    HostJob host(exports_);
    EXPECT_TRUE(host.ready());
    EXPECT_TRUE(host.CreateDoc(sheet)) << host.status();
    EXPECT_TRUE(host.PrintSheet()) << host.status();
    EXPECT_EQ(host.status(), 0);
    // The document is closed before the file is read, so that the finished stream is decoded.
    EXPECT_TRUE(host.CloseDoc());
    return PrintedBands();
  }
  PreviewPicture PreviewAlone(const std::string& sheet) {
    HostJob host(exports_);
    PreviewPicture picture;
    // The && skips the preview when the job or journal could not be opened; the picture then stays
    // empty.
    EXPECT_TRUE(host.ready() && host.Preview(sheet, picture)) << sheet << ": " << host.status();
    return picture;
  }

  static inline std::unique_ptr<testing::PreparedMachine> prepared_;
  platform::testing::ScopedMachineRoot root_;
  HMODULE engine_ = nullptr;
  HMODULE properties_ = nullptr;
  BoundExports exports_{};
};

TEST_F(DocumentExportsTest, DocumentsBehaveAsTheHostDrivesThem) {
  using Reports = std::vector<testing::ProgressReport>;
  // Returns a copy taken under the lock, since the resumer thread reads the reports while the
  // engine may be adding to them.
  auto reports = [] {
    std::lock_guard lock(testing::Progress().lock);
    return Reports(testing::Progress().reports);
  };
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  // Each case is a lambda, so a fatal assertion leaves only that case and the loop carries on with
  // the next.
  const Case cases[] = {
      {"a live document reset to a turned sheet prints its next sheet turned",
       [this] {
         HostJob host(exports_);
         ASSERT_TRUE(host.ready());
         ASSERT_TRUE(host.CreateDoc("sheet.prp")) << host.status();
         EXPECT_TRUE(host.PrintSheet()) << host.status();
         // The reset swaps the print properties inside the open document, so both sheets end up as
         // two pages of one output stream.
         EXPECT_TRUE(host.ResetDoc(host.Props("turned.prp"))) << host.status();
         EXPECT_EQ(host.status(), 0);
         EXPECT_TRUE(host.PrintSheet()) << host.status();
         EXPECT_EQ(host.status(), 0);
         EXPECT_TRUE(host.CloseDoc());
         const BandOrder order = PrintedBands();
         ASSERT_EQ(order.pages.size(), 2u);
         EXPECT_EQ(OrderOf(order.pages[0]), Strips::kTopDown);
         EXPECT_EQ(OrderOf(order.pages[1]), Strips::kLeftToRight);
       }},
      {"a failed reset fails with 404 and leaves nothing to print the next sheet with (5)",
       [this] {
         HostJob host(exports_);
         ASSERT_TRUE(host.ready());
         ASSERT_TRUE(host.CreateDoc("sheet.prp")) << host.status();
         // A null handle makes the reset fail with 404. The old settings are not kept as a
         // fallback: the following sheet is refused with 5 instead of being printed with them.
         EXPECT_FALSE(host.ResetDoc(nullptr));
         EXPECT_EQ(host.status(), 404);
         EXPECT_FALSE(host.PrintSheet());
         EXPECT_EQ(host.status(), 5);
         host.CloseDoc();
       }},
      {"a preview buffer one byte short is refused with 5, the exact one is filled",
       [this] {
         HostJob host(exports_);
         ASSERT_TRUE(host.ready());
         PreviewPicture picture;
         EXPECT_FALSE(host.Preview("sheet.prp", picture, 1));
         EXPECT_EQ(host.status(), 5);
         // Every filler byte must still be there, so the refusal has to come before the first
         // write. After the exact call fewer must remain; zero is not demanded, since a picture
         // byte may itself be 0x11.
         EXPECT_EQ(std::count(picture.pixels.begin(), picture.pixels.end(), 0x11),
                   static_cast<std::ptrdiff_t>(picture.pixels.size()));
         EXPECT_TRUE(host.Preview("sheet.prp", picture)) << host.status();
         EXPECT_EQ(host.status(), 0);
         EXPECT_LT(std::count(picture.pixels.begin(), picture.pixels.end(), 0x11),
                   static_cast<std::ptrdiff_t>(picture.pixels.size()));
       }},
      {"mirror codes 2 and 3 print the bands in reverse order, turned pages in columns",
       [this] {
         // Combining the turned page with the 180-degree turn reverses the columns just as it
         // reverses the rows, hence right to left for turned3.prp.
         const std::pair<const char*, Strips> sheets[] = {
             {"sheet.prp", Strips::kTopDown},        {"mirror1.prp", Strips::kTopDown},
             {"mirror2.prp", Strips::kBottomUp},     {"mirror3.prp", Strips::kBottomUp},
             {"turned.prp", Strips::kLeftToRight},   {"turned3.prp", Strips::kRightToLeft}};
         for (const auto& [sheet, strips] : sheets) {
           const BandOrder order = PrintAlone(sheet);
           ASSERT_EQ(order.pages.size(), 1u) << sheet;
           EXPECT_EQ(OrderOf(order.pages[0]), strips) << sheet;
         }
       }},
      {"mirror codes 1 and 2 show the preview mirrored",
       [this] {
         const PreviewPicture plain = PreviewAlone("sheet.prp"), mirrored = PreviewAlone("mirror1.prp");
         const PreviewPicture turned = PreviewAlone("mirror3.prp"), both = PreviewAlone("mirror2.prp");
         // On a symmetric picture the comparisons below would hold without any mirroring, so
         // asymmetry is established first. The last check does the same for the turned page.
         ASSERT_NE(plain.Pixels(), plain.Mirrored()) << "the demo page is not symmetric";
         EXPECT_TRUE(mirrored.Pixels() == plain.Mirrored());
         EXPECT_TRUE(both.Pixels() == turned.Mirrored());
         EXPECT_TRUE(turned.Pixels() != turned.Mirrored());
       }},
      {"a pause after a band's report holds the sheet until the resume, which goes on at the next band",
       [this, reports] {
         HostJob host(exports_);
         ASSERT_TRUE(host.ready());
         ASSERT_TRUE(host.CreateDoc("sheet.prp")) << host.status();
         std::thread resumer;
         std::size_t held_at = 0, seen_while_paused = 0;
         testing::Progress().after_report = [&](const testing::ProgressReport& r) {
           // Acts only once, at band 2 of the first copy. A joinable thread means the pause has
           // already been given, and assigning to a joinable std::thread would end the program.
           if (r.copy.index != 0 || r.band.index != 2 || resumer.joinable()) return;
           EXPECT_TRUE(exports_.set_job(host.job(), 3));
           // The count includes the report just made, so all[held_at] is the first one after the
           // resume, which must be band 3.
           held_at = reports().size();
           resumer = std::thread([&] {
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
             // Counted before the resume is given, so reports added by a sheet loop that ignored
             // the pause would show up here.
             seen_while_paused = reports().size();
             exports_.set_job(host.job(), 4);
           });
         };
         EXPECT_TRUE(host.PrintSheet()) << host.status();
         // The hook captures this case's locals by reference, so it is removed before they go
         // away.
         testing::Progress().after_report = nullptr;
         ASSERT_TRUE(resumer.joinable());
         // Joining first makes the thread's write to seen_while_paused visible to the check below.
         resumer.join();
         EXPECT_TRUE(host.CloseDoc());
         EXPECT_EQ(seen_while_paused, held_at) << "no report while paused";
         const Reports all = reports();
         ASSERT_GT(all.size(), held_at);
         EXPECT_EQ(all[held_at].copy.index, 0u);
         EXPECT_EQ(all[held_at].band.index, 3u);
         const BandOrder order = PrintedBands();
         ASSERT_EQ(order.pages.size(), 1u);
         EXPECT_EQ(order.cancelled_pages, 0);
       }},
      {"a cancel given before the document is created does not reach it",
       [this, reports] {
         HostJob host(exports_);
         ASSERT_TRUE(host.ready());
         EXPECT_TRUE(exports_.set_job(host.job(), 1));
         ASSERT_TRUE(host.CreateDoc("sheet.prp")) << host.status();
         EXPECT_TRUE(host.PrintSheet()) << host.status();
         EXPECT_EQ(host.status(), 0);
         EXPECT_TRUE(host.CloseDoc());
         const Reports all = reports();
         ASSERT_FALSE(all.empty());
         const DWORD bands = all.front().band.count;
         // With 10 bands this expects 1 + 11 + 1 = 13 reports. A cancel that had taken effect
         // would cut the series short.
         EXPECT_EQ(all.size(), 1 + (bands + 1) + 1) << "every band of the one copy reported";
         const BandOrder order = PrintedBands();
         ASSERT_EQ(order.pages.size(), 1u);
         EXPECT_EQ(order.cancelled_pages, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reports and output of the previous case are cleared, so a case cannot pass on what an
    // earlier one left. Removing a file that does not exist is not an error.
    testing::Progress().Clear();
    fs::remove(platform::DriveFolder('C') / "demo" / "out.prn");
    c.run();
  }
}

}  // namespace
}  // namespace replaycore
