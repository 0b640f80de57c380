// The router queue client's costs beside their baselines, in one run:
//   wardex_bench --benchmark_filter='PingPong|RoundTrip|Memcpy|StoreLoad'
// EventPingPong: two named events between this process and a child.
// RouterRoundTrip/N: one request of N bytes to KLRR in another process and its
//   reply taken through the reply reader (p50 counter, microseconds).
// TwoMemcpy/N: two copies of N bytes. LockedMemcpy64KiB: a named mutex held
//   around 64 KiB copied into and out of one shared mapping.
// StoreLoad64KiB/0: QueueEntry::SetData and GetData of 64 KiB with 300 blocks
//   through a held area; /1 opening the area for each operation.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "../tests/router_process.h"
#include "common/routerqueue/common_memory.h"
#include "common/routerqueue/data_buffer_area.h"
#include "common/routerqueue/data_chain.h"
#include "common/tracekit/tracekit.h"
#include "platform/registry.h"
#include "platform/sync.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "queue/registration.h"
#include "sample_timing.h"

namespace {

using wardex::bench::Clock;
using wardex::bench::Median;
using wardex::bench::Micros;

// Child half of EventPingPong. It opens the three events by name, so the parent must have created
// them before starting it; a missing one ends the child with code 2.
INKHOST_CHILD_MAIN(wardex_bench_pong) {
  HANDLE ping = OpenEventA(SYNCHRONIZE, FALSE, "wardex-bench-ping");
  HANDLE pong = OpenEventA(EVENT_MODIFY_STATE, FALSE, "wardex-bench-pong");
  HANDLE stop = OpenEventA(SYNCHRONIZE, FALSE, "wardex-bench-stop");
  if (!ping || !pong || !stop) return 2;
  // This first pong tells the parent that the handles are open, which keeps process start-up out
  // of the samples.
  SetEvent(pong);
  // When both events are signalled, the wait reports the lowest index, so stop in slot 0 wins over
  // a pending ping.
  HANDLE waits[2] = {stop, ping};
  for (;;) {
    // Index 1 is ping. Stop and a failed wait both leave the loop, so neither is answered with a
    // pong.
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return 0;
    SetEvent(pong);
  }
}

// Both callers run this before they start a router or construct a DataBufferArea, so the values
// are in place by then. An existing key is opened and its two values overwritten.
void SetRouterSizes(DWORD queue_max, DWORD share_buffers) {
  HKEY key = nullptr;
  RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\QUARN\\DAReridiv\\KLRequestRouter", &key);
  RegSetValueExA(key, "QueueMax", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&queue_max), sizeof(DWORD));
  RegSetValueExA(key, "ShareBuffers", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&share_buffers), sizeof(DWORD));
  RegCloseKey(key);
}

void EventPingPong(benchmark::State& state) {
  // Ping and pong reset automatically: each wait consumes one signal, so one SetEvent pairs with
  // one wake-up.
  HANDLE ping = CreateEventA(nullptr, FALSE, FALSE, "wardex-bench-ping");
  HANDLE pong = CreateEventA(nullptr, FALSE, FALSE, "wardex-bench-pong");
  // Stop is manual-reset and stays signalled, so the child sees it even if it is not waiting at
  // that moment.
  HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, "wardex-bench-stop");
  {
    platform::testing::ChildProcess child("wardex_bench_pong");
    // Consumes the child's ready signal; left pending, it would satisfy the first timed wait
    // before any ping was answered.
    WaitForSingleObject(pong, 10000);
    std::vector<double> samples;
    for (auto _ : state) {
      auto start = Clock::now();
      SetEvent(ping);
      WaitForSingleObject(pong, INFINITE);
      samples.push_back(Micros(start));
    }
    state.counters["p50_us"] = Median(samples);
    // The child waits without a time-out, so stop has to be set before Wait.
    SetEvent(stop);
    child.Wait();
  }
  CloseHandle(ping);
  CloseHandle(pong);
  CloseHandle(stop);
}
BENCHMARK(EventPingPong)->MinTime(1.0);

