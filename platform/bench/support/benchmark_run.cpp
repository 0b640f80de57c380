/*
 * Runs the selected benchmarks through a reporter that wraps the library's own display, so that an
 * error in any run, which the library only prints, also reaches the exit status.
 */
#include "platform/bench/support/benchmark_run.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace benchsupport {
namespace {

// Passes every report on to the display the flags chose, noting any run that
// ended in an error.
class ErrorNotingReporter : public benchmark::BenchmarkReporter {
 public:
  explicit ErrorNotingReporter(benchmark::BenchmarkReporter* display) : display_(display) {}

  bool ReportContext(const Context& context) override { return display_->ReportContext(context); }
  void ReportRuns(const std::vector<Run>& runs) override {
    // Accumulates over all reports, so a later good run does not clear an earlier error.
    for (const Run& run : runs) failed_ |= run.error_occurred;
    display_->ReportRuns(runs);
  }
  void Finalize() override { display_->Finalize(); }
  bool failed() const { return failed_; }

 private:
  std::unique_ptr<benchmark::BenchmarkReporter> display_;
  bool failed_ = false;
};

}  // namespace

int RunBenchmarks(int& argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Must follow Initialize, whose parsed flags decide which display is created; the reporter takes
  // ownership of it.
  ErrorNotingReporter reporter(benchmark::CreateDefaultDisplayReporter());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.failed() ? 1 : 0;
}

}  // namespace benchsupport
