// A repaint of the page view without a render (the path every scroll or
// uncover takes), at fit and at 200 %, for both bitmap forms, on the
// recording device context (dc 0) and on the raster one (dc 1); beside each,
// the bare stretch of a bitmap of the same size onto the same kind of context.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bench_preview.h"
#include "platform/modules.h"
#include "platform/ui/dc_recording.h"
#include "platform/ui/gdi.h"
#include "platform/ui/painting.h"
#include "platform/ui/dc_factory.h"
#include "platform/ui/raster_dc.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "testing/fake_host.h"

namespace {

using peekview::testing::FakeHost;
using peekview::testing::RenderForm;

constexpr int kRepaintsPerIteration = 20;

// While alive, every device context of the process draws through the raster back end (dc 1).
class DeviceContextsOf {
 public:
  explicit DeviceContextsOf(bool raster) {
    if (raster) previous_ = platform::ui::SetDeviceContextFactory(&factory_), installed_ = true;
  }
  ~DeviceContextsOf() {
    if (installed_) platform::ui::SetDeviceContextFactory(previous_);
  }

 private:
  platform::ui::RasterDeviceContextFactory factory_;
  platform::ui::DeviceContextFactory* previous_ = nullptr;
  bool installed_ = false;
};

void RepaintWithoutRender(benchmark::State& state) {
  const auto form = state.range(0) == 32 ? RenderForm::kPreview32 : RenderForm::kHost24TopDown;
  DeviceContextsOf contexts(state.range(2) == 1);
  peekview::bench::ShownPreview preview([form](FakeHost& host) { host.render_form = form; }, state.range(1) == 200);
  for (auto _ : state) {
    state.SetIterationTime(peekview::bench::SecondsPerRepaint(*preview.session, preview.view, kRepaintsPerIteration));
    platform::ui::ClearRecordedCalls();
  }
}

// The baseline: the same size of bitmap stretched once onto a recording context.
void BareStretch(benchmark::State& state) {
  const int zoom = static_cast<int>(state.range(1));
  const int width = 576 * zoom / 100 - 36 * zoom / 100, height = 792 * zoom / 100 - 36 * zoom / 100;
  const int bits = static_cast<int>(state.range(0));
  DeviceContextsOf contexts(state.range(2) == 1);
  std::vector<BYTE> pixels(static_cast<std::size_t>(width) * 4 * height + 64);
  BITMAPINFO info{};
  info.bmiHeader = BITMAPINFOHEADER{40, width, bits == 32 ? height : -height, 1, static_cast<WORD>(bits), BI_RGB, 0, 0, 0, 0, 0};
  HWND window = CreateWindowExA(0, "Static", "", WS_POPUP | WS_VISIBLE, 0, 0, 800, 900, nullptr, nullptr, nullptr, nullptr);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRepaintsPerIteration; ++i) {
      HDC dc = GetDC(window);
      StretchDIBits(dc, 31, 31, width, height, 0, 0, width, height, pixels.data(), &info, DIB_RGB_COLORS, SRCCOPY);
      ReleaseDC(window, dc);
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                           kRepaintsPerIteration);
    platform::ui::ClearRecordedCalls();
  }
  DestroyWindow(window);
}

void Cases(benchmark::internal::Benchmark* b) {
  for (int dc : {0, 1}) {
    for (int bits : {24, 32}) {
      for (int zoom : {98, 200}) b->Args({bits, zoom, dc});
    }
  }
  b->ArgNames({"bits", "zoom", "dc"})->UseManualTime()->Unit(benchmark::kMicrosecond);
}

BENCHMARK(RepaintWithoutRender)->Apply(Cases);
BENCHMARK(BareStretch)->Apply(Cases);

}  // namespace

int main(int argc, char** argv) { return peekview::bench::RunBenchmarks(argc, argv); }
