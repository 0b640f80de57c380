#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

#include "drawfix/samples.h"
#include "page_pictures.h"
#include "page_raster.h"
#include "platform/modules.h"
#include "png_reader.h"
#include "png_writer.h"
#include "platform/machine_root.h"
#include "platform/testing/child_process.h"
#include "raster_stream.h"
#include "replay_session.h"
#include "tests/host_exports.h"
#include "tests/replay_fixture.h"
#include "tests/sha256.h"

namespace replaycore {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> ReadHost(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<cmdgen::PageImage> DecodePages(const std::vector<std::uint8_t>& stream, std::string& error) {
  std::vector<cmdgen::PageImage> pages;
  cmdgen::PageRaster raster([&](const cmdgen::DocumentHeader&, const cmdgen::PageImage& page) {
    pages.push_back(page);
    return true;
  });
  std::size_t at = 0;
  cmdgen::DecodeStream(
      [&](std::uint8_t* buffer, std::size_t size) {
        std::size_t n = std::min(size, stream.size() - at);
        if (n) std::memcpy(buffer, stream.data() + at, n);
        at += n;
        return n;
      },
      raster, error);
  return pages;
}

// A machine root with the demo printer, a sheet of its default device mode
// and drawfix's demo job in C:\demo, all made by the project's own tools
// once for the suite; every test starts from its own copy of it.
class EndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Prepare([](testing::PreparedMachine&) {}); }
  static void TearDownTestSuite() { prepared_.reset(); }
  // Prepares the suite's machine: the demo job, then what `more` adds.
  static void Prepare(void (*more)(testing::PreparedMachine&)) {
    prepared_ = std::make_unique<testing::PreparedMachine>();
    prepared_->AddDemoJob();
    more(*prepared_);
  }
  void SetUp() override {
    ASSERT_TRUE(prepared_ && prepared_->error().empty()) << (prepared_ ? prepared_->error() : "no prepared machine");
    prepared_->CopyInto(root_.path());
    job_.printer = "Demo Printer";
    job_.object_file = "C:\\demo\\demo.drawobj";
    job_.pages = {"C:\\demo\\demo.drawcmd"};
    job_.sheet = "C:\\WINDOWS\\sheet.prp";
    job_.output_kind = 3;
    job_.output_file = "C:\\demo\\out.prn";
    testing::Progress().Clear();
  }
  void TearDown() override { testing::Progress().Clear(); }
  void Run(const char* tool, const std::vector<std::string>& args) {
    auto run = platform::testing::RunProgram(platform::testing::ToolBuildPath(tool), args);
    ASSERT_EQ(run.exit_code, 0) << tool << ": " << run.output;
  }
  std::vector<cmdgen::PageImage> PrintedPages() {
    std::string error;
    auto pages = DecodePages(ReadHost(platform::DriveFolder('C') / "demo" / "out.prn"), error);
    EXPECT_TRUE(error.empty()) << error;
    return pages;
  }
  // The only page of `sample` printed with `sheet` (a file of C:\WINDOWS).
  cmdgen::PageImage PrintOnePage(const char* sample, const char* sheet) {
    job_.object_file = std::string("C:\\demo\\") + sample + ".drawobj";
    job_.pages = {std::string("C:\\demo\\") + sample + ".drawcmd"};
    job_.sheet = std::string("C:\\WINDOWS\\") + sheet;
    replayhost::ReplaySession session;
    std::string error;
    EXPECT_TRUE(session.Print(job_, error)) << sample << " with " << sheet << ": " << error;
    auto pages = PrintedPages();
    EXPECT_EQ(pages.size(), 1u) << sample;
    return pages.empty() ? cmdgen::PageImage{} : pages.front();
  }

  static inline std::unique_ptr<testing::PreparedMachine> prepared_;
  platform::testing::ScopedMachineRoot root_;
  replayhost::Job job_;
};

