// The preview over the replay engine: a host whose render callback calls
// exports 40 and 41 (through the job-queue program's driver) on drawfix's A4
// 720-dpi bench page, as the job-queue program does. Timed: the first page
// shown (first page message to the end of the paint that draws it, fit in the
// default frame), a page flip (the 500 ms pause passes on the virtual clock)
// and zoom to 200 %. Each row also reports, as the counter engine_ms, the
// engine call alone at the same resolution: the figure to compare with.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_preview.h"
#include "bindings/spm_progress.h"
#include "demo_machine.h"
#include "drawfix/samples.h"
#include "platform/exports.h"
#include "platform/machine_root.h"
#include "platform/modules.h"
#include "platform/threads.h"
#include "platform/testing/installed_modules.h"
#include "platform/ui/dc_recording.h"
#include "platform/ui/painting.h"
#include "platform/ui/window.h"
#include "replay_session.h"
#include "testing/fake_host.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using peekview::testing::FakeHost;
using peekview::testing::PreviewSession;

constexpr int kBenchResolution = 720;
constexpr int kFullScale = 10000;
constexpr UINT kNextPage = 32805, kZoomMax = 32797;

void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The demo printer at 720 dpi, a type-1 sheet and the bench page, once.
replayhost::Job EngineBenchJob() {
  static bool made = false;
  if (!made) {
    platform::testing::InstallBuiltModules();
    demomachine::DemoMachine machine;
    for (auto& resolution : machine.model.resolutions) resolution.xdpi = resolution.ydpi = kBenchResolution;
    std::string error;
    if (!demomachine::Install(machine, error)) throw std::runtime_error(error);
    if (demomachine::WriteSheet(machine, "type1.prp", {{398, 1}}, error).empty()) throw std::runtime_error(error);
    const fs::path folder = platform::DriveFolder('C') / "bench";
    fs::create_directories(folder);
    const auto page = drawfix::BenchPageJob();
    WriteFile(folder / "bench-page.drawcmd", page.page);
    WriteFile(folder / "bench-page.drawobj", page.objects);
    made = true;
  }
  replayhost::Job job;
  job.printer = "Demo Printer";
  job.object_file = "C:\\bench\\bench-page.drawobj";
  job.pages = {"C:\\bench\\bench-page.drawcmd"};
  job.sheet = "C:\\WINDOWS\\type1.prp";
  job.output_kind = 3;
  job.output_file = "C:\\bench\\out.prn";
  return job;
}

// Minor page faults of the calling thread so far (Linux's per-thread statistics).
long long MinorFaultsOfThisThread() {
  std::ifstream stat("/proc/thread-self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i < 10 && fields >> field; ++i) {
  }
  long long faults = 0;
  fields >> faults;
  return faults;
}

WORD ResolutionOf(int scale) { return static_cast<WORD>(std::int64_t{kBenchResolution} * scale / kFullScale); }

