// The print preview run by the job-queue program, end to end: `jobkeep
// <journal>` as a child in the test's machine root, the demo printer on LPT1:
// (a file), the real replay engine and the preview library the catalogue
// names. The page the preview window shows is compared with the page that
// reached the port.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "journalfix.h"
#include "page_pictures.h"
#include "page_raster.h"
#include "platform/processes.h"
#include "platform/spooler/spooler.h"
#include "platform/sync.h"
#include "platform/testing/child_process.h"
#include "platform/ui/messages.h"
#include "platform/ui/png_writer.h"
#include "platform/ui/window.h"
#include "platform/ui/window_shot.h"
#include "tests/demo_printer.h"
#include "tests/journal_fixture.h"
#include "tests/started_program.h"

namespace jobkeep {
namespace {

namespace fs = std::filesystem;
using platform::ui::RasterPicture;

constexpr DWORD kPreviewProgramTimeoutMs = 60000;
constexpr int kPreviewOption = 11;     // the sheet's replay option that asks for the preview
constexpr WPARAM kPrintCommand = 57607;  // the frame's "print the document"

using testing::StartedProgram;

// A picture of another process's window, as `uictl shot` asks for one.
bool ShootProgramWindow(HWND window, RasterPicture& picture) {
  const DWORD request = GetCurrentProcessId();
  const fs::path shot = platform::ui::ShotPath(request, window);
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutA(window, platform::ui::WM_INKHOST_SHOT, request, 0, SMTO_ABORTIFHUNG, 10000, &answer) ||
      answer != 1)
    return false;
  std::string error;
  const bool read = platform::ui::ReadPng(shot, picture, error);
  std::error_code ignored;
  fs::remove(shot, ignored);
  return read;
}

bool IsBlack(COLORREF colour) { return colour == RGB(0, 0, 0); }

// The inside of the page the preview draws: a white rectangle with a black
// one-pixel frame, the widest such frame of the picture (labels and buttons
// have shorter or broken lines). Empty when the page is not drawn.
RECT PreviewPageInside(const RasterPicture& picture) {
  RECT best{};
  for (int y = 0; y + 2 < picture.height; ++y) {
    for (int x = 0; x < picture.width;) {
      if (!IsBlack(picture.At(x, y))) {
        ++x;
        continue;
      }
      int end = x;
      while (end + 1 < picture.width && IsBlack(picture.At(end + 1, y))) ++end;
      // A top edge: the left side goes down in black from its first pixel.
      if (end - x > best.right - best.left && end - x >= 40 && !IsBlack(picture.At(x + 1, y + 1))) {
        int bottom = y + 1;
        while (bottom < picture.height && IsBlack(picture.At(x, bottom))) ++bottom;
        --bottom;
        const bool closed = bottom - y >= 40 && IsBlack(picture.At(end, bottom)) && IsBlack(picture.At(end, y + 1));
        if (closed) best = RECT{x + 1, y + 1, end, bottom};
      }
      x = end + 1;
    }
  }
  return best;
}

// Which cells of a columns x rows grid over the area carry marks: a cell is
// marked when its mean brightness (0 to 255) lies below `white`.
std::vector<bool> MarkedCells(const RasterPicture& picture, const RECT& area, int columns, int rows, int white) {
  std::vector<bool> marked;
  const long width = area.right - area.left, height = area.bottom - area.top;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const long x0 = area.left + width * column / columns, x1 = area.left + width * (column + 1) / columns;
      const long y0 = area.top + height * row / rows, y1 = area.top + height * (row + 1) / rows;
      // Every few pixels of a big page: the printed page has millions.
      const long step = std::max(1L, (x1 - x0) / 24);
      double sum = 0;
      long count = 0;
      for (long y = y0; y < y1; y += step) {
        for (long x = x0; x < x1; x += step) {
          const COLORREF c = picture.At(static_cast<int>(x), static_cast<int>(y));
          sum += (GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3.0;
          ++count;
        }
      }
      marked.push_back(count > 0 && sum / count < white);
    }
  }
  return marked;
}

std::string CellMap(const std::vector<bool>& cells, int columns) {
  std::string text;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    text += cells[i] ? '#' : '.';
    if ((i + 1) % static_cast<std::size_t>(columns) == 0) text += '\n';
  }
  return text;
}

// Cells of `shown` that neither match `expected` nor sit beside a cell of
// `expected` that matches them: a cell an edge only grazes may go either way
// (the screen draws the page at 72 dots an inch), anything more is a fault.
int CellsOffByMoreThanAnEdge(const std::vector<bool>& shown, const std::vector<bool>& expected, int columns,
                             int rows) {
  int off = 0;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const bool value = shown[static_cast<std::size_t>(row * columns + column)];
      bool near = false;
      for (int r = std::max(0, row - 1); r <= std::min(rows - 1, row + 1) && !near; ++r) {
        for (int c = std::max(0, column - 1); c <= std::min(columns - 1, column + 1) && !near; ++c)
          near = expected[static_cast<std::size_t>(r * columns + c)] == value;
      }
      off += near ? 0 : 1;
    }
  }
  return off;
}

