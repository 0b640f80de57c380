// Control costs, each beside a baseline measured in the same run:
//   list view: delete-all and refill with 200 rows of 5 columns   vs the rows' strings copied into a vector
//   list view: 10,000 inserts                                     vs 10,000 strings copied into a vector
//   painting a window of 50 controls on the recording back end   vs the same tree of plain windows
//   the same window through the raster back end plus a PNG file  vs the same tree of plain windows
//   ui_bench --benchmark_filter=Controls
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/machine_root.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "platform/ui/user.h"
#include "platform/ui/controls.h"
#include "platform/ui/dc_recording.h"
#include "platform/ui/painting.h"
#include "platform/ui/png_writer.h"
#include "platform/ui/window.h"
#include "platform/ui/window_shot.h"

namespace {

constexpr int kRows = 200;
// Must not exceed the five texts that row_texts puts in each row, since fill indexes a row by
// column.
constexpr int kColumns = 5;
constexpr int kManyRows = 10000;

// Registers the window class once per process, as a second registration under the same name would
// fail. The background is a system colour index plus one, the Win32 convention that keeps colour 0
// distinct from a null brush.
void register_plain_class() {
  static bool done = false;
  if (done) return;
  WNDCLASSA window_class{0, DefWindowProcA, 0, 0, nullptr, nullptr, nullptr,
                         reinterpret_cast<HBRUSH>(static_cast<std::intptr_t>(COLOR_BTNFACE + 1)), nullptr,
                         "ControlsBenchPlain"};
  RegisterClassA(&window_class);
  done = true;
}

HWND make_top(int width = 640, int height = 480) {
  register_plain_class();
  return CreateWindowExA(0, "ControlsBenchPlain", "bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, width, height,
                         nullptr, nullptr, nullptr, nullptr);
}

// Builds the strings ahead of the timed loops, so that formatting them is charged neither to the
// list view nor to the baseline.
std::vector<std::vector<std::string>> row_texts(int rows) {
  std::vector<std::vector<std::string>> texts(static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r)
    texts[static_cast<std::size_t>(r)] = {"Document " + std::to_string(r) + ".doc", "A4", "Printing", "42%", "10:42"};
  return texts;
}

// Creates a list view in report mode with its columns in place, so that fill can set texts in
// them. For a child window the menu argument carries the control's id, here 30026.
HWND make_report_list(HWND parent) {
  HWND list = CreateWindowExA(0, WC_LISTVIEW, "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 600, 400, parent,
                              reinterpret_cast<HMENU>(static_cast<std::intptr_t>(30026)), nullptr, nullptr);
  for (int c = 0; c < kColumns; ++c) {
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = 100;
    column.pszText = const_cast<char*>("Column");
    SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&column));
  }
  return list;
}

// Inserts each row by its first text, then sets the remaining columns at the index the insert
// returned. With 200 rows and 5 columns that makes 200 inserts and 800 text messages; with columns
// at 1 the inner loop does not run and only inserts are sent.
void fill(HWND list, const std::vector<std::vector<std::string>>& texts, int columns) {
  for (std::size_t r = 0; r < texts.size(); ++r) {
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
    item.iItem = static_cast<int>(r);
    item.pszText = const_cast<char*>(texts[r][0].c_str());
    item.lParam = static_cast<LPARAM>(r);
    int index = static_cast<int>(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    for (int c = 1; c < columns; ++c) {
      LVITEMA sub{};
      sub.iSubItem = c;
      sub.pszText = const_cast<char*>(texts[r][static_cast<std::size_t>(c)].c_str());
      SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&sub));
    }
  }
}

// Dispatches what is still queued for this thread until nothing is left, so that messages from one
// benchmark's windows are not handled during the next one.
void drain_queue() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

void BM_ControlsListRefill200x5(benchmark::State& state) {
  HWND top = make_top();
  HWND list = make_report_list(top);
  auto texts = row_texts(kRows);
  // Filled once untimed, so that the first timed delete-all meets 200 rows just as the later ones
  // do.
  fill(list, texts, kColumns);
  for (auto _ : state) {
    SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    fill(list, texts, kColumns);
  }
  DestroyWindow(top);
  drain_queue();
}
BENCHMARK(BM_ControlsListRefill200x5)->Unit(benchmark::kMicrosecond);

