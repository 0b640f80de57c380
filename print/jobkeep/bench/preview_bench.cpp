// Page announcements to the stand-in preview frame: each WM_PREVIEWPAGE sent
// from another thread makes the frame fetch the job and page records, the
// areas and a rendered band through the bridge's callbacks. Baseline: the
// same sends of a message a bare window of another thread ignores.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "bindings/string_catalog_module.h"
#include "platform/clock.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "preview/preview_bridge.h"
#include "tests/modules/fake_preview.h"
#include "tests/preview_doubles.h"

namespace {

using namespace jobkeep;

constexpr int kSends = 100;

void BM_PreviewPageSends(benchmark::State& state) {
  platform::testing::ScopedMachineRoot root;
  platform::testing::InstallBuiltModules();
  testing::FakePreviewJob job;
  job.PlainSheet();
  job.catalogue[kCataloguePreviewLibrary] = "fakepreview";
  testing::FakePreviewEngine engine;
  HMODULE library = LoadLibraryA("fakepreview.dll");
  if (library == nullptr) {
    state.SkipWithError("fakepreview.dll did not load");
    return;
  }
  auto control = platform::EntryAs<FakePreviewControlFunction>(GetProcAddress(library, "FakePreviewControl"));
  FakePreviewScript hold;
  hold.hold = 1;
  control(&hold);
  {
    // The inner block ends the bridge's life before FreeLibrary below gives up the reference that
    // LoadLibraryA took.
    CPreviewBridge bridge(job, engine);
    bridge.Start();
    while (bridge.window() == nullptr) Sleep(1);
    bridge.SetPagesAnnounced(1);
    const HWND frame = bridge.window();
    for (auto _ : state) {
      // SendMessageA to a window of another thread returns after that window's procedure has
      // handled the message, so an iteration is 100 full round trips one after another: a reported
      // 2 ms means 20 us a send.
      for (int i = 0; i < kSends; ++i) SendMessageA(frame, WM_PREVIEWPAGE, 1, 0);
    }
    bridge.Cancel();
  }
  FreeLibrary(library);
}
BENCHMARK(BM_PreviewPageSends)->Unit(benchmark::kMillisecond)->UseRealTime();

// WM_CLOSE falls through to DefWindowProcA, which destroys the window; the quit posted on
// WM_DESTROY then makes GetMessageA return 0 and ends the owner thread's loop.
LRESULT CALLBACK BareProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

void BM_BareWindowSends(benchmark::State& state) {
  platform::testing::ScopedMachineRoot root;
  std::atomic<HWND> window{nullptr};
  // The thread that creates a window receives its messages, so creation and message loop share
  // this thread; a window made by the benchmark's own thread would have its procedure called
  // directly, with no thread switch to measure.
  std::thread owner([&window] {
    WNDCLASSA bare{};
    bare.lpfnWndProc = &BareProc;
    bare.lpszClassName = "BenchBareWindow";
    RegisterClassA(&bare);
    window = CreateWindowExA(0, "BenchBareWindow", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  });
  while (window.load() == nullptr) Sleep(1);
  for (auto _ : state) {
    for (int i = 0; i < kSends; ++i) SendMessageA(window.load(), WM_PREVIEWPAGE, 1, 0);
  }
  // Posted to the owner because DestroyWindow fails from another thread; join would not return
  // without the quit this leads to.
  PostMessageA(window.load(), WM_CLOSE, 0, 0);
  owner.join();
}
BENCHMARK(BM_BareWindowSends)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