TEST_F(EndToEndTest, ARecordedPagePrintsThroughTheGeneratorIntoTheOutputFile) {
  replayhost::ReplaySession session;
  std::string error;
  job_.copies = 3;
  ASSERT_TRUE(session.Print(job_, error)) << error;
  auto pages = PrintedPages();
  ASSERT_EQ(pages.size(), 3u);
  std::size_t dots = 0;
  for (auto byte : pages[0].bits) dots += byte != 0;
  EXPECT_GT(dots, 1000u);
  // Every copy is the same page.
  EXPECT_EQ(pages[1].bits, pages[0].bits);
  EXPECT_EQ(pages[2].bits, pages[0].bits);
  // Reports: (0 of 3, 0 of B), per copy (c, 0) .. (c, B), then (3, 0).
  auto& progress = testing::Progress();
  std::lock_guard lock(progress.lock);
  ASSERT_FALSE(progress.reports.empty());
  const DWORD bands = progress.reports.front().band.count;
  ASSERT_EQ(progress.reports.size(), 1 + 3 * (bands + 1) + 1);
  EXPECT_EQ(progress.reports.front().copy.index, 0u);
  EXPECT_EQ(progress.reports.front().band.index, 0u);
  for (DWORD c = 0; c < 3; ++c)
    for (DWORD b = 0; b <= bands; ++b) {
      const auto& r = progress.reports[1 + c * (bands + 1) + b];
      EXPECT_EQ(r.copy.index, c);
      EXPECT_EQ(r.copy.count, 3u);
      EXPECT_EQ(r.band.index, b);
    }
  EXPECT_EQ(progress.reports.back().copy.index, 3u);
  EXPECT_EQ(progress.reports.back().band.index, 0u);
}

TEST_F(EndToEndTest, ACancelAtABandAbortsThatCopyAndEndsTheSheet) {
  replayhost::ReplaySession session;
  std::string error;
  job_.copies = 3;
  testing::Progress().after_report = [&](const testing::ProgressReport& r) {
    if (r.copy.index == 1 && r.band.index == 5) session.Control(1);
  };
  ASSERT_TRUE(session.Print(job_, error)) << error;  // a cancel is no failure
  auto pages = PrintedPages();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_FALSE(pages[0].cancelled);
  EXPECT_TRUE(pages[1].cancelled);
  auto& progress = testing::Progress();
  std::lock_guard lock(progress.lock);
  const auto n = progress.reports.size();
  ASSERT_GE(n, 3u);
  // (1, 5) before the wait, (1, 5) after the abort, then (1, 0).
  EXPECT_EQ(progress.reports[n - 3].band.index, 5u);
  EXPECT_EQ(progress.reports[n - 2].copy.index, 1u);
  EXPECT_EQ(progress.reports[n - 2].band.index, 5u);
  EXPECT_EQ(progress.reports[n - 1].copy.index, 1u);
  EXPECT_EQ(progress.reports[n - 1].band.index, 0u);
}

TEST_F(EndToEndTest, AHostThatRefusesReportsFailsTheSheetBeforeAnyPage) {
  replayhost::ReplaySession session;
  std::string error;
  testing::Progress().answer = 0;
  EXPECT_FALSE(session.Print(job_, error));
  EXPECT_EQ(session.last_status(), 404) << error;
  std::string decode_error;
  auto pages = DecodePages(ReadHost(platform::DriveFolder('C') / "demo" / "out.prn"), decode_error);
  EXPECT_TRUE(pages.empty());
}

TEST_F(EndToEndTest, MissingFilesFailWithInvalidHandle) {
  // The host's message names the step and the file, and says what the status and the file's trouble are.
  struct Case {
    const char* name;
    std::string objects, page;
    const char* message;
  } cases[] = {{"missing draw-object file", "C:\\demo\\none.drawobj", "C:\\demo\\demo.drawcmd",
                "ReplayCreateJob for printer 'Demo Printer' with the draw-object file 'C:\\demo\\none.drawobj' failed: "
                "status 100 (invalid handle: a library, event or file could not be opened); cannot open "
                "'C:\\demo\\none.drawobj': not found (error 2)"},
               {"missing page", "C:\\demo\\demo.drawobj", "C:\\demo\\none.drawcmd",
                "ReplayOpenJournal of the page 'C:\\demo\\none.drawcmd' failed: status 100 (invalid handle: a library, "
                "event or file could not be opened); cannot open 'C:\\demo\\none.drawcmd': not found (error 2)"}};
  for (const auto& c : cases) {
    replayhost::ReplaySession session;
    std::string error;
    job_.object_file = c.objects;
    job_.pages = {c.page};
    EXPECT_FALSE(session.Print(job_, error)) << c.name;
    EXPECT_EQ(session.last_status(), 100) << c.name << ": " << error;
    EXPECT_EQ(error, c.message) << c.name;
  }
}