void BM_ControlsBaselineCopyRows200x5(benchmark::State& state) {
  auto texts = row_texts(kRows);
  std::vector<std::vector<std::string>> copy;
  for (auto _ : state) {
    // Drops the copied rows but keeps the outer vector's capacity, so after the first iteration
    // the cost is mainly that of the row vectors and their strings.
    copy.clear();
    for (const auto& row : texts) copy.push_back(row);
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_ControlsBaselineCopyRows200x5)->Unit(benchmark::kMicrosecond);

void BM_ControlsListInsert10000(benchmark::State& state) {
  HWND top = make_top();
  HWND list = make_report_list(top);
  auto texts = row_texts(kManyRows);
  for (auto _ : state) {
    // Emptying the list is kept off the clock, as only the inserts are compared with the baseline.
    // Each iteration thus starts from an empty list.
    state.PauseTiming();
    SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    state.ResumeTiming();
    fill(list, texts, 1);
  }
  DestroyWindow(top);
  drain_queue();
}
BENCHMARK(BM_ControlsListInsert10000)->Unit(benchmark::kMillisecond);

void BM_ControlsBaselineCopy10000(benchmark::State& state) {
  auto texts = row_texts(kManyRows);
  std::vector<std::string> copy;
  for (auto _ : state) {
    copy.clear();
    for (const auto& row : texts) copy.push_back(row[0]);
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_ControlsBaselineCopy10000)->Unit(benchmark::kMillisecond);

// A plain window holding 50 children: the controls a dialog shows, or plain
// windows for the baseline.
struct FiftyChildren {
  explicit FiftyChildren(bool controls) {
    top = make_top(800, 600);
    for (int i = 0; i < 50; ++i) {
      // Lays the children out in a grid of 5 columns and 10 rows. Child 7 is in column 2, row 1,
      // at x = 10 + 2 * 155 = 320 and y = 10 + 55 = 65. The steps of 155 and 55 leave gaps of 10
      // around children of 145 by 45, and the last one ends at 775, 550, inside the 800 by 600
      // window.
      int x = 10 + (i % 5) * 155, y = 10 + (i / 5) * 55;
      const char* window_class = "ControlsBenchPlain";
      DWORD style = 0;
      if (controls) {
        // Gives ten children of each of five kinds. The baseline skips this and keeps the plain
        // class, with the same places, texts and count, so the difference in time comes from the
        // controls.
        switch (i % 5) {
          case 0: window_class = WC_BUTTON; style = BS_PUSHBUTTON; break;
          case 1: window_class = WC_BUTTON; style = BS_AUTOCHECKBOX; break;
          case 2: window_class = WC_STATIC; style = SS_LEFT; break;
          case 3: window_class = WC_EDIT; style = ES_LEFT | WS_BORDER; break;
          default: window_class = WC_BUTTON; style = BS_GROUPBOX; break;
        }
      }
      HWND child = CreateWindowExA(0, window_class, ("Control " + std::to_string(i)).c_str(),
                                   WS_CHILD | WS_VISIBLE | style, x, y, 145, 45, top,
                                   reinterpret_cast<HMENU>(static_cast<std::intptr_t>(1000 + i)), nullptr, nullptr);
      children.push_back(child);
    }
    // Handles messages left by the creation now, so that they do not fall into a timed section.
    drain_queue();
  }
  ~FiftyChildren() {
    // Destroying the parent destroys its children too, so the handles in children need no calls of
    // their own.
    DestroyWindow(top);
    drain_queue();
  }
  // Every window repaints on the recording back end.
  void Repaint() {
    // UpdateWindow paints at once, without waiting for the message loop, but only if the window
    // has an invalid area. Each window is therefore invalidated first, which also puts the
    // painting inside the timed section.
    InvalidateRect(top, nullptr, TRUE);
    UpdateWindow(top);
    for (HWND child : children) {
      InvalidateRect(child, nullptr, TRUE);
      UpdateWindow(child);
    }
  }
  HWND top = nullptr;
  std::vector<HWND> children;
};

void paint_recording(benchmark::State& state, bool controls) {
  FiftyChildren dialog(controls);
  for (auto _ : state) {
    state.PauseTiming();
    // Clears the calls of the previous iteration off the clock, so the recording does not grow
    // from one iteration to the next.
    platform::ui::ClearRecordedCalls();
    state.ResumeTiming();
    dialog.Repaint();
  }
}
void BM_ControlsPaint50Recording(benchmark::State& state) { paint_recording(state, true); }
BENCHMARK(BM_ControlsPaint50Recording)->Unit(benchmark::kMicrosecond);
void BM_ControlsBaselinePaint50PlainRecording(benchmark::State& state) { paint_recording(state, false); }
BENCHMARK(BM_ControlsBaselinePaint50PlainRecording)->Unit(benchmark::kMicrosecond);

void paint_raster_png(benchmark::State& state, bool controls) {
  // Done before the windows are made and shot, since the raster picture depends on an installed
  // module; when no picture comes, the loop below stops with an error.
  platform::testing::InstallBuiltModules();
  FiftyChildren dialog(controls);
  auto path = platform::MachineRoot() / "controls-bench.png";
  for (auto _ : state) {
    platform::ui::RasterPicture picture;
    std::string error;
    // The PNG is written only if the picture was made. Both steps are timed, and every iteration
    // uses the same path.
    if (!platform::ui::ShootWindowTree(dialog.top, picture) || !platform::ui::WritePng(picture, path, error)) {
      state.SkipWithError("no raster picture (is bandrast built?)");
      break;
    }
  }
}
void BM_ControlsPaint50RasterPng(benchmark::State& state) { paint_raster_png(state, true); }
BENCHMARK(BM_ControlsPaint50RasterPng)->Unit(benchmark::kMillisecond);
void BM_ControlsBaselinePaint50PlainRasterPng(benchmark::State& state) { paint_raster_png(state, false); }
BENCHMARK(BM_ControlsBaselinePaint50PlainRasterPng)->Unit(benchmark::kMillisecond);

}  // namespace
