// The cost of the window directory's shared lock, which every window call
// takes, each beside a baseline measured in the same run:
//   IsWindow alone                         vs lock and unlock of a robust process-shared mutex,
//                                             with and without priority inheritance
//   IsWindow while another process calls   vs the same two mutexes taken by two threads by turns
//   it in a loop (rounds per second of the calling process)
//   ui_bench --benchmark_filter=DirectoryLock
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/sync.h"
#include "platform/testing/child_process.h"
#include "platform/ui/window.h"

namespace {

using platform::testing::ChildProcess;

HWND make_plain_window() {
  WNDCLASSA window_class{0, DefWindowProcA, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, "DirectoryLockBench"};
  RegisterClassA(&window_class);
  return CreateWindowExA(0, "DirectoryLockBench", "bench", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

// Asks about a window of its own in a tight loop until killed.
INKHOST_CHILD_MAIN(ui_bench_directory_user) {
  HWND window = make_plain_window();
  if (!window) return 2;
  if (HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, "ui-bench-directory-user")) SetEvent(ready);
  for (;;) benchmark::DoNotOptimize(IsWindow(window));
}

void directory_lock(benchmark::State& state, bool contended) {
  HWND window = make_plain_window();
  std::unique_ptr<ChildProcess> other;
  if (contended) {
    HANDLE ready = CreateEventA(nullptr, FALSE, FALSE, "ui-bench-directory-user");
    other = std::make_unique<ChildProcess>("ui_bench_directory_user");
    WaitForSingleObject(ready, 20000);
    CloseHandle(ready);
  }
  for (auto _ : state) benchmark::DoNotOptimize(IsWindow(window));
  if (other) other->Kill();
  DestroyWindow(window);
}

void BM_UiDirectoryLockIsWindow(benchmark::State& state) { directory_lock(state, false); }
BENCHMARK(BM_UiDirectoryLockIsWindow);

void BM_UiDirectoryLockIsWindowBesideAnotherProcess(benchmark::State& state) { directory_lock(state, true); }
BENCHMARK(BM_UiDirectoryLockIsWindowBesideAnotherProcess)->UseRealTime();

// Baselines: the bare lock, robust and process-shared, with or without
// priority inheritance (the argument), taken by one thread or by two in turn.
struct BareLock {
  pthread_mutex_t mutex;
  explicit BareLock(bool inheriting) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    if (inheriting) pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutex_init(&mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
  }
  ~BareLock() { pthread_mutex_destroy(&mutex); }
  void take_and_let_go() {
    pthread_mutex_lock(&mutex);
    benchmark::ClobberMemory();
    pthread_mutex_unlock(&mutex);
  }
};

void BM_UiDirectoryLockBaselineBareLock(benchmark::State& state) {
  BareLock lock(state.range(0) != 0);
  for (auto _ : state) lock.take_and_let_go();
  state.SetLabel(state.range(0) ? "priority-inheriting" : "plain robust");
}
BENCHMARK(BM_UiDirectoryLockBaselineBareLock)->Arg(0)->Arg(1);

void BM_UiDirectoryLockBaselineBareLockBesideAThread(benchmark::State& state) {
  BareLock lock(state.range(0) != 0);
  std::atomic<bool> stop{false};
  std::thread other([&] {
    while (!stop.load(std::memory_order_relaxed)) lock.take_and_let_go();
  });
  for (auto _ : state) lock.take_and_let_go();
  stop = true;
  other.join();
  state.SetLabel(state.range(0) ? "priority-inheriting" : "plain robust");
}
BENCHMARK(BM_UiDirectoryLockBaselineBareLockBesideAThread)->Arg(0)->Arg(1)->UseRealTime();

}  // namespace
