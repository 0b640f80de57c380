// The job watcher's once-a-second read (items 21, 102, 103, 104, 101): local
// mode beside five bare PgGetItem calls; remote mode over ncalrpc beside five
// round trips of the same byte counts over a bare Unix socket pair, with p99.
// And the pickup: from PgOpen in another process to GetProgress TRUE.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "common/progchan/progchan.h"
#include "platform/bench/support/benchmark_run.h"
#include "platform/internal/local_socket.h"
#include "platform/machine_root.h"
#include "platform/modules.h"
#include "platform/rpc/rpc.h"
#include "platform/spooler/spooler.h"
#include "platform/system_info.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "progress_service.h"
#include "status/statwin/progress/job_watcher.h"
#include "status/statwin/progress/progress_link.h"

namespace {

using Clock = std::chrono::steady_clock;
// Parallel to kSizes: kItems[i] is read with a size of kSizes[i], 30 bytes over the five, so both
// must change together.
constexpr DWORD kItems[] = {21, 102, 103, 104, 101};
constexpr DWORD kSizes[] = {6, 8, 8, 4, 4};

// The cast to Proc is unchecked: the caller must spell out the exported function's exact signature
// for that ordinal.
template <class Proc>
Proc EntryOf(HMODULE module, WORD ordinal) {
  return platform::EntryAs<Proc>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)));
}

// A machine with a channel whose job carries every item, written from this process.
struct Machine {
  // The modules are installed and the machine's version and name set before the library is loaded.
  // The channel and its job then stay open for the life of the object, so that readers find
  // something to read.
  Machine() {
    platform::testing::InstallBuiltModules();
    platform::SetMachineWindowsVersion(platform::WindowsVersion::kNt4);
    platform::SetMachineComputerName("BENCH");
    module = LoadLibraryA("progchan.dll");
    auto create = EntryOf<DWORD (*)(LPCSTR, LPCSTR, DWORD, DWORD)>(module, kOrdinalPgCreate);
    auto open = EntryOf<DWORD (*)(DWORD, DWORD, const DWORD*)>(module, kOrdinalPgOpen);
    auto set = EntryOf<BOOL (*)(DWORD, DWORD, DWORD, LPCVOID)>(module, kOrdinalPgSetItem);
    channel = create("laser", "LPT1:", 1, 0);
    DWORD id = 5;
    writer_job = open(channel, 1, &id);
    // Three WORDs are 6 bytes, two DWORDs 8 and one DWORD 4, matching the entries of kSizes for
    // these items.
    const WORD paper[3] = {7, 1, 9};
    const DWORD pair[2] = {1, 1000}, one = 1;
    set(channel, writer_job, 21, paper);
    set(channel, writer_job, 102, pair);
    set(channel, writer_job, 103, pair);
    set(channel, writer_job, 104, &one);
    set(channel, writer_job, 101, &one);
  }
  // Members are built before the constructor's body runs, so the root is in place before anything
  // is installed.
  platform::testing::ScopedMachineRoot root;
  HMODULE module = nullptr;
  DWORD channel = 0;
  DWORD writer_job = 0;
};

// Built on the first call and shared from then on. Each benchmark calls it, even when it ignores
// the result, so that any one of them can be run alone.
Machine& TheMachine() {
  static Machine machine;
  return machine;
}

// One second's worth of the watcher's reads. Local and remote benchmarks share it, so their
// difference comes from the state of the link. The buffer fits the largest item, 8 bytes.
void ReadFive(CProgressLink& link, DWORD reader, DWORD job) {
  std::uint8_t buffer[8];
  DWORD size = 0;
  for (int i = 0; i < 5; ++i) benchmark::DoNotOptimize(link.PgGetItem(reader, job, kItems[i], buffer, kSizes[i], &size));
}

// The reader and job are opened once outside the loop, which leaves just the five reads in the
// measured time.
void BM_LocalRead(benchmark::State& state) {
  TheMachine();
  CProgressLink link;
  link.Load("progchan.dll", "laser", 5);
  DWORD reader = link.PgOpenReader("laser", "LPT1:", 1, nullptr);
  DWORD job = link.PgNextJob(reader);
  link.PgBeginJob(reader, job);
  for (auto _ : state) ReadFive(link, reader, job);
  link.PgEndJob(reader, job);
  link.PgCloseReader(reader);
}
BENCHMARK(BM_LocalRead);