class PreviewThroughTheProgram : public testing::JournalFixture {
 protected:
  void SetUp() override {
    JournalFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(testing::InstallDemoPrinterOnLpt1File());
  }
  void TearDown() override { EXPECT_TRUE(platform::WaitForDespooling(20000)); }

  // drawfix's demo page on one sheet that asks for the preview.
  static journalfix::JobDescription PreviewJob() {
    journalfix::JobDescription job;
    job.printer = "Demo Printer";
    job.port = "LPT1:";
    job.sample = "demo";
    job.devmode = testing::DemoDevMode();
    journalfix::SheetDescription sheet;
    sheet.properties = journalfix::PropertiesName(job, 0);
    sheet.options = {{kPreviewOption, 1}};
    job.sheets = {sheet};
    return job;
  }

  // The first page of a stream file in its inks, as rasterpng draws it, one
  // pixel of every `step` in each direction (the page has millions).
  RasterPicture PrintedPage(const std::string& windows_path, std::uint32_t step) {
    const std::string stream = Read(windows_path);
    RasterPicture picture;
    cmdgen::PageRaster raster([&](const cmdgen::DocumentHeader&, const cmdgen::PageImage& page) {
      if (picture.width > 0) return true;
      picture.width = static_cast<int>(page.width / step);
      picture.height = static_cast<int>(page.height / step);
      picture.stride = static_cast<std::size_t>(picture.width) * 3;
      picture.pixels.resize(picture.stride * static_cast<std::size_t>(picture.height));
      std::vector<std::uint8_t> row(static_cast<std::size_t>(page.width) * 3);
      for (int y = 0; y < picture.height; ++y) {
        rasterpng::InkRow(page, static_cast<std::uint32_t>(y) * step, row.data());
        for (int x = 0; x < picture.width; ++x) {
          const std::uint8_t* rgb = &row[static_cast<std::size_t>(x) * step * 3];
          BYTE* out = &picture.pixels[static_cast<std::size_t>(y) * picture.stride + static_cast<std::size_t>(x) * 3];
          out[0] = rgb[2];
          out[1] = rgb[1];
          out[2] = rgb[0];
        }
      }
      return true;
    });
    std::size_t at = 0;
    std::string error;
    const bool decoded = cmdgen::DecodeStream(
        [&](std::uint8_t* buffer, std::size_t size) {
          const std::size_t n = std::min(size, stream.size() - at);
          std::copy_n(stream.data() + at, n, buffer);
          at += n;
          return n;
        },
        raster, error);
    EXPECT_TRUE(decoded) << error;
    return picture;
  }
};

// The window shows the job's page where the printer puts it: the same cells
// of a grid over the paper carry marks (a blank, misplaced or turned page
// fails), and choosing print sends the job to the port and ends the program.
TEST_F(PreviewThroughTheProgram, TheWindowShowsThePageThePortGetsAndPrintsWhenAsked) {
  StartedProgram program(WriteJob(PreviewJob()));
  const HWND frame = program.TopLevelWindow("QUARN - ", false, 30000).window;
  ASSERT_NE(frame, nullptr) << "the preview window never showed the document";
  // The page appears once the render thread has drawn it.
  RasterPicture shown;
  RECT page{};
  for (int attempt = 0; attempt < 200; ++attempt) {
    ASSERT_TRUE(ShootProgramWindow(frame, shown));
    page = PreviewPageInside(shown);
    if (page.right > page.left && MarkedCells(shown, page, 1, 1, 255).front()) break;
    page = RECT{};
    Sleep(50);
  }
  ASSERT_GT(page.right, page.left) << "no page was drawn";
  // Only the page's own file reaches the port: nothing is printed before the choice.
  EXPECT_TRUE(Read("C:\\OUT\\lpt1.prn").empty());

  ASSERT_TRUE(PostMessageA(frame, WM_COMMAND, kPrintCommand, 0));
  EXPECT_EQ(program.Wait(kPreviewProgramTimeoutMs), 0);
  ASSERT_TRUE(platform::WaitForDespooling(20000));
  const RasterPicture printed = PrintedPage("C:\\OUT\\lpt1.prn", 4);
  ASSERT_GT(printed.width, 0);

  constexpr int kColumns = 24, kRows = 32;
  const auto on_screen = MarkedCells(shown, page, kColumns, kRows, 250);
  const auto on_paper = MarkedCells(printed, RECT{0, 0, printed.width, printed.height}, kColumns, kRows, 250);
  EXPECT_EQ(CellsOffByMoreThanAnEdge(on_screen, on_paper, kColumns, kRows), 0)
      << "shown:\n" << CellMap(on_screen, kColumns) << "printed:\n" << CellMap(on_paper, kColumns)
      << "page inside the window at " << page.left << "," << page.top << " " << page.right - page.left << "x"
      << page.bottom - page.top;
  EXPECT_GT(std::count(on_paper.begin(), on_paper.end(), true), 0) << "the printed page is blank";
  EXPECT_GT(std::count(on_screen.begin(), on_screen.end(), true), 0) << "the page shown is blank";
}

}  // namespace
}  // namespace jobkeep
