// A repaint of the page view with a 3000 × 3000 24-bit picture watermark at
// density 50 (the tint is made once, at the first paint), beside the same
// repaint of a job without watermark: the target is at most 2 ms more.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "bench_preview.h"
#include "platform/machine_root.h"
#include "platform/ui/dc_recording.h"
#include "testing/fake_host.h"

namespace {

using peekview::testing::FakeHost;

constexpr int kPictureSide = 3000;
constexpr int kRepaints = 20;

void WriteModelFiles() {
  const auto folder = platform::DriveFolder('c') / "MODEL";
  std::filesystem::create_directories(folder);
  const std::vector<std::uint8_t> file = peekview::bench::LargeTrueColourBmp(kPictureSide);
  std::ofstream(folder / "big.bmp", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  std::vector<char> wat(18 + sizeof(WATERMARKINFO), 0);
  wat[6] = 1;
  std::ofstream(folder / "marks.wat", std::ios::binary).write(wat.data(), static_cast<std::streamsize>(wat.size()));
}

void WatermarkRepaint(benchmark::State& state) {
  const bool with_watermark = state.range(0) != 0;
  WriteModelFiles();
  peekview::bench::ShownPreview preview(
      [with_watermark](FakeHost& host) {
        std::strcpy(host.names, "C:\\MODEL\\marks.wat");
        if (!with_watermark) return;
        host.watermark_answer = 1;
        host.watermark.entry_index = 0;
        host.watermark.kind = 1;
        host.watermark.untinted = 1;
        host.watermark.size_percent = 50;
        host.watermark.density = 50;
        host.watermark.colour = 0x0000FF;
        std::strcpy(host.watermark.picture_path, "C:\\MODEL\\big.bmp");
      },
      false);
  double pages = 0, watermarks = 0;
  for (auto _ : state) {
    state.SetIterationTime(peekview::bench::SecondsPerRepaint(*preview.session, preview.view, kRepaints));
    for (const auto& call : platform::ui::RecordedCalls()) {
      if (call.window != preview.view || call.call != "StretchDIBits" || call.args.size() != 12) continue;
      (call.args[11] == static_cast<long long>(SRCAND) ? watermarks : pages) += 1;
    }
    platform::ui::ClearRecordedCalls();
  }
  // Per repaint: the page's stretches and the watermark's (proof that both were drawn).
  const double repaints = static_cast<double>(state.iterations()) * kRepaints;
  state.counters["page_draws"] = pages / repaints;
  state.counters["watermark_draws"] = watermarks / repaints;
}

BENCHMARK(WatermarkRepaint)->Arg(0)->Arg(1)->ArgName("watermark")->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
