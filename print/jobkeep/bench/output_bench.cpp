// Page data through a real page-data pipe: the record reader and the spooler
// writer into a sink, against a bare read of the same bytes through the
// page-data readers. Counters give transport calls per record.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "output/port_writer.h"
#include "output/printing_data_reader.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/last_error.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"

namespace {

using namespace jobkeep;

// Two groups of benchmarks. The throughput pair has a feeder thread push one shared in-memory
// stream into a pipe while the benchmark thread drains it, either record by record into a sink
// printer or as plain blocks, so the difference is the cost of record handling and writing. The
// processor-time group runs the output thread on a slow trickle of records, with and without
// progress signals, and compares its load with a thread that only sleeps. In each pass that uses a
// pipe, the writing end is opened and its document started before reading begins, and the feeder
// is joined before that end is closed.
constexpr std::size_t kTotal = 256u << 20;
// Both throughput benchmarks and all their passes use this one name, so a pass closes both ends
// before the next one creates the pipe again.
constexpr const char* kPipe = "C:\\SPOOL\\bench.001";

// A framed stream of records of 1 to 32767 bytes, about kTotal bytes in all.
const std::vector<BYTE>& Stream(std::size_t* records) {
  // Both variables are static, so the stream is built once, on the first call, and its record
  // count stays available to later callers. The lambda reaches count without capturing it for the
  // same reason.
  static std::size_t count = 0;
  static const std::vector<BYTE> stream = [] {
    std::vector<BYTE> bytes;
    // The last record starts below kTotal and adds at most 2 + 32767 bytes, so the spare 65536
    // bytes rule out a reallocation of this large buffer.
    bytes.reserve(kTotal + 65536);
    // These four bytes come once, ahead of the first record, and are not included in the record
    // count.
    bytes.insert(bytes.end(), {0, 0, 2, 0});
    // The fixed seed gives the same record lengths in every run, which keeps results comparable.
    std::mt19937 random(7);
    while (bytes.size() < kTotal) {
      const std::size_t length = 1 + random() % kMaxRecordPayload;
      // The record header is the payload length, low byte first, with the top bit of the second
      // byte set. A length of 300 (0x012C) becomes 2C 81. Lengths up to 32767 leave that top bit
      // free for the mark.
      bytes.push_back(static_cast<BYTE>(length));
      bytes.push_back(static_cast<BYTE>((length >> 8) | 0x80));
      bytes.insert(bytes.end(), length, static_cast<BYTE>(length));
      ++count;
    }
    return bytes;
  }();
  *records = count;
  return stream;
}

// Counts the calls it passes to the library's transport.
class CountingSpool final : public CSpoolIoModule {
 public:
  // Holds references only: the inner transport and the counter must both outlive this object. Each
  // override counts before it forwards, so failed calls and repeated attempts are counted too.
  CountingSpool(CSpoolIoModule& inner, std::size_t& calls) : CSpoolIoModule(NoLibrary{}), inner_(inner), calls_(calls) {}
  BOOL SplOpenPrinter(LPSTR n, HANDLE* h, PRINTER_DEFAULTSA* d, SplOpenOptions* o) override {
    return ++calls_, inner_.SplOpenPrinter(n, h, d, o);
  }
  BOOL SplClosePrinter(HANDLE h) override { return ++calls_, inner_.SplClosePrinter(h); }
  DWORD SplStartDocPrinter(HANDLE h, DWORD l, LPBYTE i) override { return ++calls_, inner_.SplStartDocPrinter(h, l, i); }
  BOOL SplEndDocPrinter(HANDLE h) override { return ++calls_, inner_.SplEndDocPrinter(h); }
  BOOL SplWritePrinter(HANDLE h, LPVOID d, DWORD n, LPDWORD w) override {
    return ++calls_, inner_.SplWritePrinter(h, d, n, w);
  }
  BOOL SplSetJob(HANDLE h, DWORD j, DWORD l, LPBYTE i, DWORD c) override { return ++calls_, inner_.SplSetJob(h, j, l, i, c); }
  BOOL SplGetJob(HANDLE h, DWORD j, DWORD l, LPBYTE b, DWORD s, LPDWORD n) override {
    return ++calls_, inner_.SplGetJob(h, j, l, b, s, n);
  }
  BOOL SplGetPrinter(HANDLE h, DWORD l, LPBYTE b, DWORD s, LPDWORD n) override {
    return ++calls_, inner_.SplGetPrinter(h, l, b, s, n);
  }
  BOOL SplEnumPorts(LPSTR s, DWORD l, LPBYTE b, DWORD z, LPDWORD n, LPDWORD r) override {
    return ++calls_, inner_.SplEnumPorts(s, l, b, z, n, r);
  }
  BOOL SplOpenPrintingData(LPCSTR n, HANDLE* h) override { return ++calls_, inner_.SplOpenPrintingData(n, h); }
  BOOL SplClosePrintingData(HANDLE h) override { return ++calls_, inner_.SplClosePrintingData(h); }
  BOOL SplReadPrintingData(HANDLE h, LPVOID b, DWORD s, LPDWORD r) override {
    return ++calls_, inner_.SplReadPrintingData(h, b, s, r);
  }
  BOOL SplSkipPrintingData(HANDLE h, DWORD c, LPDWORD s) override { return ++calls_, inner_.SplSkipPrintingData(h, c, s); }
  DWORD SplGetSizePrintingData(HANDLE h) override { return ++calls_, inner_.SplGetSizePrintingData(h); }

