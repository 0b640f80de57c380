// Window-system costs, each beside a baseline measured in the same run:
//   posts and GetMessage on one thread        vs a locked deque
//   SendMessage across threads (p50, p99)     vs an event ping-pong between the same threads
//   SendMessage across processes (p50, p99)   vs a socket ping-pong between the same processes
//   posts across processes                    (posts per second)
//   FindWindow by class among 2,000 windows of 8 processes  vs a plain loop over the names
//   CreateWindowEx plus DestroyWindow         vs memset of a directory entry
//   ui_bench --benchmark_filter=Ui
#include <benchmark/benchmark.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/futex.h"
#include "platform/sync.h"
#include "platform/testing/child_process.h"
#include "platform/threads.h"
#include "platform/ui/internal/window_directory.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace {

using platform::testing::ChildProcess;

// Serves both the in-process and the cross-process benchmarks. WM_USER + 1 gives the sender a
// reply that depends on its argument, while plain WM_USER posts fall through to the default
// procedure and cost only their delivery.
LRESULT CALLBACK echo_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_USER + 1) return static_cast<LRESULT>(wparam) + 1;
  if (message == WM_USER + 2) {  // the last of a batch of posts
    // Opened by name because the waiting benchmark runs in another process. If no such event
    // exists, the message is simply swallowed.
    if (HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, "ui-bench-batch")) {
      SetEvent(event);
      CloseHandle(event);
    }
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

// The result is ignored because a benchmark function can run several times in one process, and the
// class is then already there.
void register_echo(const char* name) {
  WNDCLASSA window_class{0, echo_procedure, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, name};
  RegisterClassA(&window_class);
}