// Reads the same items through the library's exports directly; what BM_LocalRead takes beyond this
// is the cost of going through CProgressLink.
void BM_LocalBareGetItem(benchmark::State& state) {
  auto& machine = TheMachine();
  auto open_reader = EntryOf<DWORD (*)(LPCSTR, LPCSTR, DWORD, LPCSTR)>(machine.module, kOrdinalPgOpenReader);
  auto next = EntryOf<DWORD (*)(DWORD)>(machine.module, kOrdinalPgNextJob);
  auto get = EntryOf<BOOL (*)(DWORD, DWORD, DWORD, LPVOID, DWORD, LPDWORD)>(machine.module, kOrdinalPgGetItem);
  auto close = EntryOf<BOOL (*)(DWORD)>(machine.module, kOrdinalPgCloseReader);
  DWORD reader = open_reader("laser", "LPT1:", 1, nullptr);
  DWORD job = next(reader);
  std::uint8_t buffer[8];
  DWORD size = 0;
  for (auto _ : state)
    for (int i = 0; i < 5; ++i) benchmark::DoNotOptimize(get(reader, job, kItems[i], buffer, kSizes[i], &size));
  close(reader);
}
BENCHMARK(BM_LocalBareGetItem);

// Sorts the caller's samples in place and picks by index: of 200 samples, p50 is element 100 and
// p99 element 198. A single sample gives element 0 for both.
void SetPercentiles(benchmark::State& state, std::vector<double>& micros) {
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

// The service's procedures served in this process on ncalrpc, as progserver serves them.
void ServeInProcess() {
  // The static's initialiser runs once per process, so the endpoint and interface are not
  // registered again when the benchmark function is entered another time.
  static bool serving = [] {
    RpcManager manager{progserver::DispatchProgressCall, progserver::RundownProgressContext};
    // Registration is given a pointer to this table, so it is static and outlives the lambda.
    static RpcManager kept = manager;
    RpcServerUseProtseqEpA(reinterpret_cast<RPC_CSTR>(const_cast<char*>("ncalrpc")), 20,
                           reinterpret_cast<RPC_CSTR>(const_cast<char*>(kIvgPmRpcPipeName)), nullptr);
    RpcServerRegisterIf(&IvgPmRpc_v1_0_spec, nullptr, &kept);
    // TRUE makes the call return at once instead of waiting for the server to stop; the benchmark
    // goes on in this thread as the client.
    return RpcServerListen(1, 20, TRUE) == RPC_S_OK;
  }();
  (void)serving;
}

// Puts the link into remote mode by filling in its members by hand, so that calls to this same
// computer go through RPC. The binding is set before the first remote call, and the library value
// that call returns is stored before the reader is opened.
void BM_RemoteReadOverLocalRpc(benchmark::State& state) {
  TheMachine();
  ServeInProcess();
  CProgressLink link;
  link.m_binding = new CRpcBinding(".", nullptr, nullptr);  // this computer: ncalrpc through the endpoint map
  std::int32_t result = 0;
  IvgPmRpc_PgOpenLibrary(&link.m_context, "progchan.dll", &result);
  link.m_mode = 1;
  link.m_library = static_cast<std::uint32_t>(result);
  DWORD reader = link.PgOpenReader("laser", "LPT1:", 1, nullptr);
  DWORD job = link.PgNextJob(reader);
  link.PgBeginJob(reader, job);
  std::vector<double> micros;
  for (auto _ : state) {
    // Each pass is timed separately because percentiles need single samples, which the framework's
    // average cannot give. Storing the sample falls outside the interval.
    auto start = Clock::now();
    ReadFive(link, reader, job);
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  if (!result || !reader) state.SkipWithError("the remote reader could not be opened");
  SetPercentiles(state, micros);
  link.PgEndJob(reader, job);
  link.PgCloseReader(reader);
}
BENCHMARK(BM_RemoteReadOverLocalRpc);

// Baseline: five round trips with the same byte counts over a bare Unix socket pair.
void BM_BareSocketRoundTrips(benchmark::State& state) {
  TheMachine();
  auto path = platform::RuntimeFolderOf(platform::MachineRoot()) / "bench-echo";
  // Listening starts before the thread and the connect below, so the client cannot arrive too
  // early. The thread uses the listener by reference and must be joined before it goes.
  platform::LocalSocket listener = platform::ListenLocal(path);
  std::thread echo([&] {
    platform::LocalSocket peer = platform::AcceptLocal(listener, std::chrono::milliseconds(5000));
    std::uint8_t request[80], response[80] = {};
    for (;;) {
      std::uint8_t header[5];
      if (!peer.ReceiveAll(header, 5)) return;
      // The body length is in the first two header bytes, low byte first.
      std::uint32_t size = header[0] | header[1] << 8;
      if (!peer.ReceiveAll(request, size)) return;
      // A response of the result, the bytes and the size, sent as one frame.
      std::uint32_t back = size - 16 + 4;
      // For a 6-byte item the request body is 30 bytes, so back is 30 - 16 + 4 = 18 and 23 bytes
      // are sent with the header.
      response[0] = static_cast<std::uint8_t>(back);
      response[4] = 4;
      if (!peer.SendAll(response, 5 + back)) return;
    }
  });
  platform::LocalSocket client = platform::ConnectLocal(path);
  std::uint8_t buffer[80] = {};
  std::vector<double> micros;
  for (auto _ : state) {
    auto start = Clock::now();
    for (int i = 0; i < 5; ++i) {
      // As the call's frame: procedure, context, job, item, n, n bytes, size.
      std::uint32_t size = 24 + kSizes[i];
      // The longest body is 24 + 8 = 32 bytes, so one length byte is enough and the frame fits the
      // buffer, which also takes the response.
      buffer[0] = static_cast<std::uint8_t>(size);
      buffer[4] = 3;
      client.SendAll(buffer, 5 + size);
      std::uint8_t in_header[5];
      client.ReceiveAll(in_header, 5);
      client.ReceiveAll(buffer, in_header[0]);
    }
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  // Closing the client makes the echo thread's pending receive fail, which ends its loop; joining
  // first would wait forever.
  client.reset();
  echo.join();
  SetPercentiles(state, micros);
}
BENCHMARK(BM_BareSocketRoundTrips);

// From PgOpen in the writer's process (the time it writes after its PgOpen) to GetProgress TRUE.
void BM_Pickup(benchmark::State& state) {
  TheMachine();
  HANDLE printer = nullptr;
  // The printer is added when it cannot be opened, so a later entry into this function can use the
  // existing one.
  if (!OpenPrinterA("laser", &printer, nullptr)) {
    PRINTER_INFO_2A info{};
    info.pPrinterName = const_cast<LPSTR>("laser");
    info.pPortName = const_cast<LPSTR>("LPT1:");
    info.pDriverName = const_cast<LPSTR>("Laser Driver");
    printer = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  }
  std::vector<double> millis;
  for (auto _ : state) {
    DOC_INFO_1A doc{const_cast<LPSTR>("pickup"), nullptr, const_cast<LPSTR>("NT EMF 1.008")};
    DWORD job = StartDocPrinterA(printer, 1, reinterpret_cast<LPBYTE>(&doc));
    EndDocPrinter(printer);
    CJobWatcher watcher;
    // The watcher and the writer below must name the same printer and port. Machine's own channel
    // is on LPT1:, apart from this one.
    watcher.SetPrinter("laser", "LPT2:");
    watcher.AddJob(job);
    // The worker is waiting for the channel: the writer comes at some point of its cycle.
    std::this_thread::sleep_for(std::chrono::milliseconds(137 * (state.iterations() % 7)));
    auto root = platform::MachineRoot();
    // A ready file left from an earlier pass would end the wait below before the new writer has
    // opened its channel.
    std::filesystem::remove(root / "writer.ready");
    platform::testing::ChildProcess writer("progress_writer", {"laser", "LPT2:", std::to_string(job), "pickup", "1"});
    while (!std::filesystem::exists(root / "writer.ready")) std::this_thread::sleep_for(std::chrono::microseconds(200));
    // The file is polled every 200 microseconds, as is GetProgress, so a sample is no finer than
    // that. Process start and the sleep above are left out of it but do count in the framework's
    // own time.
    auto opened = Clock::now();
    JobProgressRecord record;
    while (!watcher.GetProgress(&record)) std::this_thread::sleep_for(std::chrono::microseconds(200));
    millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - opened).count());
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // wait. It is removed afterwards so that the next writer does not find it.
    std::ofstream(root / "writer.stop") << "stop\n";
    writer.Wait();
    std::filesystem::remove(root / "writer.stop");
    SetJobA(printer, job, 0, nullptr, JOB_CONTROL_CANCEL);
  }
  ClosePrinter(printer);
  std::sort(millis.begin(), millis.end());
  // With the nine passes set below, this is element 4, the middle one.
  state.counters["median_ms"] = millis[millis.size() / 2];
  state.counters["max_ms"] = millis.back();
}
BENCHMARK(BM_Pickup)->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  int code = 0;
  // Must come before the benchmarks: a process started as a child does its work here and leaves
  // with its own exit code.
  if (platform::testing::RunChildIfRequested(argc, argv, code)) return code;
  return benchsupport::RunBenchmarks(argc, argv);
}