 private:
  CSpoolIoModule& inner_;
  std::size_t& calls_;
};

// A printer that takes every send and reports all of it printed.
class SinkSpool final : public CSpoolIoModule {
 public:
  SinkSpool() : CSpoolIoModule(NoLibrary{}) {}
  // Counts writes and job queries; opening, starting, ending and closing leave it alone.
  std::size_t calls = 0;
  std::uint64_t taken = 0;
  BOOL SplOpenPrinter(LPSTR, HANDLE* h, PRINTER_DEFAULTSA*, SplOpenOptions*) override {
    *h = reinterpret_cast<HANDLE>(1);
    return TRUE;
  }
  BOOL SplClosePrinter(HANDLE) override { return TRUE; }
  DWORD SplStartDocPrinter(HANDLE, DWORD, LPBYTE) override { return 1; }
  BOOL SplEndDocPrinter(HANDLE) override { return TRUE; }
  // Accepts the whole buffer in one call, so the caller never has a remainder to send again.
  BOOL SplWritePrinter(HANDLE, LPVOID, DWORD n, LPDWORD w) override {
    ++calls;
    taken += n;
    *w = n;
    return TRUE;
  }
  BOOL SplSetJob(HANDLE, DWORD, DWORD, LPBYTE, DWORD) override { return TRUE; }
  // Follows the usual two-step query: a missing or short buffer yields the needed size and
  // ERROR_INSUFFICIENT_BUFFER, and a large enough one gets the job record.
  BOOL SplGetJob(HANDLE, DWORD, DWORD, LPBYTE b, DWORD s, LPDWORD n) override {
    ++calls;
    *n = sizeof(JOB_INFO_2A);
    if (b == nullptr || s < *n) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    JOB_INFO_2A info = {};
    // The page field carries the number of bytes taken, cut to 32 bits. One pass sends about 268
    // million bytes to a new sink, well below the 4294967296 at which the value would wrap.
    info.PagesPrinted = static_cast<DWORD>(taken);
    std::memcpy(b, &info, sizeof info);
    return TRUE;
  }
  BOOL SplGetPrinter(HANDLE, DWORD, LPBYTE, DWORD, LPDWORD) override { return FALSE; }
  BOOL SplEnumPorts(LPSTR, DWORD, LPBYTE, DWORD, LPDWORD, LPDWORD) override { return FALSE; }
  // The page-data calls all fail, since this transport only plays the printer; a reader has to be
  // given a real one.
  BOOL SplOpenPrintingData(LPCSTR, HANDLE*) override { return FALSE; }
  BOOL SplClosePrintingData(HANDLE) override { return FALSE; }
  BOOL SplReadPrintingData(HANDLE, LPVOID, DWORD, LPDWORD) override { return FALSE; }
  BOOL SplSkipPrintingData(HANDLE, DWORD, LPDWORD) override { return FALSE; }
  DWORD SplGetSizePrintingData(HANDLE) override { return 0; }
};

struct Machine {
  // The root member is constructed before this body runs, so the scoped machine root is already in
  // place when the modules are installed.
  Machine() { platform::testing::InstallBuiltModules(); }
  platform::testing::ScopedMachineRoot root;
};

// Writes the stream into a new page-data pipe from another thread.
std::thread FeedPipe(CSpoolIoModule& io, const std::vector<BYTE>& stream, HANDLE* writer) {
  // Opening the pipe and starting its document happen on the caller's thread, so *writer is set
  // before the function returns. The thread borrows io and stream, so both must live until it is
  // joined; ending the document and closing the handle are left to the caller.
  SplOpenOptions options{1, SPLKIND_PIPE};
  io.SplOpenPrinter(const_cast<LPSTR>("Bench"), writer, nullptr, &options);
  DOC_INFO_2A info{const_cast<LPSTR>("Bench"), const_cast<LPSTR>(kPipe), const_cast<LPSTR>("RAW"), 0, 0};
  io.SplStartDocPrinter(*writer, 2, reinterpret_cast<LPBYTE>(&info));
  return std::thread([&io, &stream, handle = *writer] {
    for (std::size_t at = 0; at < stream.size();) {
      const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(65536, stream.size() - at));
      DWORD written = 0;
      io.SplWritePrinter(handle, const_cast<BYTE*>(stream.data() + at), piece, &written);
      // Advances by what was really taken, so a partial write continues at the first unsent byte.
      at += written;
    }
  });
}