HWND make_window(const char* class_name) {
  return CreateWindowExA(0, class_name, "bench", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

// Sorts the caller's samples in place and turns nanoseconds into microseconds. With 200 samples
// p50 is index 100 and p99 index 198; integer division keeps both indexes in range for any count
// above zero.
void report_percentiles(benchmark::State& state, std::vector<std::int64_t>& samples) {
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  state.counters["p50_us"] = static_cast<double>(samples[samples.size() / 2]) / 1000.0;
  state.counters["p99_us"] = static_cast<double>(samples[samples.size() * 99 / 100]) / 1000.0;
}

// --- posts and GetMessage on one thread -----------------------------------

void BM_UiPostAndGetMessage(benchmark::State& state) {
  register_echo("BenchEcho");
  HWND window = make_window("BenchEcho");
  MSG message;
  for (auto _ : state) {
    // The post comes first, so GetMessageA has something to return and doesn't block. The message
    // is never dispatched, so no window procedure is timed.
    PostMessageA(window, WM_USER, 1, 2);
    GetMessageA(&message, nullptr, 0, 0);
    benchmark::DoNotOptimize(message);
  }
  state.SetItemsProcessed(state.iterations());
  DestroyWindow(window);
}
BENCHMARK(BM_UiPostAndGetMessage);

void BM_UiBaselineLockedDeque(benchmark::State& state) {
  std::mutex lock;
  std::deque<MSG> queue;
  MSG message{};
  for (auto _ : state) {
    {
      // Two separate lock scopes stand for the two calls, one to post and one to fetch. Nobody
      // contends for the lock.
      std::lock_guard guard(lock);
      queue.push_back(MSG{nullptr, WM_USER, 1, 2, 0, {}});
    }
    {
      std::lock_guard guard(lock);
      message = queue.front();
      queue.pop_front();
    }
    benchmark::DoNotOptimize(message);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UiBaselineLockedDeque);

// --- SendMessage across threads --------------------------------------------

void BM_UiSendAcrossThreads(benchmark::State& state) {
  register_echo("BenchEcho");
  std::atomic<HWND> target{nullptr};
  std::atomic<DWORD> thread_id{0};
  std::thread receiver([&] {
    // A window belongs to the thread that creates it, so it has to be made here for the sends to
    // cross threads.
    HWND window = make_window("BenchEcho");
    // Stored before target, because the main thread waits only for target. In the other order it
    // could go on with a thread id of zero and post the quit message to the wrong place.
    thread_id = GetCurrentThreadId();
    target = window;
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
    DestroyWindow(window);
  });
  while (!target) std::this_thread::yield();
  std::vector<std::int64_t> samples;
  // Room for 1,048,576 samples, so that growing the vector rarely disturbs the loop.
  samples.reserve(1 << 20);
  for (auto _ : state) {
    std::int64_t start = platform::MonotonicNanoseconds();
    // Returns only once the receiver has handled the message, so each sample is a full round trip.
    benchmark::DoNotOptimize(SendMessageA(target, WM_USER + 1, 1, 0));
    samples.push_back(platform::MonotonicNanoseconds() - start);
  }
  // WM_QUIT makes GetMessageA return 0, which ends the receiver's loop and lets it destroy its
  // window on the thread that owns it. Without it the join would never return.
  PostThreadMessageA(thread_id, WM_QUIT, 0, 0);
  receiver.join();
  report_percentiles(state, samples);
}
// The calling thread mostly sleeps while the other side works, so CPU time would understate the
// cost.
BENCHMARK(BM_UiSendAcrossThreads)->UseRealTime();

void BM_UiBaselineEventPingPong(benchmark::State& state) {
  // Both events reset themselves and start unset, so each SetEvent releases one wait and the two
  // threads strictly alternate.
  HANDLE ping = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE pong = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::atomic<bool> stop{false};
  std::thread echo([&] {
    for (;;) {
      WaitForSingleObject(ping, INFINITE);
      // Tested after the wake-up, so the last ping ends the thread and gets no answer.
      if (stop) return;
      SetEvent(pong);
    }
  });
  std::vector<std::int64_t> samples;
  samples.reserve(1 << 20);
  for (auto _ : state) {
    std::int64_t start = platform::MonotonicNanoseconds();
    SetEvent(ping);
    WaitForSingleObject(pong, INFINITE);
    samples.push_back(platform::MonotonicNanoseconds() - start);
  }
  // Must be set before the final ping. The other way round, the echo thread could wake, see false,
  // answer and wait for ever, and the join would hang.
  stop = true;
  SetEvent(ping);
  echo.join();
  CloseHandle(ping);
  CloseHandle(pong);
  report_percentiles(state, samples);
}
BENCHMARK(BM_UiBaselineEventPingPong)->UseRealTime();

// --- across processes --------------------------------------------------------

// Makes `count` windows of classes "<prefix><n>" (the first an echo window),
// answers socket pings on the abstract socket named in args[2], and pumps.
INKHOST_CHILD_MAIN(ui_bench_peer) {
  std::string prefix = args.at(0);
  int count = std::stoi(args.at(1));
  for (int n = 0; n < count; ++n) {
    std::string name = prefix + std::to_string(n);
    register_echo(name.c_str());
    // Leaves without signalling readiness, so the parent's wait runs to its timeout and its window
    // lookup then decides.
    if (!make_window(name.c_str())) return 2;
  }
  if (args.size() > 2) {
    // The name is copied into the thread, which is detached and runs beside the message loop until
    // the process ends or the client closes its socket.
    std::thread([name = args[2]] {
      int listener = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      // The zero byte left at sun_path[0] marks an abstract address, which has no file to clean
      // up.
      std::memcpy(address.sun_path + 1, name.data(), name.size());
      // Every byte within the length is part of an abstract name, so the length stops right after
      // the text. The client has to compute it the same way or it would name a different socket.
      socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
      bind(listener, reinterpret_cast<sockaddr*>(&address), length);
      listen(listener, 1);
      int fd = accept(listener, nullptr, nullptr);
      char byte;
      while (read(fd, &byte, 1) == 1) (void)!write(fd, &byte, 1);
    }).detach();
  }
  // Signalled once all the windows exist. The socket thread may not be listening yet, which is why
  // the client retries its connect.
  if (HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, "ui-bench-ready")) SetEvent(ready);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
  return 0;
}

struct Peer {
  std::unique_ptr<ChildProcess> process;
  HWND echo = nullptr;
};

// The event is created before the child starts, so the child can open it. All peers share the one
// event name, so they have to be started one after another.
Peer start_peer(const std::string& prefix, int count, const std::string& socket_name = "") {
  HANDLE ready = CreateEventA(nullptr, FALSE, FALSE, "ui-bench-ready");
  Peer peer;
  std::vector<std::string> args{prefix, std::to_string(count)};
  if (!socket_name.empty()) args.push_back(socket_name);
  peer.process = std::make_unique<ChildProcess>("ui_bench_peer", args);
  WaitForSingleObject(ready, 20000);
  CloseHandle(ready);
  // The first window's class is the prefix plus "0". A null result here is how callers learn that
  // the peer didn't come up.
  peer.echo = FindWindowA((prefix + "0").c_str(), nullptr);
  return peer;
}

void BM_UiSendAcrossProcesses(benchmark::State& state) {
  Peer peer = start_peer("BenchRemote", 1);
  if (!peer.echo) {
    state.SkipWithError("no peer window");
    return;
  }
  std::vector<std::int64_t> samples;
  samples.reserve(1 << 20);
  for (auto _ : state) {
    std::int64_t start = platform::MonotonicNanoseconds();
    benchmark::DoNotOptimize(SendMessageA(peer.echo, WM_USER + 1, 1, 0));
    samples.push_back(platform::MonotonicNanoseconds() - start);
  }
  report_percentiles(state, samples);
}
BENCHMARK(BM_UiSendAcrossProcesses)->UseRealTime();

void BM_UiBaselineSocketPingPong(benchmark::State& state) {
  // The process id keeps runs at the same time from sharing a socket.
  std::string name = "ui-bench-socket-" + std::to_string(getpid());
  Peer peer = start_peer("BenchSocketPeer", 1, name);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  bool connected = false;
  // Up to 1000 tries with a pause of 1 ms after each failure, so the peer has at least a second to
  // start listening.
  for (int i = 0; i < 1000 && !connected; ++i) {
    connected = connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
    if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!connected) {
    state.SkipWithError("no socket peer");
    return;
  }
  std::vector<std::int64_t> samples;
  samples.reserve(1 << 20);
  char byte = 1;
  for (auto _ : state) {
    std::int64_t start = platform::MonotonicNanoseconds();
    (void)!write(fd, &byte, 1);
    (void)!read(fd, &byte, 1);
    samples.push_back(platform::MonotonicNanoseconds() - start);
  }
  // The peer's read then returns 0, which ends its echo loop.
  close(fd);
  report_percentiles(state, samples);
}
BENCHMARK(BM_UiBaselineSocketPingPong)->UseRealTime();

void BM_UiPostsAcrossProcesses(benchmark::State& state) {
  Peer peer = start_peer("BenchPosts", 1);
  // Has to exist before the first closing message arrives, since the peer only opens it.
  HANDLE batch_done = CreateEventA(nullptr, FALSE, FALSE, "ui-bench-batch");
  constexpr int kBatch = 5000;  // below the receiving queue's quota
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) PostMessageA(peer.echo, WM_USER, static_cast<WPARAM>(i), 0);
    // Posts are handled in order, so when this one sets the event the whole batch has been taken.
    // Waiting for it also stops batches from piling up in the peer's queue.
    PostMessageA(peer.echo, WM_USER + 2, 0, 0);
    WaitForSingleObject(batch_done, 20000);
  }
  // The closing message counts too: 5,001 items a pass.
  state.SetItemsProcessed(state.iterations() * (kBatch + 1));
  CloseHandle(batch_done);
}
BENCHMARK(BM_UiPostsAcrossProcesses)->UseRealTime()->Unit(benchmark::kMillisecond);