// The host: page records at 720 dpi; each render asks the engine for the
// page's preview at the scale's resolution and hands it over as the
// program's 24-bit top-down bitmap.
class EngineHost {
 public:
  EngineHost() : job_(EngineBenchJob()) {
    host.SetJob(2, kBenchResolution);
    host.render_hook = [this](int page, PREVIEWBAND& band, int scale) { return Render(page, band, scale); };
  }
  // The size of a resolution's bitmap. The program asks the engine's set-up
  // call, which renders nothing; here a render learns it once, in the warm-up
  // run before any timing.
  std::pair<DWORD, DWORD> SizeAt(WORD resolution) {
    static std::mutex lock;
    static std::map<WORD, std::pair<DWORD, DWORD>> sizes;
    std::lock_guard guard(lock);
    auto found = sizes.find(resolution);
    if (found != sizes.end()) return found->second;
    replayhost::ReplaySession session;
    replayhost::Preview preview;
    std::string error;
    if (!session.RenderPreview(job_, resolution, preview, error)) {
      return {0, 0};
    }
    return sizes[resolution] = {preview.width, preview.height};
  }
  // The engine call alone at a resolution, in milliseconds, from a thread of
  // its own at `priority` (the render thread runs at the lowest).
  double EngineMilliseconds(WORD resolution, int priority) {
    double milliseconds = 0;
    std::string error;
    std::thread caller([&] {
      SetThreadPriority(GetCurrentThread(), priority);
      replayhost::ReplaySession session;
      replayhost::Preview preview;
      const long long faults = MinorFaultsOfThisThread();
      const auto start = Clock::now();
      if (session.RenderPreview(job_, resolution, preview, error)) {
        milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      }
      last_engine_faults_ = static_cast<double>(MinorFaultsOfThisThread() - faults);
    });
    caller.join();
    if (!error.empty()) throw std::runtime_error(error);
    return milliseconds;
  }
  // The engine call inside the last render the preview asked for, in milliseconds.
  double RenderMilliseconds() const { return render_ms_; }
  // Minor page faults of the last render's engine call and of the last engine call alone.
  double RenderFaults() const { return render_faults_; }
  double EngineFaults() const { return last_engine_faults_; }
  // When the last engine call began and ended.
  Clock::time_point RenderBegan() const { return Clock::time_point(Clock::duration(render_began_.load())); }
  Clock::time_point RenderEnded() const { return Clock::time_point(Clock::duration(render_ended_.load())); }
  int EngineCalls() const { return engine_calls_; }
  int last_resolution() const { return last_resolution_; }
  FakeHost host;

 private:
  int Render(int, PREVIEWBAND& band, int scale) {
    const WORD resolution = ResolutionOf(scale);
    last_resolution_ = resolution;
    const std::pair<DWORD, DWORD> size = SizeAt(resolution);
    if (size.first == 0 || size.second == 0) return 0;
    const std::uint64_t stride = (std::uint64_t{size.first} * 3 + 3) & ~std::uint64_t{3};
    const std::uint64_t rows = stride * size.second;
    if (band.buffer == nullptr || band.size == 0) {
      band.size = static_cast<DWORD>(rows);
      return 0;
    }
    if (band.size < rows + 40) return 0;
    replayhost::ReplaySession session;
    replayhost::Preview preview;
    std::string error;
    const long long faults = MinorFaultsOfThisThread();
    const auto start = Clock::now();
    const bool rendered = session.RenderPreview(job_, resolution, preview, error);
    render_faults_ = static_cast<double>(MinorFaultsOfThisThread() - faults);
    const auto end = Clock::now();
    render_ms_ = std::chrono::duration<double, std::milli>(end - start).count();
    render_began_ = start.time_since_epoch().count();
    render_ended_ = end.time_since_epoch().count();
    ++engine_calls_;
    if (!rendered) return 0;
    BITMAPINFOHEADER header{};
    header.biSize = 40;
    header.biWidth = static_cast<LONG>(preview.width);
    header.biHeight = -static_cast<LONG>(preview.height);
    header.biPlanes = 1;
    header.biBitCount = 24;
    std::memcpy(band.buffer, &header, sizeof header);
    std::memcpy(band.buffer + 40, preview.pixels.data(), std::min<std::size_t>(preview.pixels.size(), rows));
    return 1;
  }

  replayhost::Job job_;
  std::atomic<int> last_resolution_{0};
  std::atomic<double> render_ms_{0}, render_faults_{0}, last_engine_faults_{0};
  std::atomic<Clock::rep> render_began_{0}, render_ended_{0};
  std::atomic<int> engine_calls_{0};
};