// Only one request is outstanding at a time, so the next reply taken is counted as its answer
// without comparing cookies.
void RouterRoundTrip(benchmark::State& state) {
  platform::testing::InstallBuiltModules();
  SetRouterSizes(64, 300);
  wardex::testing::WriteRouterScript("[Router]\nLogData=0\n");
  tracekit::TraceBinding trace;
  {
    wardex::testing::RouterProcess router;
    wardex::RouterClient client(trace, nullptr);
    if (!router.up() || !client.Register()) {
      state.SkipWithError("the router did not start");
      return;
    }
    std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(0)), 0x5A);
    std::vector<std::uint8_t> back(data.size());
    // The loop below checks IsEmpty again after at most 100 ms, so a missed signal costs a delay,
    // not a hang.
    HANDLE ready = CreateEventA(nullptr, FALSE, FALSE, wardex::kReplyReadyEventName);
    std::vector<double> samples;
    DWORD cookie = 0;
    for (auto _ : state) {
      auto start = Clock::now();
      wardex::QueueEntry request;
      request.kind = wardex::kKindRequest;
      request.value = static_cast<std::int32_t>(client.client_id());
      request.command = 18;
      request.cookie = ++cookie;
      // The data is stored first because SetData fills in the entry that is then queued.
      wardex::QueueEntry::SetData(request, data.data(), static_cast<DWORD>(data.size()), client.area());
      client.request_queue()->SetQueueData(request);
      while (client.reply_reader()->IsEmpty()) WaitForSingleObject(ready, 100);
      wardex::QueueEntry reply;
      client.reply_reader()->Take(reply);
      // Passed by address to GetData, so it is set to the full buffer size again for each reply.
      DWORD capacity = static_cast<DWORD>(back.size());
      wardex::QueueEntry::GetData(reply, back.data(), &capacity, client.area());
      samples.push_back(Micros(start));
    }
    state.counters["p50_us"] = Median(samples);
    CloseHandle(ready);
    // Done while the router process still exists; the client, declared after it, is also destroyed
    // first.
    client.Unregister();
  }
}
BENCHMARK(RouterRoundTrip)->Arg(16)->Arg(4096)->MinTime(1.0);

// The second copy reads what the first wrote, like data going into a shared area and out again.
void TwoMemcpy(benchmark::State& state) {
  std::vector<std::uint8_t> a(static_cast<std::size_t>(state.range(0)), 1), b(a.size()), c(a.size());
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    std::memcpy(c.data(), b.data(), a.size());
    benchmark::DoNotOptimize(c.data());
  }
}
BENCHMARK(TwoMemcpy)->Arg(4096)->Arg(65536);

void LockedMemcpy64KiB(benchmark::State& state) {
  CMutex mutex(FALSE, "wardex-bench-mutex");
  // The mapping must hold the 65536 bytes copied below: with 300 blocks, that takes a kBlockSize
  // of at least 219.
  wardex::CommonMemory memory(300 * wardex::kBlockSize, "wardex-bench-mapping");
  std::vector<std::uint8_t> in(65536, 3), out(65536);
  for (auto _ : state) {
    // Taken inside the loop, so each iteration's time includes acquiring and releasing the mutex.
    CSingleLock hold(&mutex, TRUE);
    std::memcpy(wardex::CommonMemory::Locked(memory).bytes().data(), in.data(), in.size());
    std::memcpy(out.data(), wardex::CommonMemory::Locked(memory).bytes().data(), out.size());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(LockedMemcpy64KiB);

// arg 0: through the area a registered client keeps open; arg 1: the area opened for each operation.
void StoreLoad64KiB(benchmark::State& state) {
  SetRouterSizes(64, 300);
  wardex::DataBufferArea held;
  // The held area is constructed for both arguments; with 1 it is merely not passed on.
  wardex::DataBufferArea* area = state.range(0) == 0 ? &held : nullptr;
  std::vector<std::uint8_t> in(65536, 7), out(65536);
  for (auto _ : state) {
    wardex::QueueEntry entry;
    wardex::QueueEntry::SetData(entry, in.data(), 65536, area);
    DWORD capacity = 65536;
    wardex::QueueEntry::GetData(entry, out.data(), &capacity, area);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(StoreLoad64KiB)->Arg(0)->Arg(1);

}  // namespace
