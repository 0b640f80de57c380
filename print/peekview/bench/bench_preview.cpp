/*
 * Loads peekview.dll, brings up a preview over the fake host and times its repaints. ShownPreview
 * works in a fixed order: host settings, session, page 1 and its render, an optional zoom, then
 * repaints that bring the bitmap into the view. Its session and view are what SecondsPerRepaint
 * takes. Set-up failures are thrown, and RunBenchmarks turns them into a message and exit code 1.
 */
#include "bench_preview.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/bench/support/benchmark_run.h"
#include "platform/byte_order.h"
#include "platform/last_error.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "platform/ui/painting.h"
#include "platform/ui/window.h"

namespace peekview::bench {

PreviewLibrary::PreviewLibrary() {
  platform::testing::InstallBuiltModules();
  library_ = LoadLibraryA("peekview.dll");
  if (library_ == nullptr) {
    throw std::runtime_error("peekview.dll does not load from " + platform::testing::ModuleBuildFolder().string() +
                             " (error " + std::to_string(GetLastError()) +
                             "); set INKHOST_MODULE_DIR to the folder of the built modules");
  }
  if (GetProcAddress(library_, "InitPreview") == nullptr || GetProcAddress(library_, "StartPreview") == nullptr) {
    // No destructor runs for an object whose constructor throws, so the library must be freed
    // here.
    FreeLibrary(library_);
    throw std::runtime_error("peekview.dll lacks InitPreview or StartPreview");
  }
}

PreviewLibrary::~PreviewLibrary() { FreeLibrary(library_); }

HWND PageViewOf(HWND frame) { return GetDlgItem(GetDlgItem(frame, 0xE900), 0xE901); }

ShownPreview::ShownPreview(const std::function<void(testing::FakeHost&)>& set_up, bool zoom_to_200) {
  constexpr UINT kZoomMax = 32797;
  host.SetJob(1);
  set_up(host);
  session = std::make_unique<testing::PreviewSession>(library.get(), host);
  if (session->frame() == nullptr) throw std::runtime_error("the preview did not start (InitPreview failed)");
  session->Page(1);
  if (!host.WaitForRenders(1)) throw std::runtime_error("page 1 was never rendered");
  if (zoom_to_200) {
    session->Command(kZoomMax);
    if (!host.WaitForRenders(2)) throw std::runtime_error("the zoomed page was never rendered");
  }
  view = PageViewOf(session->frame());
  // Let the posted repaint take the finished bitmap over.
  for (int i = 0; i < 50; ++i) {
    session->OnUiThread([this] {
      InvalidateRect(view, nullptr, TRUE);
      UpdateWindow(view);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

ShownPreview::~ShownPreview() {
  // The session must end first, because it was built on the host and the library, which are
  // destroyed after this body.
  session->Cancel();
  session->WaitEnded();
  session.reset();
}

double SecondsPerRepaint(testing::PreviewSession& session, HWND view, int repaints) {
  double seconds = 0;
  session.OnUiThread([&] {
    // The clock is read inside the UI-thread call, so handing the work over is not timed.
    // UpdateWindow paints before it returns, which keeps the painting within the measured span.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repaints; ++i) {
      InvalidateRect(view, nullptr, TRUE);
      UpdateWindow(view);
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  });
  return seconds / repaints;
}

std::vector<std::uint8_t> LargeTrueColourBmp(int side) {
  // BMP rows are padded to a multiple of 4 bytes: side 5 has 15 bytes of pixels, and (15 + 3) / 4
  // * 4 gives 16.
  const std::size_t stride = (3 * static_cast<std::size_t>(side) + 3) / 4 * 4;
  const std::size_t bits = stride * static_cast<std::size_t>(side);
  platform::ByteWriter out;
  out.bytes("BM", 2);
  // 54 is the 14-byte file header plus the 40-byte info header, and so also the offset of the
  // pixels.
  out.u32(static_cast<std::uint32_t>(54 + bits));
  out.u32(0);
  out.u32(54);
  out.u32(40);
  out.u32(static_cast<std::uint32_t>(side));
  out.u32(static_cast<std::uint32_t>(side));
  out.u16(1);
  out.u16(24);
  for (int i = 0; i < 6; ++i) out.u32(0);
  std::vector<std::uint8_t> file = out.data();
  file.resize(54 + bits);
  // The product is formed before the shift, so each byte holds its bits 13 to 20. The same side
  // gives the same file each time.
  for (std::size_t i = 54; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
  return file;
}

int RunBenchmarks(int argc, char** argv) {
  try {
    platform::testing::ScopedMachineRoot root;
    return benchsupport::RunBenchmarks(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", argc > 0 ? argv[0] : "peekview_bench", error.what());
    return 1;
  }
}

}  // namespace peekview::bench