TEST_F(EndToEndTest, ACatalogueWithoutTheGeneratorsStringsFailsPrintingButNotThePreview) {
  // A catalogue ending at id 20: strings 21 to 23 (the command generator and
  // its two init strings) are missing, not merely empty.
  Run("demomachine", {"install", "--without-string", "21", "--without-string", "22", "--without-string", "23",
                      "--without-string", "25", "--without-string", "28"});
  {
    replayhost::ReplaySession session;
    std::string error;
    EXPECT_FALSE(session.Print(job_, error));
    EXPECT_EQ(session.last_status(), 404) << error;
  }
  {
    replayhost::ReplaySession session;
    replayhost::Preview preview;
    std::string error;
    EXPECT_TRUE(session.RenderPreview(job_, 30, preview, error)) << error;
  }
  Run("demomachine", {"install"});
  replayhost::ReplaySession session;
  std::string error;
  EXPECT_TRUE(session.Print(job_, error)) << error;
}

TEST_F(EndToEndTest, APreviewOfASheetWithUnequalResolutionsKeepsThePagesShape) {
  replayhost::Preview square, wide;
  std::string error;
  {
    replayhost::ReplaySession session;
    ASSERT_TRUE(session.RenderPreview(job_, 60, square, error)) << error;
  }
  Run("demomachine", {"install", "--resolution", "1440x720"});
  Run("demomachine", {"sheet", "sheet.prp"});
  {
    replayhost::ReplaySession session;
    ASSERT_TRUE(session.RenderPreview(job_, 60, wide, error)) << error;
  }
  // The same page at 60 dpi either way: its height follows the vertical
  // resolution, its width the horizontal one.
  EXPECT_NEAR(static_cast<double>(wide.width), square.width, 2.0);
  EXPECT_NEAR(static_cast<double>(wide.height), square.height, 2.0);
}

TEST_F(EndToEndTest, APreviewShowsThePageAtThePreviewResolution) {
  replayhost::ReplaySession session;
  std::string error;
  replayhost::Preview preview;
  ASSERT_TRUE(session.RenderPreview(job_, 60, preview, error)) << error;
  EXPECT_GT(preview.width, 100u);
  EXPECT_GT(preview.height, 100u);
  // The demo page's photograph stands below its title, 160 dots (at 360 dpi)
  // from its left edge; the margin below the page's frame is paper.
  const BYTE* inside = preview.pixels.data() + 100 * preview.stride + 40 * 3;
  const BYTE* corner = preview.pixels.data() + (preview.height - 2) * preview.stride + (preview.width - 2) * 3;
  EXPECT_FALSE(inside[0] == 255 && inside[1] == 255 && inside[2] == 255);
  EXPECT_EQ(corner[0], 255);
  EXPECT_EQ(corner[1], 255);
  EXPECT_EQ(corner[2], 255);
}

// Photographs through the whole print path: drawfix's photo pages printed
// with photo enhancement on (adjustment mode 2) and off (the demo sheet's
// mode 0), both as output type 257.
class PhotoEndToEndTest : public EndToEndTest {
 protected:
  static void SetUpTestSuite() {
    Prepare([](testing::PreparedMachine& machine) {
      for (const char* sample : {"photo", "photo-whole"})
        machine.Run("drawfix", {"sample", sample, (platform::DriveFolder('C') / "demo").string()});
      machine.Run("demomachine", {"sheet", "photo-on.prp", "--set", "398=2"});
    });
  }
  static void UseChecksums() {
    fs::create_directories(platform::StateFolder());
    std::ofstream(platform::StateFolder() / "cmdgen.ini") << "[cmdgen]\nmode=checksums\n";
  }
};

TEST_F(PhotoEndToEndTest, APhotographRecordedInBandsPrintsTheBandsOfItRecordedWhole) {
  UseChecksums();
  const auto banded = PrintOnePage("photo", "photo-on.prp");
  const auto whole = PrintOnePage("photo-whole", "photo-on.prp");
  const auto plain = PrintOnePage("photo", "sheet.prp");
  ASSERT_FALSE(banded.band_checksums.empty());
  EXPECT_EQ(banded.band_checksums, whole.band_checksums);
  // The bands are the corrected ones: enhancement changed them.
  ASSERT_EQ(plain.band_checksums.size(), banded.band_checksums.size());
  EXPECT_NE(plain.band_checksums, banded.band_checksums);
}

