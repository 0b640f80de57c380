// The print preview run by the job-queue program, end to end: `jobkeep
// <journal>` as a child in the test's machine root, the demo printer on LPT1:
// (a file), the real replay engine and the preview library the catalogue
// names. The page the preview window shows is compared with the page that
// reached the port.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/preview/preview_interface.h"
#include "journalfix.h"
#include "page_pictures.h"
#include "page_raster.h"
#include "platform/machine_root.h"
#include "platform/modules.h"
#include "platform/processes.h"
#include "platform/spooler/spooler.h"
#include "platform/sync.h"
#include "platform/testing/child_process.h"
#include "platform/ui/messages.h"
#include "platform/ui/png_writer.h"
#include "platform/ui/scripted_user.h"
#include "platform/ui/window.h"
#include "platform/ui/window_shot.h"
#include "tests/demo_printer.h"
#include "tests/journal_fixture.h"
#include "tests/started_program.h"

namespace jobkeep {
namespace {

namespace fs = std::filesystem;

// The spooler's jobs as the machine tool lists them, for a failure's message.
std::string MachineJobs() {
  return platform::testing::RunProgram(fs::read_symlink("/proc/self/exe").parent_path() / "machine", {"jobs"}).output;
}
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

  // The pages of a stream file in their inks, as rasterpng draws them, one
  // pixel of every `step` in each direction (a page has millions).
  std::vector<RasterPicture> PrintedPages(const std::string& windows_path, std::uint32_t step) {
    const std::string stream = Read(windows_path);
    std::vector<RasterPicture> pages;
    cmdgen::PageRaster raster([&](const cmdgen::DocumentHeader&, const cmdgen::PageImage& page) {
      RasterPicture& picture = pages.emplace_back();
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
    return pages;
  }
  RasterPicture PrintedPage(const std::string& windows_path, std::uint32_t step) {
    auto pages = PrintedPages(windows_path, step);
    return pages.empty() ? RasterPicture{} : std::move(pages.front());
  }

  enum class InTheDialog { nothing, choose_text, resize };
  void DragEditAndPrint(InTheDialog edit);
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
  if (const int code = program.Wait(kPreviewProgramTimeoutMs); code != 0) {
    ADD_FAILURE() << (code == -1 ? "the program did not end in time" : "it ended with " + std::to_string(code))
                  << "; " << program.Shows() << "; `machine jobs`: " << MachineJobs();
  }
  ASSERT_TRUE(platform::WaitForDespooling(20000));
  // Every dot: the page's patterns and hatches repeat within a few dots, so
  // one dot in four may see none of their ink.
  const RasterPicture printed = PrintedPage("C:\\OUT\\lpt1.prn", 1);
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

// The smallest rectangle of an area holding every pixel darker than `white`
// (mean of the three colours); empty when there is none.
RECT MarkedBox(const RasterPicture& picture, const RECT& area, int white) {
  RECT box{area.right, area.bottom, area.left, area.top};
  for (LONG y = area.top; y < area.bottom; ++y)
    for (LONG x = area.left; x < area.right; ++x) {
      const COLORREF c = picture.At(static_cast<int>(x), static_cast<int>(y));
      if ((GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3 >= white) continue;
      box.left = std::min(box.left, x), box.top = std::min(box.top, y);
      box.right = std::max(box.right, x + 1), box.bottom = std::max(box.bottom, y + 1);
    }
  return box.right > box.left ? box : RECT{};
}

// drawfix's every-kind page draws in the top quarter of the page only (the
// demo page fills the sheet); the centred watermark is what marks the rest.
RECT BelowTheDrawing(const RECT& page) {
  return RECT{page.left, page.top + (page.bottom - page.top) / 4, page.right, page.bottom};
}

// The paper the preview draws around an inside of PreviewPageInside: its
// frame is drawn on the paper's own edge pixels, so the paper reaches one
// pixel beyond the inside on every side (at the fit zoom the two pixels are
// about 1 % of the width).
RECT PreviewPaper(const RECT& inside) {
  return RECT{inside.left - 1, inside.top - 1, inside.right + 1, inside.bottom + 1};
}

// A box as fractions of the area it lies in: left, top, right, bottom.
std::array<double, 4> Fractions(const RECT& box, const RECT& area) {
  const double w = area.right - area.left, h = area.bottom - area.top;
  return {(box.left - area.left) / w, (box.top - area.top) / h, (box.right - area.left) / w,
          (box.bottom - area.top) / h};
}

std::string FractionText(const std::array<double, 4>& f) {
  char text[80];
  std::snprintf(text, sizeof text, "%.4f %.4f %.4f %.4f", f[0], f[1], f[2], f[3]);
  return text;
}

constexpr int kWatermarkOn = 14, kWatermarkEntry = 15;  // the sheet's replay options
constexpr int kDemoTextEntry = 0;                       // the demo machine's text watermark ("DEMO")
constexpr int kDemoPictureEntry = 1;                    // the demo machine's picture watermark
constexpr std::size_t kWatHeaderBytes = 18, kWatEntryBytes = 810;
constexpr WPARAM kWatermarkPropertiesCommand = 32815;   // the frame's watermark dialog

// Entry `index` of the watermark data file's bytes, empty when the file is shorter.
WATERMARKINFO WatEntry(const std::string& wat, int index) {
  WATERMARKINFO entry{};
  const std::size_t at = kWatHeaderBytes + static_cast<std::size_t>(index) * kWatEntryBytes;
  if (wat.size() >= at + kWatEntryBytes) std::memcpy(&entry, wat.data() + at, sizeof entry);
  return entry;
}

std::string PicturePath(const WATERMARKINFO& entry) {
  return std::string(entry.picture_path, strnlen(entry.picture_path, sizeof entry.picture_path));
}

// The picture of the entry's text as the watermark library makes it: its Windows path.
std::string TextPicturePath(const WATERMARKINFO& entry) {
  const HMODULE library = LoadLibraryA("C:\\WINDOWS\\SYSTEM\\watermark.dll");
  if (library == nullptr) return {};
  using TextEntry = void (*)(WATERMARKINFO, char*);
  const auto make = reinterpret_cast<TextEntry>(reinterpret_cast<void*>(GetProcAddress(library, "CreateTextWatermarkBitmap")));
  char path[MAX_PATH] = {};
  if (make != nullptr) make(entry, path);
  FreeLibrary(library);
  return path;
}

constexpr int kResizedPercent = 30;

// The demo's picture watermark dragged in the preview, then edited in the
// watermark dialog: not at all, the text entry chosen (as the demo does), or
// the dragged picture's size changed. Printed, every sheet carries the
// watermark where the preview showed it last, within 1 % of the page, and the
// data file keeps what was chosen.
void PreviewThroughTheProgram::DragEditAndPrint(InTheDialog edit) {
  journalfix::JobDescription job = PreviewJob();
  job.sample = "every-kind";  // a page that leaves the watermark's part of the sheet blank
  job.sheets[0].options = {{kPreviewOption, 1}, {kWatermarkOn, 1}, {kWatermarkEntry, kDemoPictureEntry}};
  journalfix::SheetDescription second = job.sheets[0];
  second.properties = journalfix::PropertiesName(job, 1);
  job.sheets.push_back(second);
  const WATERMARKINFO installed_text = WatEntry(Read("C:\\WINDOWS\\USER.wat"), kDemoTextEntry);
  ASSERT_EQ(+installed_text.kind, 0u) << "the demo's text entry";
  StartedProgram program(WriteJob(job));
  const HWND frame = program.TopLevelWindow("QUARN - ", false, 30000).window;
  ASSERT_NE(frame, nullptr) << "the preview window never showed the document";
  const HWND view = GetDlgItem(GetDlgItem(frame, 0xE900), 0xE901);
  ASSERT_NE(view, nullptr);

  // The watermark as shown: the marks on the blank page, as fractions of it.
  const auto shown_box = [&](const RECT* not_at) {
    RasterPicture shot;
    for (int attempt = 0; attempt < 200; ++attempt) {
      EXPECT_TRUE(ShootProgramWindow(frame, shot));
      const RECT page = PreviewPageInside(shot);
      const RECT box = page.right > page.left ? MarkedBox(shot, BelowTheDrawing(page), 250) : RECT{};
      if (box.right > box.left && (not_at == nullptr || box.left != not_at->left || box.top != not_at->top ||
                                   box.right != not_at->right || box.bottom != not_at->bottom))
        return std::make_pair(page, box);
      Sleep(50);
    }
    return std::make_pair(RECT{}, RECT{});
  };
  const auto [page, before] = shown_box(nullptr);
  ASSERT_GT(before.right, before.left) << "the preview showed no watermark";

  // Dragged by (-30, +50) pixels of the view, from the watermark's middle.
  RECT frame_rect{}, view_rect{};
  GetWindowRect(frame, &frame_rect);
  GetWindowRect(view, &view_rect);
  const LONG x = (before.left + before.right) / 2 + frame_rect.left - view_rect.left;
  const LONG y = (before.top + before.bottom) / 2 + frame_rect.top - view_rect.top;
  const auto pack = [](LONG px, LONG py) {
    return static_cast<DWORD>(MAKELONG(static_cast<WORD>(px), static_cast<WORD>(py)));
  };
  DWORD_PTR dragged = 0;
  ASSERT_TRUE(SendMessageTimeoutA(view, platform::ui::WM_INKHOST_DRAG, pack(x, y),
                                  static_cast<LPARAM>(pack(x - 30, y + 50)), SMTO_ABORTIFHUNG, 10000, &dragged));
  ASSERT_EQ(dragged, 1u);
  const auto [page_after, after] = shown_box(&before);
  ASSERT_GT(after.right, after.left);
  EXPECT_NEAR(after.left - before.left, -30, 2);
  EXPECT_NEAR(after.top - before.top, 50, 2);
  auto on_screen = Fractions(after, PreviewPaper(page_after));

  if (edit != InTheDialog::nothing) {
    // The dialog answered by its preset: entry 0 typed into the entry field,
    // or the size field changed; then OK.
    std::ofstream preset(platform::StateFolder() / "watermark.ini");
    if (edit == InTheDialog::choose_text) preset << "[Dialog]\r\nIndex=" << kDemoTextEntry << "\r\n";
    if (edit == InTheDialog::resize) preset << "[Dialog]\r\nSize=" << kResizedPercent << "\r\n";
    preset.close();
    ASSERT_TRUE(PostMessageA(frame, WM_COMMAND, kWatermarkPropertiesCommand, 0));
    const auto [page_edited, edited] = shown_box(&after);
    ASSERT_GT(edited.right, edited.left) << "the preview did not change";
    on_screen = Fractions(edited, PreviewPaper(page_edited));
  }

  ASSERT_TRUE(PostMessageA(frame, WM_COMMAND, kPrintCommand, 0));
  if (const int code = program.Wait(kPreviewProgramTimeoutMs); code != 0) {
    ADD_FAILURE() << (code == -1 ? "the program did not end in time" : "it ended with " + std::to_string(code))
                  << "; " << program.Shows() << "; `machine jobs`: " << MachineJobs();
  }
  ASSERT_TRUE(platform::WaitForDespooling(20000));

  const std::string wat = Read("C:\\WINDOWS\\USER.wat");
  ASSERT_GE(wat.size(), kWatHeaderBytes + 2 * kWatEntryBytes);
  const WATERMARKINFO picture = WatEntry(wat, kDemoPictureEntry);
  EXPECT_EQ(+picture.position, 9) << "freely placed";
  EXPECT_EQ(+picture.placement_state, 9) << "dropped";
  if (edit == InTheDialog::resize) {
    EXPECT_EQ(+picture.size_percent, kResizedPercent);
  }
  if (edit == InTheDialog::choose_text) {
    // The text keeps its own place and size, and is shown and printed by a
    // picture of its word.
    const WATERMARKINFO text = WatEntry(wat, kDemoTextEntry);
    EXPECT_EQ(+text.position, +installed_text.position);
    EXPECT_EQ(+text.size_percent, +installed_text.size_percent);
    const std::string word = TextPicturePath(installed_text);
    ASSERT_FALSE(word.empty());
    EXPECT_EQ(PicturePath(text), word) << "installed with " << PicturePath(installed_text);
  }

  // rasterpng draws the printed bands from the paper's corner (the printer's
  // stream carries no margins), while the preview shows the printable area
  // inside the sheet's margins: the printed box is moved by the job's left and
  // top margins (device-mode offsets 296 and 300, dots) to stand on the paper.
  constexpr std::uint32_t kStep = 4;
  const auto& devmode = *job.devmode;
  const auto margin = [&devmode](std::size_t offset) {
    return static_cast<double>(devmode[offset] | devmode[offset + 1] << 8 | devmode[offset + 2] << 16) / kStep;
  };
  const double margin_left = margin(296), margin_top = margin(300);
  ASSERT_GT(margin_left, 0);
  ASSERT_GT(margin_top, 0);
  const auto printed = PrintedPages("C:\\OUT\\lpt1.prn", kStep);
  ASSERT_EQ(printed.size(), 2u);
  for (std::size_t sheet = 0; sheet < printed.size(); ++sheet) {
    const RECT whole{0, 0, printed[sheet].width, printed[sheet].height};
    const RECT box = MarkedBox(printed[sheet], BelowTheDrawing(whole), 250);
    ASSERT_GT(box.right, box.left) << "sheet " << sheet << " has no watermark";
    auto on_paper = Fractions(box, whole);
    for (int i = 0; i < 4; ++i) on_paper[i] += (i % 2 == 0 ? margin_left / whole.right : margin_top / whole.bottom);
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(on_paper[i], on_screen[i], 0.01)
          << "sheet " << sheet << ": printed " << FractionText(on_paper) << ", shown " << FractionText(on_screen);
  }
}

// The data file keeps the moved entry as freely placed (9 at 90 and at 92).
TEST_F(PreviewThroughTheProgram, ADraggedWatermarkPrintsWhereThePreviewShowedIt) {
  ASSERT_NO_FATAL_FAILURE(DragEditAndPrint(InTheDialog::nothing));
}

// After the drag the dialog chooses the text entry: the preview shows the
// word where the entry places it, not the dragged picture's place or fields.
TEST_F(PreviewThroughTheProgram, ATextWatermarkChosenInTheDialogPrintsWhereThePreviewShowedIt) {
  ASSERT_NO_FATAL_FAILURE(DragEditAndPrint(InTheDialog::choose_text));
}

// A dragged watermark made smaller in the dialog stays where the preview
// shows it, from its top-left corner.
TEST_F(PreviewThroughTheProgram, ADraggedWatermarkResizedInTheDialogPrintsWhereThePreviewShowedIt) {
  ASSERT_NO_FATAL_FAILURE(DragEditAndPrint(InTheDialog::resize));
}

}  // namespace
}  // namespace jobkeep
