// A repaint of the page view with a 3000 × 3000 24-bit picture watermark at
// density 50 (the tint is made once, at the first paint), beside the same
// repaint of a job without watermark: the target is at most 2 ms more.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "platform/byte_order.h"
#include "platform/machine_root.h"
#include "platform/modules.h"
#include "platform/testing/installed_modules.h"
#include "platform/ui/dc_recording.h"
#include "platform/ui/gdi.h"
#include "platform/ui/painting.h"
#include "platform/ui/window.h"
#include "testing/fake_host.h"

namespace {

using peekview::testing::FakeHost;
using peekview::testing::PreviewSession;

constexpr int kPictureSide = 3000;
constexpr int kRepaints = 20;

void WriteModelFiles() {
  const auto folder = platform::DriveFolder('c') / "MODEL";
  std::filesystem::create_directories(folder);
  const std::size_t stride = (3 * kPictureSide + 3) / 4 * 4;
  platform::ByteWriter out;
  out.bytes("BM", 2);
  out.u32(static_cast<std::uint32_t>(54 + stride * kPictureSide));
  out.u32(0);
  out.u32(54);
  out.u32(40);
  out.u32(kPictureSide);
  out.u32(kPictureSide);
  out.u16(1);
  out.u16(24);
  for (int i = 0; i < 6; ++i) out.u32(0);
  std::vector<std::uint8_t> file = out.data();
  file.resize(54 + stride * kPictureSide);
  for (std::size_t i = 54; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 7);
  std::ofstream(folder / "big.bmp", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  std::vector<char> wat(18 + sizeof(WATERMARKINFO), 0);
  wat[6] = 1;
  std::ofstream(folder / "marks.wat", std::ios::binary).write(wat.data(), static_cast<std::streamsize>(wat.size()));
}

struct WatermarkedPreview {
  explicit WatermarkedPreview(bool with_watermark) {
    platform::testing::InstallBuiltModules();
    WriteModelFiles();
    library = LoadLibraryA("peekview.dll");
    host.SetJob(1);
    std::strcpy(host.names, "C:\\MODEL\\marks.wat");
    if (with_watermark) {
      host.watermark_answer = 1;
      host.watermark.entry_index = 0;
      host.watermark.kind = 1;
      host.watermark.untinted = 1;
      host.watermark.size_percent = 50;
      host.watermark.density = 50;
      host.watermark.colour = 0x0000FF;
      std::strcpy(host.watermark.picture_path, "C:\\MODEL\\big.bmp");
    }
    session = std::make_unique<PreviewSession>(library, host);
    session->Page(1);
    host.WaitForRenders(1);
    view = GetDlgItem(GetDlgItem(session->frame(), 0xE900), 0xE901);
    for (int i = 0; i < 50; ++i) {
      session->OnUiThread([this] {
        InvalidateRect(view, nullptr, TRUE);
        UpdateWindow(view);
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  ~WatermarkedPreview() {
    session->Cancel();
    session->WaitEnded();
    session.reset();
    FreeLibrary(library);
  }
  HMODULE library = nullptr;
  FakeHost host;
  std::unique_ptr<PreviewSession> session;
  HWND view = nullptr;
};

void WatermarkRepaint(benchmark::State& state) {
  WatermarkedPreview preview(state.range(0) != 0);
  double pages = 0, watermarks = 0;
  for (auto _ : state) {
    double seconds = 0;
    preview.session->OnUiThread([&] {
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < kRepaints; ++i) {
        InvalidateRect(preview.view, nullptr, TRUE);
        UpdateWindow(preview.view);
      }
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    state.SetIterationTime(seconds / kRepaints);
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
