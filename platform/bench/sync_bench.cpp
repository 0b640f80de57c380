// Synchronisation costs: an uncontended mutex acquire and release, and the
// time from SetEvent in one process to the wake of a waiter in another.
//   platform_bench --benchmark_filter=Sync
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_mapping.h"
#include "platform/futex.h"
#include "platform/machine_root.h"
#include "platform/processes.h"
#include "platform/sync.h"
#include "platform/testing/child_process.h"

namespace {

constexpr std::size_t kMaxSamples = 100000;

// Shared by both processes through the named mapping. It has no lock because ping and pong make
// the two take turns: the parent writes while the child waits for ping, and the child writes
// before it answers. Nothing sets stop or count at the start, so the code relies on a new mapping
// being filled with zeros.
struct LatencyBlock {
  std::int64_t signalled_at;  // CLOCK_MONOTONIC ns, written just before SetEvent
  std::int32_t stop;
  std::int32_t count;
  std::int64_t samples[kMaxSamples];
};

// The other process: wakes on "ping", notes how long the wake took, answers "pong".
int run_echo() {
  HANDLE ping = OpenEventA(SYNCHRONIZE, FALSE, "bench-ping");
  HANDLE pong = OpenEventA(EVENT_MODIFY_STATE, FALSE, "bench-pong");
  HANDLE mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, "bench-latency");
  if (!ping || !pong || !mapping) return 2;
  auto* block = static_cast<LatencyBlock*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
  SetEvent(pong);  // ready
  for (;;) {
    WaitForSingleObject(ping, INFINITE);
    // Taken before the block is touched, so that reading it does not add to the measured wake.
    std::int64_t woke = platform::MonotonicNanoseconds();
    // Tested before a sample is stored, so the last ping, sent only to end the loop, is not
    // counted.
    if (block->stop) break;
    if (block->count < static_cast<std::int32_t>(kMaxSamples)) block->samples[block->count++] = woke - block->signalled_at;
    SetEvent(pong);
  }
  return 0;
}

void NamedMutexUncontended(benchmark::State& state) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, "bench-mutex");
  for (auto _ : state) {
    WaitForSingleObject(mutex, INFINITE);
    ReleaseMutex(mutex);
  }
  CloseHandle(mutex);
}
BENCHMARK(NamedMutexUncontended);

void LocalMutexUncontended(benchmark::State& state) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
  for (auto _ : state) {
    WaitForSingleObject(mutex, INFINITE);
    ReleaseMutex(mutex);
  }
  CloseHandle(mutex);
}
BENCHMARK(LocalMutexUncontended);

void NamedEventWakeAcrossProcesses(benchmark::State& state) {
  HANDLE ping = CreateEventA(nullptr, FALSE, FALSE, "bench-ping");
  HANDLE pong = CreateEventA(nullptr, FALSE, FALSE, "bench-pong");
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LatencyBlock), "bench-latency");
  auto* block = static_cast<LatencyBlock*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
  std::string line = "platform_bench --child event_echo";
  STARTUPINFOA startup{};
  PROCESS_INFORMATION child{};
  // The child's first pong says that it has opened the events and mapped the block. Without this
  // wait the first sample would include its start-up.
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child) ||
      WaitForSingleObject(pong, 10000) != WAIT_OBJECT_0) {
    state.SkipWithError("cannot start the echo process");
    return;
  }
  // The library's time per iteration covers the round trip, ping and pong; the samples in the
  // block cover only the ping half.
  for (auto _ : state) {
    block->signalled_at = platform::MonotonicNanoseconds();
    SetEvent(ping);
    WaitForSingleObject(pong, INFINITE);
  }
  // Must be set before the ping, or the child would store one more sample and wait again. Its exit
  // is then awaited before the samples are read.
  block->stop = 1;
  SetEvent(ping);
  WaitForSingleObject(child.hProcess, 10000);
  std::vector<std::int64_t> samples(block->samples, block->samples + block->count);
  std::sort(samples.begin(), samples.end());
  if (!samples.empty()) {
    // With 20,000 sorted samples the median is at index 10,000 and the 99th percentile at index
    // 19,800.
    state.counters["median_us"] = static_cast<double>(samples[samples.size() / 2]) / 1000.0;
    state.counters["p99_us"] = static_cast<double>(samples[samples.size() * 99 / 100]) / 1000.0;
    state.counters["max_us"] = static_cast<double>(samples.back()) / 1000.0;
  }
  UnmapViewOfFile(block);
  for (HANDLE h : {child.hProcess, child.hThread, mapping, ping, pong}) CloseHandle(h);
}
INKHOST_CHILD_MAIN(event_echo) { return run_echo(); }

// The fixed count stays below kMaxSamples, so no sample is dropped.
BENCHMARK(NamedEventWakeAcrossProcesses)->Iterations(20000)->Unit(benchmark::kMicrosecond);

}  // namespace