// Paints the view until a paint draws the bitmap of `renders` finished
// renders; the time when that paint ended.
Clock::time_point PaintedAfter(PreviewSession& session, EngineHost& engine, int renders) {
  HWND view = peekview::bench::PageViewOf(session.frame());
  for (int attempt = 0; attempt < 20000; ++attempt) {
    if (engine.host.WaitForRenders(renders)) {
      bool drawn = false;
      session.OnUiThread([&] {
        platform::ui::ClearRecordedCalls();
        InvalidateRect(view, nullptr, TRUE);
        UpdateWindow(view);
        for (const auto& call : platform::ui::RecordedCalls()) drawn |= call.window == view && call.call == "StretchDIBits";
      });
      if (drawn) return Clock::now();
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  throw std::runtime_error("the page was never drawn");
}

enum class Step { kFirstPage, kFlip, kZoom200 };

// Milliseconds of one timed step: in all, up to the engine call the step
// caused, and from the end of that call to the end of the paint.
struct StepTimes {
  double total = 0, before_render = 0, after_render = 0;
};

double Milliseconds(Clock::duration span) { return std::chrono::duration<double, std::milli>(span).count(); }

// Shows page 1 of a two-page job, then runs `step`'s command (none for the
// first page); timed from the page message or the command to the end of the
// paint that draws its render. The library is loaded afresh for each
// preview, as the host does.
StepTimes RunStep(Step step, EngineHost& engine) {
  const peekview::bench::PreviewLibrary library;
  PreviewSession session(library.get(), engine.host);
  if (session.frame() == nullptr) throw std::runtime_error("the preview did not start (InitPreview failed)");
  auto start = Clock::now();
  session.Page(1);
  auto end = PaintedAfter(session, engine, 1);
  session.Page(2);
  if (step != Step::kFirstPage) {
    const int before = engine.host.RenderCalls();
    start = Clock::now();
    session.Command(step == Step::kFlip ? kNextPage : kZoomMax);
    end = PaintedAfter(session, engine, before + 1);
  }
  session.Cancel();
  session.WaitEnded();
  return StepTimes{Milliseconds(end - start), Milliseconds(engine.RenderBegan() - start),
                   Milliseconds(end - engine.RenderEnded())};
}

// Counters, averaged over the iterations: resolution of the step's render;
// engine_calls of a run; render_ms, the step's engine call inside the
// preview's render thread; before_render_ms and after_render_ms, the time
// around it; engine_first_ms, the engine call alone right after the step;
// render_faults, engine_first_faults and engine_faults, the minor page faults
// of those engine calls;
// engine_ms and engine_lowest_ms, the next ones, from a thread at normal
// priority and at the render thread's lowest priority.
void PreviewOverEngine(benchmark::State& state) {
  const auto step = static_cast<Step>(state.range(0));
  EngineBenchJob();  // the machine first: it installs the modules
  // Time runs on the virtual clock, so the frame's pauses pass at once.
  peekview::testing::ClockDriver clock;
  {
    EngineHost warm_up;  // learns the bitmap sizes
    RunStep(step, warm_up);
  }
  std::map<std::string, double> sums;
  for (auto _ : state) {
    EngineHost engine;
    const StepTimes times = RunStep(step, engine);
    state.SetIterationTime(times.total / 1000);
    const auto resolution = static_cast<WORD>(engine.last_resolution());
    sums["resolution"] += resolution;
    sums["engine_calls"] += engine.EngineCalls();
    sums["render_ms"] += engine.RenderMilliseconds();
    sums["before_render_ms"] += times.before_render;
    sums["after_render_ms"] += times.after_render;
    sums["render_faults"] += engine.RenderFaults();
    sums["engine_first_ms"] += engine.EngineMilliseconds(resolution, THREAD_PRIORITY_NORMAL);
    sums["engine_first_faults"] += engine.EngineFaults();
    sums["engine_ms"] += engine.EngineMilliseconds(resolution, THREAD_PRIORITY_NORMAL);
    sums["engine_faults"] += engine.EngineFaults();
    sums["engine_lowest_ms"] += engine.EngineMilliseconds(resolution, THREAD_PRIORITY_LOWEST);
    platform::ui::ClearRecordedCalls();
  }
  for (const auto& [name, sum] : sums) state.counters[name] = benchmark::Counter(sum, benchmark::Counter::kAvgIterations);
}

BENCHMARK(PreviewOverEngine)
    ->ArgName("step")
    ->Arg(static_cast<int>(Step::kFirstPage))
    ->Arg(static_cast<int>(Step::kFlip))
    ->Arg(static_cast<int>(Step::kZoom200))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The engine reports its progress to ordinal 100 of the program it runs in.
int SpoolerSetReplayProgress(void*, const replaycore::ProgressPair*, const replaycore::ProgressPair*, DWORD) {
  return 1;
}

}  // namespace

PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(100, SpoolerSetReplayProgress));
