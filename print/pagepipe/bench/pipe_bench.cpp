// Page-data pipe throughput (64 KiB writes, 4 KiB reads, writer and reader on
// two threads) against memcpy of the same bytes, and the writer's wake-up
// latency when the reader frees space in a full pipe.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "pagepipe.h"
#include "platform/bench/support/benchmark_run.h"
#include "platform/testing/child_process.h"

namespace {

// A whole number of 64 KiB chunks (4096 of them), so the loops that count in chunks end exactly on
// the total.
constexpr std::size_t kTotal = 256u << 20;

// Returns a writer with its document already started. The caller owns the handle and has to end
// the document before closing it.
HANDLE start_pipe_writer(const char* path) {
  SplOpenOptions options{1, SPLKIND_PIPE};
  HANDLE writer = nullptr;
  SplOpenPrinter(const_cast<LPSTR>("Bench"), &writer, nullptr, &options);
  DOC_INFO_2A info{const_cast<LPSTR>("Bench"), const_cast<LPSTR>(path), const_cast<LPSTR>("RAW"), 0, 0};
  SplStartDocPrinter(writer, 2, reinterpret_cast<LPBYTE>(&info));
  return writer;
}

// Opening and closing the pipe fall inside the timed loop, so each iteration starts on a fresh
// pipe and its setup is spread over 256 MiB.
void BM_PipeThroughput(benchmark::State& state) {
  std::vector<BYTE> source(64 << 10, 0x5A);
  for (auto _ : state) {
    HANDLE writer = start_pipe_writer("C:\\bench\\pipe.001");
    HANDLE reader = nullptr;
    SplOpenPrintingData("C:\\bench\\pipe.001", &reader);
    // A write blocks while the pipe is full, so the writer needs its own thread while this one
    // drains.
    std::thread write_thread([&] {
      for (std::size_t sent = 0; sent < kTotal; sent += source.size()) {
        DWORD written = 0;
        SplWritePrinter(writer, source.data(), static_cast<DWORD>(source.size()), &written);
      }
    });
    std::vector<BYTE> sink(4096);
    std::size_t received = 0;
    while (received < kTotal) {
      DWORD read = 0;
      SplReadPrintingData(reader, sink.data(), static_cast<DWORD>(sink.size()), &read);
      received += read;
      // A read of 0 bytes is taken as nothing there yet; only the byte count ends the loop.
      if (read == 0) std::this_thread::yield();
    }
    // The thread uses the writer handle and the source buffer, so it must finish before either
    // goes away.
    write_thread.join();
    SplClosePrintingData(reader);
    SplEndDocPrinter(writer);
    SplClosePrinter(writer);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotal);
}

void BM_MemcpySameBytes(benchmark::State& state) {
  std::vector<BYTE> source(64 << 10, 0x5A), ring(kPageDataPipeSize), sink(4096);
  for (auto _ : state) {
    std::size_t at = 0;
    for (std::size_t sent = 0; sent < kTotal; sent += source.size()) {
      std::memcpy(ring.data() + at, source.data(), source.size());
      for (std::size_t r = 0; r < source.size(); r += sink.size()) std::memcpy(sink.data(), ring.data() + at + r, sink.size());
      // Keeps a whole chunk inside the ring, which must be larger than one chunk. With a ring of
      // four chunks the offset runs 0, 64 and 128 KiB, then 192 mod 192 gives 0.
      at = (at + source.size()) % (ring.size() - source.size());
    }
    benchmark::DoNotOptimize(sink.data());
  }
  // Each byte is copied twice but counted once, as in the pipe benchmark, so the two rates compare
  // directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotal);
}

// The writer blocks on a full pipe; the time from the reader's read to the
// writer's return is the wake-up latency.
void BM_WriterWakeUp(benchmark::State& state) {
  HANDLE writer = start_pipe_writer("C:\\bench\\wake.001");
  HANDLE reader = nullptr;
  SplOpenPrintingData("C:\\bench\\wake.001", &reader);
  std::vector<BYTE> fill(kPageDataPipeSize, 1), sink(4096);
  DWORD written = 0;
  // Fills the pipe to its exact size before timing. Each iteration then reads one byte and writes
  // one, which leaves it full again for the next.
  SplWritePrinter(writer, fill.data(), static_cast<DWORD>(fill.size()), &written);
  std::vector<double> samples;
  for (auto _ : state) {
    std::atomic<bool> blocked{false};
    std::chrono::steady_clock::time_point woke;
    std::thread write_thread([&] {
      blocked = true;
      DWORD taken = 0;
      SplWritePrinter(writer, fill.data(), 1, &taken);
      woke = std::chrono::steady_clock::now();
    });
    while (!blocked) std::this_thread::yield();
    // The flag is raised just before the write call, so this pause gives the thread time to get
    // into the call and block.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    auto freed = std::chrono::steady_clock::now();
    DWORD read = 0;
    SplReadPrintingData(reader, sink.data(), 1, &read);
    // The join also makes the plain variable woke readable here without a race.
    write_thread.join();
    samples.push_back(std::chrono::duration<double, std::micro>(woke - freed).count());
  }
  std::sort(samples.begin(), samples.end());
  state.counters["median_us"] = samples[samples.size() / 2];
  // With 200 samples the index is 198; the minimum keeps it within the array for any non-empty
  // count.
  state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
  SplClosePrintingData(reader);
  SplEndDocPrinter(writer);
  SplClosePrinter(writer);
}

}  // namespace

BENCHMARK(BM_PipeThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond);
// Real time is used because a blocked writer spends no processor time.
BENCHMARK(BM_WriterWakeUp)->Iterations(200)->UseRealTime();

int main(int argc, char** argv) {
  platform::testing::ScopedMachineRoot root;
  return benchsupport::RunBenchmarks(argc, argv);
}