TEST_F(PhotoEndToEndTest, EnhancementChangesDotsOnlyInsideThePhotographs) {
  const auto off = PrintOnePage("photo", "sheet.prp");
  const auto on = PrintOnePage("photo", "photo-on.prp");
  ASSERT_EQ(on.bits.size(), off.bits.size());
  ASSERT_GT(on.bits.size(), 0u);
  // The recorded page starts at the printable area's corner, found as the
  // first inked column and row: the top-left corner of the page's frame.
  std::uint32_t left = off.width, top = off.height;
  const std::size_t plane_bytes = static_cast<std::size_t>(off.height) * off.row_bytes;
  for (std::size_t i = 0; i < off.bits.size(); ++i) {
    if (!off.bits[i]) continue;
    const auto y = static_cast<std::uint32_t>(i % plane_bytes / off.row_bytes);
    const auto x = static_cast<std::uint32_t>(i % off.row_bytes * 8 + std::countl_zero(off.bits[i]));
    left = std::min(left, x), top = std::min(top, y);
  }
  ASSERT_LT(left, off.width);
  const auto dx = static_cast<int>(left) - drawfix::kPhotoPageCorner.x;
  const auto dy = static_cast<int>(top) - drawfix::kPhotoPageCorner.y;
  std::size_t changed = 0, outside = 0;
  for (std::size_t i = 0; i < on.bits.size(); ++i) {
    const std::uint8_t difference = on.bits[i] ^ off.bits[i];
    if (!difference) continue;
    const auto y = static_cast<int>(i % plane_bytes / on.row_bytes);
    for (int bit = 0; bit < 8; ++bit) {
      if (!(difference & (0x80 >> bit))) continue;
      const int x = static_cast<int>(i % on.row_bytes * 8) + bit;
      ++changed;
      bool inside = false;
      for (const auto& r : drawfix::kPhotoRects)
        inside |= x >= r.left + dx && x < r.right + dx && y >= r.top + dy && y < r.bottom + dy;
      if (!inside && outside++ == 0) ADD_FAILURE() << "a dot changed at " << x << ", " << y;
    }
  }
  EXPECT_GT(changed, 1000u) << "page offset " << dx << ", " << dy;
  EXPECT_EQ(outside, 0u);
}

// Photographs recorded wrong in one way each (sources past or beside their
// bitmap, sizes of 0, short or missing pixels, compression, scan lines past
// the rows, a clip beside the bitmap) replay, printed and previewed, and with
// enhancement on they stay as recorded: at the device resolution the
// preview's pixels change only inside the page's one sound photograph. (The
// previews are compared, not the printed dots: the halftoning stand-in may
// carry a change along a row into the next picture it reaches.)
TEST_F(PhotoEndToEndTest, BrokenPhotographsStayAsRecordedBesideASoundOne) {
  Run("drawfix", {"sample", "photo-broken", (platform::DriveFolder('C') / "demo").string()});
  const char* sheets[] = {"sheet.prp", "photo-on.prp"};
  replayhost::Preview previews[2];
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(sheets[i]);
    PrintOnePage("photo-broken", sheets[i]);
    replayhost::ReplaySession session;
    std::string error;
    ASSERT_TRUE(session.RenderPreview(job_, 360, previews[i], error)) << error;
  }
  const replayhost::Preview &off = previews[0], &on = previews[1];
  ASSERT_EQ(on.width, off.width);
  ASSERT_EQ(on.height, off.height);
  const drawfix::PhotoRect sound = drawfix::kBrokenPhotoPage[0].rect;
  std::size_t changed = 0, outside = 0;
  for (DWORD y = 0; y < off.height; ++y)
    for (DWORD x = 0; x < off.width; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * off.stride + 3 * x;
      if (std::memcmp(&on.pixels[at], &off.pixels[at], 3) == 0) continue;
      ++changed;
      const auto px = static_cast<int>(x), py = static_cast<int>(y);
      if (px >= sound.left && px < sound.right && py >= sound.top && py < sound.bottom) continue;
      if (outside++ > 0) continue;
      std::string where = "outside every photograph";
      for (const auto& broken : drawfix::kBrokenPhotoPage)
        if (px >= broken.rect.left && px < broken.rect.right && py >= broken.rect.top && py < broken.rect.bottom)
          where = broken.what;
      ADD_FAILURE() << "a pixel changed at " << x << ", " << y << ": " << where;
    }
  EXPECT_GT(changed, 10000u) << "the sound photograph was not enhanced";
  EXPECT_EQ(outside, 0u);
}

