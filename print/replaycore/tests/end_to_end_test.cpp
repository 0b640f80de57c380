#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "page_raster.h"
#include "platform/machine_root.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "raster_stream.h"
#include "replay_session.h"
#include "tests/host_exports.h"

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
// and drawfix's demo job in C:\demo, all made by the project's own tools.
class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::InstallBuiltModules();
    Run("demomachine", {"install"});
    Run("demomachine", {"sheet", "sheet.prp"});
    fs::create_directories(platform::DriveFolder('C') / "demo");
    Run("drawfix", {"sample", "demo", (platform::DriveFolder('C') / "demo").string()});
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
  struct Case {
    const char* name;
    std::string objects, page;
  } cases[] = {{"missing draw-object file", "C:\\demo\\none.drawobj", "C:\\demo\\demo.drawcmd"},
               {"missing page", "C:\\demo\\demo.drawobj", "C:\\demo\\none.drawcmd"}};
  for (const auto& c : cases) {
    replayhost::ReplaySession session;
    std::string error;
    job_.object_file = c.objects;
    job_.pages = {c.page};
    EXPECT_FALSE(session.Print(job_, error)) << c.name;
    EXPECT_EQ(session.last_status(), 100) << c.name << ": " << error;
  }
}

TEST_F(EndToEndTest, APreviewShowsThePageAtThePreviewResolution) {
  replayhost::ReplaySession session;
  std::string error;
  replayhost::Preview preview;
  ASSERT_TRUE(session.RenderPreview(job_, 60, preview, error)) << error;
  EXPECT_GT(preview.width, 100u);
  EXPECT_GT(preview.height, 100u);
  // The demo page's photograph sits near its top-left corner; the bottom is paper.
  const BYTE* inside = preview.pixels.data() + 20 * preview.stride + 20 * 3;
  const BYTE* corner = preview.pixels.data() + (preview.height - 2) * preview.stride + (preview.width - 2) * 3;
  EXPECT_FALSE(inside[0] == 255 && inside[1] == 255 && inside[2] == 255);
  EXPECT_EQ(corner[0], 255);
  EXPECT_EQ(corner[1], 255);
  EXPECT_EQ(corner[2], 255);
}

}  // namespace
}  // namespace replaycore
