// Raster back-end costs, each beside a baseline measured in the same run:
//   FillRect of a 1024 x 768 window surface    vs memset of the same bytes
//   1,000 lines of 40 characters               vs memset of the cells they cover
//   an 800 x 600 window snapshot to PNG        vs memcpy of its pixels
//   ui_bench --benchmark_filter=Raster
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/installed_modules.h"
#include "platform/ui/gdi.h"
#include "platform/ui/painting.h"
#include "platform/ui/png_writer.h"
#include "platform/ui/raster_dc.h"
#include "platform/machine_root.h"
#include "platform/ui/window.h"

namespace {

// A visible 1024 x 768 popup window drawn through the raster back end.
struct RasterWindow {
  // The factory goes in before the window and its device context are made, so that both use the
  // raster back end. A failure leaves dc null, which every benchmark using this type checks first.
  RasterWindow() {
    platform::testing::InstallBuiltModules();
    previous = platform::ui::SetDeviceContextFactory(&factory);
    WNDCLASSA window_class{0, DefWindowProcA, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, "RasterBench"};
    RegisterClassA(&window_class);
    window = CreateWindowExA(0, "RasterBench", "bench", WS_POPUP | WS_VISIBLE, 0, 0, 1024, 768, nullptr, nullptr,
                             nullptr, nullptr);
    dc = GetDC(window);
  }
  // Undoes the constructor in reverse: the context is released while its window still exists, and
  // the previous factory is back in place before the factory member is destroyed.
  ~RasterWindow() {
    ReleaseDC(window, dc);
    DestroyWindow(window);
    platform::ui::SetDeviceContextFactory(previous);
  }
  // Its address is handed to SetDeviceContextFactory, so this object must stay where it is for as
  // long as the factory is installed.
  platform::ui::RasterDeviceContextFactory factory;
  platform::ui::DeviceContextFactory* previous = nullptr;
  HWND window = nullptr;
  HDC dc = nullptr;
};

// Three bytes a pixel, 2,359,296 in all.
constexpr std::size_t kSurfaceBytes = std::size_t{1024} * 768 * 3;

void BM_RasterFillRect1024x768(benchmark::State& state) {
  RasterWindow raster;
  if (!raster.dc) {
    state.SkipWithError("no raster device context (is bandrast built?)");
    return;
  }
  HBRUSH brush = CreateSolidBrush(RGB(12, 34, 56));
  RECT all{0, 0, 1024, 768};
  for (auto _ : state) FillRect(raster.dc, &all, brush);
  DeleteObject(brush);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSurfaceBytes));
}
BENCHMARK(BM_RasterFillRect1024x768)->Unit(benchmark::kMicrosecond);

void BM_RasterBaselineMemset1024x768(benchmark::State& state) {
  std::vector<unsigned char> bytes(kSurfaceBytes);
  for (auto _ : state) {
    // The two calls after the memset make its result count as used, so the optimiser can't drop
    // the loop's work.
    std::memset(bytes.data(), 0x5A, bytes.size());
    benchmark::DoNotOptimize(bytes.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSurfaceBytes));
}
BENCHMARK(BM_RasterBaselineMemset1024x768)->Unit(benchmark::kMicrosecond);

void BM_RasterThousandLinesOf40(benchmark::State& state) {
  RasterWindow raster;
  if (!raster.dc) {
    state.SkipWithError("no raster device context (is bandrast built?)");
    return;
  }
  // A negative height asks for a character height of 11 pixels rather than a cell height.
  HFONT font = CreateFontA(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "MS Sans Serif");
  SelectObject(raster.dc, font);
  SetBkMode(raster.dc, TRANSPARENT);
  const std::string line = "Printing page 12 of 345 - Total : 12 ok.";  // 40 characters
  for (auto _ : state)
    for (int i = 0; i < 1000; ++i) TextOutA(raster.dc, (i / 59) * 60 % 800, (i % 59) * 13, line.data(), 40);
  // A font must not be deleted while it is selected, so a stock font takes its place first.
  SelectObject(raster.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
}
BENCHMARK(BM_RasterThousandLinesOf40)->Unit(benchmark::kMillisecond);

void BM_RasterBaselineMemsetThousandLines(benchmark::State& state) {
  // The bytes of 1,000 lines of 40 cells of 6 x 13 pixels.
  std::vector<unsigned char> bytes(std::size_t{1000} * 40 * 6 * 13 * 3);
  // Each pass writes 9,360,000 bytes.
  for (auto _ : state) {
    std::memset(bytes.data(), 0x5A, bytes.size());
    benchmark::DoNotOptimize(bytes.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RasterBaselineMemsetThousandLines)->Unit(benchmark::kMillisecond);

void BM_RasterWindow800x600ToPng(benchmark::State& state) {
  RasterWindow raster;
  if (!raster.dc) {
    state.SkipWithError("no raster device context (is bandrast built?)");
    return;
  }
  // The context was taken at 1024 x 768, so it is exchanged for a new one after the resize.
  // Storing that in raster.dc lets the destructor release the right one.
  SetWindowPos(raster.window, nullptr, 0, 0, 800, 600, SWP_NOZORDER | SWP_NOMOVE);
  ReleaseDC(raster.window, raster.dc);
  raster.dc = GetDC(raster.window);
  // A picture with some text and areas, like a status window's.
  RECT all{0, 0, 800, 600};
  FillRect(raster.dc, &all, GetSysColorBrush(15));
  for (int i = 0; i < 40; ++i) TextOutA(raster.dc, 10, 10 + 14 * i, "Printing page 12 of 345 - Total : 12 ok.", 40);
  auto path = platform::MachineRoot() / "bench.png";
  std::string error;
  // Snapshot, encoding and file writing are all timed. The picture is new on each pass, so its
  // allocation counts too, and each pass writes to the same path.
  for (auto _ : state) {
    platform::ui::RasterPicture picture;
    raster.factory.Snapshot(raster.window, picture);
    if (!platform::ui::WritePng(picture, path, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
}
BENCHMARK(BM_RasterWindow800x600ToPng)->Unit(benchmark::kMillisecond);

void BM_RasterBaselineMemcpy800x600(benchmark::State& state) {
  // 1,440,000 bytes each way. The target takes its size from the source, which therefore has to be
  // declared first.
  std::vector<unsigned char> from(std::size_t{800} * 600 * 3, 0x5A), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RasterBaselineMemcpy800x600)->Unit(benchmark::kMillisecond);

}  // namespace