// --- FindWindow among 2,000 windows of 8 processes ----------------------------

void BM_UiFindWindowAmong2000(benchmark::State& state) {
  std::vector<Peer> peers;
  // Gives classes Find0_0 to Find7_249. Each start waits for the peer's windows, so they are made
  // in that order, and the vector keeps every process alive through the loop.
  for (int p = 0; p < 8; ++p) peers.push_back(start_peer("Find" + std::to_string(p) + "_", 250));
  std::string wanted = "Find7_249";  // the last one made
  // Checked before timing, so the loop doesn't measure a failed search.
  HWND expected = FindWindowA(wanted.c_str(), nullptr);
  if (!expected) {
    state.SkipWithError("peers' windows missing");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(FindWindowA(wanted.c_str(), nullptr));
}
BENCHMARK(BM_UiFindWindowAmong2000);

void BM_UiBaselineNameLoopOf2000(benchmark::State& state) {
  std::vector<std::string> names;
  for (int p = 0; p < 8; ++p)
    for (int n = 0; n < 250; ++n) names.push_back("Find" + std::to_string(p) + "_" + std::to_string(n));
  std::string wanted = "Find7_249";
  for (auto _ : state) {
    const std::string* found = nullptr;
    // Goes on after a match, so every pass compares all 2,000 names, ignoring case as class names
    // do.
    for (const auto& name : names)
      if (strcasecmp(name.c_str(), wanted.c_str()) == 0) found = &name;
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_UiBaselineNameLoopOf2000);

// --- create and destroy ------------------------------------------------------------

void BM_UiCreateAndDestroy(benchmark::State& state) {
  register_echo("BenchEcho");
  for (auto _ : state) {
    HWND window = make_window("BenchEcho");
    DestroyWindow(window);
  }
}
BENCHMARK(BM_UiCreateAndDestroy);

void BM_UiBaselineMemsetEntry(benchmark::State& state) {
  platform::ui::WindowEntry entry;
  for (auto _ : state) {
    // Clears the whole entry, padding included.
    std::memset(static_cast<void*>(&entry), 0, sizeof entry);
    benchmark::DoNotOptimize(entry);
  }
}
BENCHMARK(BM_UiBaselineMemsetEntry);

}  // namespace