void BM_RecordsThroughReaderAndSpoolWriter(benchmark::State& state) {
  // Static because the library may call this function several times while it settles on an
  // iteration count; the machine is set up once and must exist before a transport is bound.
  static Machine machine;
  std::size_t records = 0;
  const std::vector<BYTE>& stream = Stream(&records);
  std::size_t reader_calls = 0;
  std::uint64_t sink_calls = 0;
  for (auto _ : state) {
    auto feeder_io = BindSpoolIo();
    HANDLE pipe_writer = nullptr;
    std::thread feeder = FeedPipe(*feeder_io, stream, &pipe_writer);
    auto library = BindSpoolIo();
    // Starts again in every pass, so the counter reported at the end describes the last pass only,
    // including calls that found no data yet.
    reader_calls = 0;
    CPrintingDataReader reader(kPipe, std::make_unique<CountingSpool>(*library, reader_calls));
    while (!reader.Open()) std::this_thread::yield();
    reader.Reset(0);
    auto sink = std::make_unique<SinkSpool>();
    // The writer takes ownership of the sink, so this plain pointer is valid only while the writer
    // holds it.
    SinkSpool* sink_view = sink.get();
    CSpoolPortWriter writer(std::move(sink), "Bench", "doc", "LPT1:");
    writer.Open();
    std::size_t copied = 0;
    // The known record count ends the loop, not an end-of-data sign: a null record here means that
    // the feeder has not delivered enough yet.
    while (copied < records) {
      DWORD length = 0;
      if (const BYTE* record = reader.ReadRecord(&length)) {
        writer.Write(record, length);
        ++copied;
      } else {
        std::this_thread::yield();
      }
    }
    writer.Close();
    // Read after Close so that calls made while closing are counted, and before the writer goes
    // out of scope with the sink.
    sink_calls = sink_view->calls;
    feeder.join();
    reader.Close();
    feeder_io->SplEndDocPrinter(pipe_writer);
    feeder_io->SplClosePrinter(pipe_writer);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
  state.counters["reader_calls_per_record"] = static_cast<double>(reader_calls) / records;
  // The stream is a little over 65536 blocks of 4096 bytes, so a value of 1.0 means one counted
  // sink call per block.
  state.counters["sends_per_4096"] = static_cast<double>(sink_calls) / (stream.size() / 4096.0);
}

void BM_BareReadThroughPageDataReaders(benchmark::State& state) {
  static Machine machine;
  std::size_t records = 0;
  const std::vector<BYTE>& stream = Stream(&records);
  // Room for the largest record with its two header bytes, 32769 bytes, although this loop pays no
  // attention to record boundaries.
  std::vector<BYTE> sink(2 + kMaxRecordPayload);
  for (auto _ : state) {
    auto feeder_io = BindSpoolIo();
    HANDLE pipe_writer = nullptr;
    std::thread feeder = FeedPipe(*feeder_io, stream, &pipe_writer);
    auto io = BindSpoolIo();
    HANDLE reader = nullptr;
    while (!io->SplOpenPrintingData(kPipe, &reader)) std::this_thread::yield();
    for (std::size_t received = 0; received < stream.size();) {
      // Starts at zero, so a call that delivers nothing adds nothing to the total and leads to a
      // yield.
      DWORD read = 0;
      io->SplReadPrintingData(reader, sink.data(), static_cast<DWORD>(sink.size()), &read);
      received += read;
      if (read == 0) std::this_thread::yield();
    }
    benchmark::DoNotOptimize(sink.data());
    feeder.join();
    io->SplClosePrintingData(reader);
    feeder_io->SplEndDocPrinter(pipe_writer);
    feeder_io->SplClosePrinter(pipe_writer);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

// Wall time is used because the feeder works on its own thread, whose share the benchmark thread's
// processor time would not show.
BENCHMARK(BM_BareReadThroughPageDataReaders)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecordsThroughReaderAndSpoolWriter)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

#include <ctime>

#include "output/output_thread.h"
#include "tests/fake_output_job.h"

namespace {

// The job as the controller gives it to the output thread: waits for data
// end early when the replay side reports progress (the controller sets its
// event on every report), so the thread may wait long between looks.
class SignalledOutputJob : public testing::FakeOutputJob {
 public:
  using FakeOutputJob::FakeOutputJob;
  ~SignalledOutputJob() override { CloseHandle(progress_); }
  void WaitForReplay(DWORD timeout_ms) override { WaitForSingleObject(progress_, timeout_ms); }
  // Twice the feeder's 100 ms between records, so a report can end a wait well before the time-out
  // does.
  DWORD MaxReplayWait() override { return 200; }
  void ReportProgress() { SetEvent(progress_); }

 private:
  // An auto-reset event, initially unset. A report made while nobody waits is kept and ends the
  // next wait at once, but several such reports merge into one, so a wake-up may stand for more
  // than one record. The destructor closes the handle, so threads using the job must be joined
  // first.
  HANDLE progress_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
};

// The output thread's processor time while the page data trickles in, one
// record every 100 ms, through a real pipe; `signalled` gives the replay
// side's progress reports, else the thread only finds data by looking.
void OutputThreadCpu(benchmark::State& state, bool signalled) {
  static Machine machine;
  // Twenty records 100 ms apart make a pass last about 2 s, the same span as the sleeping
  // baseline.
  constexpr int kRecords = 20;
  double cpu_share = 0;
  for (auto _ : state) {
    auto feeder_io = BindSpoolIo();
    SplOpenOptions options{1, SPLKIND_PIPE};
    HANDLE pipe = nullptr;
    feeder_io->SplOpenPrinter(const_cast<LPSTR>("Bench"), &pipe, nullptr, &options);
    DOC_INFO_2A info{const_cast<LPSTR>("Bench"), const_cast<LPSTR>("C:\\SPOOL\\slow.001"), const_cast<LPSTR>("RAW"), 0, 0};
    feeder_io->SplStartDocPrinter(pipe, 2, reinterpret_cast<LPBYTE>(&info));
    std::unique_ptr<testing::FakeOutputJob> polled;
    std::unique_ptr<SignalledOutputJob> reporting;
    const std::vector<testing::ScriptedSheet> sheets = {{0, {{"C:\\SPOOL\\slow.001", 1}}}};
    if (signalled) {
      reporting = std::make_unique<SignalledOutputJob>(sheets);
    } else {
      polled = std::make_unique<testing::FakeOutputJob>(sheets);
    }
    // Only the derived class can report progress, so the feeder keeps using the reporting pointer,
    // which is null in the polling variant, while the output thread sees either job through the
    // base class.
    testing::FakeOutputJob& job = signalled ? *reporting : *polled;
    job.pass_complete = false;
    std::thread feeder([&] {
      const BYTE record[] = {0, 0, 2, 0, 4, 0x80, 'p', 'a', 'g', 'e'};
      for (int i = 0; i < kRecords; ++i) {
        DWORD written = 0;
        // The first write sends all 10 bytes: the four leading bytes, the header for length 4 and
        // "page". Later writes skip the leading bytes and send the 6-byte record alone, 124 bytes
        // in total.
        feeder_io->SplWritePrinter(pipe, const_cast<BYTE*>(i == 0 ? record : record + 4), i == 0 ? 10 : 6, &written);
        if (reporting) reporting->ReportProgress();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      // Set before the last report, so a thread woken by that report already finds the pass
      // complete instead of waiting again.
      job.pass_complete = true;
      if (reporting) reporting->ReportProgress();
    });
    const std::clock_t cpu_start = std::clock();
    const auto wall_start = std::chrono::steady_clock::now();
    std::thread output([&] {
      auto source = [] { return std::unique_ptr<CSpoolIoModule>(new SinkSpool()); };
      // Readers take the real transport, the writer a sink.
      SpoolIoSource spool = [&, first = std::make_shared<bool>(true)]() -> std::unique_ptr<CSpoolIoModule> {
        // The first transport requested becomes the sink, which relies on the output thread asking
        // for the writer's before any reader's. The flag is behind a shared pointer so that copies
        // of this callable share it and no second sink is handed out.
        if (*first) {
          *first = false;
          return source();
        }
        return BindSpoolIo();
      };
      OutputThreadProc(job, spool);
    });
    output.join();
    feeder.join();
    const double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    // For example, 0.02 s of processor time over 2 s of wall time gives 0.01, one percent of a
    // core.
    cpu_share = cpu / wall;
    feeder_io->SplEndDocPrinter(pipe);
    feeder_io->SplClosePrinter(pipe);
  }
  // Process processor time (the output and feeder threads) per wall second.
  state.counters["cpu_share_of_a_core"] = cpu_share;
}

void BM_OutputThreadCpuWhileWaiting(benchmark::State& state) { OutputThreadCpu(state, true); }
void BM_OutputThreadCpuPollingOnly(benchmark::State& state) { OutputThreadCpu(state, false); }

// One iteration is enough: the feeder's pacing fixes the duration, and the result of interest is
// the processor share, not the time.
BENCHMARK(BM_OutputThreadCpuPollingOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_OutputThreadCpuWhileWaiting)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

namespace {

// Baseline of the above: a thread that only sleeps 10 ms at a time for 2 s.
void BM_SleepLoopCpuBaseline(benchmark::State& state) {
  double cpu_share = 0;
  for (auto _ : state) {
    const std::clock_t cpu_start = std::clock();
    const auto wall_start = std::chrono::steady_clock::now();
    std::thread sleeper([] {
      // Wakes 200 times, which shows what regular waking costs by itself. Sleeps can overrun, so
      // the share is taken from the measured wall time rather than a nominal 2 s.
      for (int i = 0; i < 200; ++i) Sleep(10);
    });
    sleeper.join();
    const double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    cpu_share = cpu / std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  }
  state.counters["cpu_share_of_a_core"] = cpu_share;
}

BENCHMARK(BM_SleepLoopCpuBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