TEST_F(PhotoEndToEndTest, AMissingPhotoDataLibraryFailsTheSheetWithInvalidHandle) {
  for (const auto& entry : fs::directory_iterator(platform::SystemFolder()))
    if (entry.path().filename().string().rfind("pexdata", 0) == 0) fs::remove(entry.path());
  job_.object_file = "C:\\demo\\photo.drawobj";
  job_.pages = {"C:\\demo\\photo.drawcmd"};
  job_.sheet = "C:\\WINDOWS\\photo-on.prp";
  {
    replayhost::ReplaySession session;
    std::string error;
    EXPECT_FALSE(session.Print(job_, error));
    EXPECT_EQ(session.last_status(), 100) << error;
  }
  // Without enhancement the library is not needed.
  job_.sheet = "C:\\WINDOWS\\sheet.prp";
  replayhost::ReplaySession session;
  std::string error;
  EXPECT_TRUE(session.Print(job_, error)) << error;
}

// Output kind 2 hands the stream to a page-data pipe; what its reader gets is
// what kind 3 writes into the file.
TEST_F(EndToEndTest, PipeOutputReadBackEqualsTheFileOutput) {
  job_.copies = 2;
  {
    replayhost::ReplaySession session;
    std::string error;
    ASSERT_TRUE(session.Print(job_, error)) << error;
  }
  const auto file = ReadHost(platform::DriveFolder('C') / "demo" / "out.prn");
  ASSERT_GT(file.size(), 1000u);

  HMODULE transport = LoadLibraryA("pagepipe.DLL");
  ASSERT_NE(transport, nullptr);
  auto open_data = platform::EntryAs<BOOL (*)(LPCSTR, HANDLE*)>(GetProcAddress(transport, MAKEINTRESOURCEA(101)));
  auto close_data = platform::EntryAs<BOOL (*)(HANDLE)>(GetProcAddress(transport, MAKEINTRESOURCEA(102)));
  auto read_data =
      platform::EntryAs<BOOL (*)(HANDLE, LPVOID, DWORD, LPDWORD)>(GetProcAddress(transport, MAKEINTRESOURCEA(103)));
  ASSERT_TRUE(open_data && close_data && read_data);
  job_.output_kind = 2;
  job_.output_file = "C:\\WINDOWS\\SPOOL\\PRINTERS\\replay.001";
  std::atomic<bool> printed{false};
  bool print_ok = false;
  std::string print_error;
  std::thread writer([&] {
    replayhost::ReplaySession session;
    print_ok = session.Print(job_, print_error);
    printed = true;
  });
  HANDLE reader = nullptr;
  bool opened = false;
  while (!(opened = open_data(job_.output_file.c_str(), &reader)) && !printed) std::this_thread::yield();
  std::vector<std::uint8_t> piped;
  if (opened) {
    std::uint8_t chunk[65536];
    for (;;) {
      const bool ended = printed;  // read after the writer ended: nothing more will come
      DWORD read = 0;
      if (!read_data(reader, chunk, sizeof chunk, &read)) break;
      piped.insert(piped.end(), chunk, chunk + read);
      if (read == 0) {
        if (ended) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    close_data(reader);
  }
  writer.join();
  FreeLibrary(transport);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(print_ok) << print_error;
  EXPECT_EQ(piped.size(), file.size());
  EXPECT_TRUE(piped == file);
}

// Goldens of drawfix's every-kind page for each output type: the SHA-256 of
// the printed stream (tests/data/every_kind_streams.txt) and the page's
// corner with everything drawn, in ink colours (tests/data/every_kind_type<N>.png).
// The sheets add the page marks: dashed frame lines above and below the page
// and the demo machine's text watermark near the page's top-left corner.
// REPLAYCORE_UPDATE_GOLDENS=1 rewrites them; a mismatch leaves the actual
// picture and a difference picture in the build's test-output folder.
class GoldenTest : public EndToEndTest {
 protected:
  static void SetUpTestSuite() {
    Prepare([](testing::PreparedMachine& machine) {
      machine.Run("drawfix", {"sample", "every-kind", (platform::DriveFolder('C') / "demo").string()});
      machine.Run("demomachine", {"install", "--watermark"});
      Marked(machine, "type1.prp", "398=1");
      Marked(machine, "type2.prp", "60=1");
      Marked(machine, "type257.prp", nullptr);
    });
  }
  // A sheet with frame lines (source bits 9, 10 and 12: dashed lines above
  // and below the page) and watermark 0 on, over 3 % to 10 % of the page's
  // width and 1.5 % to 4.5 % of its height; `type` sets the output type
  // (none: the default device mode's type 257).
  static void Marked(testing::PreparedMachine& machine, const char* sheet, const char* type) {
    std::vector<std::string> args = {"sheet", sheet, "--set", "466=5632", "--set", "344=0", "--set", "348=1"};
    if (type) args.insert(args.end(), {"--set", type});
    const std::pair<int, int> rect[] = {{352, 300}, {356, 150}, {360, 1000}, {364, 450}};
    for (const auto& [offset, value] : rect)
      for (const auto& word : {std::to_string(offset) + "=" + std::to_string(value), std::to_string(offset + 2) + "=0"})
        args.insert(args.end(), {"--set", word});
    machine.Run("demomachine", args);
  }
  static bool Updating() {
    const char* update = std::getenv("REPLAYCORE_UPDATE_GOLDENS");
    return update && std::string(update) == "1";
  }
  static fs::path OutputFolder() {
    const fs::path folder = platform::testing::ModuleBuildFolder().parent_path() / "test-output";
    fs::create_directories(folder);
    return folder;
  }
  static constexpr std::uint32_t kCornerWidth = 320, kCornerHeight = 208;
  // The corner of the page in ink colours.
  static rasterpng::RgbPicture Corner(const cmdgen::PageImage& page) {
    rasterpng::RgbPicture picture;
    picture.width = std::min(kCornerWidth, page.width);
    picture.height = std::min(kCornerHeight, page.height);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(page.width) * 3);
    for (std::uint32_t y = 0; y < picture.height; ++y) {
      rasterpng::InkRow(page, y, row.data());
      picture.rgb.insert(picture.rgb.end(), row.begin(), row.begin() + picture.width * 3);
    }
    return picture;
  }
  static void Save(const rasterpng::RgbPicture& picture, const fs::path& path) {
    rasterpng::PngWriter png;
    ASSERT_TRUE(png.Open(path.string(), picture.width, picture.height, 3)) << png.error();
    for (std::uint32_t y = 0; y < picture.height; ++y)
      ASSERT_TRUE(png.WriteRow(picture.rgb.data() + static_cast<std::size_t>(y) * picture.width * 3)) << png.error();
    ASSERT_TRUE(png.Close()) << png.error();
  }
};

TEST_F(GoldenTest, EveryKindPagePrintsItsGoldenStreamAndPictureForEachOutputType) {
  const fs::path data = REPLAYCORE_TEST_DATA;
  std::map<std::string, std::string> digests;
  {
    std::ifstream in(data / "every_kind_streams.txt");
    std::string type, digest;
    while (in >> type >> digest) digests[type] = digest;
  }
  struct Case {
    const char* type;
    const char* sheet;
  } cases[] = {{"1", "type1.prp"}, {"2", "type2.prp"}, {"257", "type257.prp"}};
  std::map<std::string, std::string> actual;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("type ") + c.type);
    const auto page = PrintOnePage("every-kind", c.sheet);
    actual[c.type] = testing::Sha256Hex(ReadHost(platform::DriveFolder('C') / "demo" / "out.prn"));
    const auto corner = Corner(page);
    const fs::path golden = data / (std::string("every_kind_type") + c.type + ".png");
    if (Updating()) {
      Save(corner, golden);
      continue;
    }
    EXPECT_EQ(actual[c.type], digests[c.type]);
    rasterpng::RgbPicture expected;
    std::string error;
    ASSERT_TRUE(rasterpng::ReadPngRgb(golden.string(), expected, error)) << error;
    if (expected.width == corner.width && expected.height == corner.height && expected.rgb == corner.rgb) continue;
    // The difference: black where the pictures agree, the actual colour elsewhere.
    rasterpng::RgbPicture difference = corner;
    std::size_t differing = 0;
    for (std::size_t i = 0; i + 2 < corner.rgb.size(); i += 3) {
      const bool same = i + 2 < expected.rgb.size() && std::equal(&corner.rgb[i], &corner.rgb[i] + 3, &expected.rgb[i]);
      differing += !same;
      if (same) difference.rgb[i] = difference.rgb[i + 1] = difference.rgb[i + 2] = 0;
    }
    const fs::path folder = OutputFolder();
    Save(corner, folder / (std::string("every_kind_type") + c.type + "-actual.png"));
    Save(difference, folder / (std::string("every_kind_type") + c.type + "-difference.png"));
    ADD_FAILURE() << differing << " pixels differ from " << golden << "; see " << folder;
  }
  if (Updating()) {
    std::ofstream out(data / "every_kind_streams.txt");
    for (const auto& [type, digest] : actual) out << type << ' ' << digest << '\n';
  }
}

}  // namespace
}  // namespace replaycore
