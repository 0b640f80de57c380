// The status reply's parse with both derivations, beside a bare scan for
// every ';' of the same 60 bytes.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/bench/support/benchmark_run.h"
#include "status/statwin/reply/status_reply.h"

namespace {

// 60 bytes: the fields a printer sends, with ones the parse passes over.
const std::string& Reply() {
  static const std::string reply = [] {
    std::string text = "@BDC ST\r\nST:02;ER:00;IQ:32NA4B5A6432;WR:10,12;TC:01A0;RV:7;";
    text += std::string(59 - text.size(), 'x');
    text += '\x0C';
    return text;
  }();
  return reply;
}

void BM_ParseAndDerive(benchmark::State& state) {
  const std::string& reply = Reply();
  const auto* bytes = reinterpret_cast<const BYTE*>(reply.data());
  for (auto _ : state) {
    statwin::PrinterStatus record;
    int result = statwin::ParseStatusReply(bytes, reply.size(), record);
    WORD status = statwin::GetStatusNumber(record);
    WORD flags = statwin::GetInkFlags(record, status);
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(status);
    benchmark::DoNotOptimize(flags);
  }
  state.counters["bytes"] = static_cast<double>(reply.size());
}
BENCHMARK(BM_ParseAndDerive);

void BM_SemicolonScanBaseline(benchmark::State& state) {
  const std::string& reply = Reply();
  for (auto _ : state) {
    const char* bytes = reply.data();
    benchmark::DoNotOptimize(bytes);
    int count = 0;
    for (size_t i = 0; i < reply.size(); ++i) count += bytes[i] == ';';
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_SemicolonScanBaseline);

}  // namespace

int main(int argc, char** argv) { return benchsupport::RunBenchmarks(argc, argv); }
