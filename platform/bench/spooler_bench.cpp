// WritePrinter throughput to a file port and to a loopback TCP port, against a
// plain write loop to the same file or socket. Each iteration sends one
// document of kDocument bytes and waits until its last byte reached the port.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/spooler/spooler.h"

namespace {

// 64 MiB, or 67,108,864 bytes. The send loops count in whole chunks, so a chunk size has to divide
// this evenly: 4096 gives 16,384 writes and 65536 gives 1,024. With any other size the loops would
// send more than the byte count they report.
constexpr std::size_t kDocument = 64 << 20;

// Holds the machine root for the benchmarks, a fresh directory that is removed when the object is
// destroyed. SetMachineRoot has to name the directory before EnsureMachineRootLayout lays it out.
struct SpoolerBenchRoot {
  SpoolerBenchRoot() {
    // mkdtemp writes the unique suffix into this array, so it must be a writable copy and not a
    // pointer to a literal.
    char pattern[] = "/tmp/inkhost-spooler-bench-XXXXXX";
    path = mkdtemp(pattern);
    platform::SetMachineRoot(path);
    platform::EnsureMachineRootLayout();
  }
  ~SpoolerBenchRoot() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

// The first call creates the directory and switches the machine root; later calls only return the
// same object, which lives until the program exits.
SpoolerBenchRoot& Root() {
  static SpoolerBenchRoot root;
  return root;
}

// A loopback listener that drains every connection and counts the bytes.
class Sink {
 public:
  Sink() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in address is still zero, so the kernel picks a free one; getsockname below reads
    // it back for the clients.
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, 8);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      std::vector<char> buffer(1 << 20);
      while (true) {
        // Not inherited by processes other benchmarks start meanwhile.
        int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        ssize_t n;
        while ((n = read(client, buffer.data(), buffer.size())) > 0) received_ += n;
        close(client);
      }
    });
  }
  ~Sink() {
    // Closing the descriptor alone need not wake a thread blocked in accept4. The shutdown makes
    // accept4 fail, so the thread returns and join can finish.
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::uint16_t port() const { return port_; }
  std::int64_t received() const { return received_; }

 private:
  int fd_;
  std::uint16_t port_;
  std::thread thread_;
  // Written by the drain thread and polled by the benchmark thread, hence atomic. It is a running
  // total that is never reset.
  std::atomic<std::int64_t> received_{0};
};

Sink& TheSink() {
  static Sink sink;
  return sink;
}

// Tries to open the printer first, because a benchmark function is entered more than once and a
// later entry finds the printer already added. In that case port is not used.
HANDLE OpenBenchPrinter(const std::string& name, const std::string& port) {
  HANDLE printer = nullptr;
  if (!OpenPrinterA(name.c_str(), &printer, nullptr)) {
    PRINTER_INFO_2A info{};
    info.pPrinterName = const_cast<LPSTR>(name.c_str());
    info.pPortName = const_cast<LPSTR>(port.c_str());
    info.pDriverName = const_cast<LPSTR>("Bench Driver");
    printer = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  }
  return printer;
}

// One document through the spooler; waits until the job left the queue.
bool PrintDocument(HANDLE printer, const char* output, const std::vector<char>& chunk) {
  DOC_INFO_2A info{const_cast<LPSTR>("bench"), const_cast<LPSTR>(output), const_cast<LPSTR>("RAW"), 0, 0};
  DWORD job = StartDocPrinterA(printer, 2, reinterpret_cast<LPBYTE>(&info));
  if (!job) return false;
  for (std::size_t sent = 0; sent < kDocument; sent += chunk.size()) {
    DWORD written = 0;
    if (!WritePrinter(printer, chunk.data(), static_cast<DWORD>(chunk.size()), &written)) return false;
  }
  EndDocPrinter(printer);
  DWORD needed = 0;
  // With no buffer GetJobA cannot hand back the job: while the job is queued the call fails with
  // ERROR_INSUFFICIENT_BUFFER, and any other error is taken to mean that it is gone. The sleep
  // between polls is part of the measured time.
  while (GetJobA(printer, job, 1, nullptr, 0, &needed) || GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

void BM_PlainWriteFile(benchmark::State& state) {
  std::vector<char> chunk(static_cast<std::size_t>(state.range(0)), 'x');
  auto path = Root().path / "plain.prn";
  for (auto _ : state) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (std::size_t sent = 0; sent < kDocument; sent += chunk.size()) {
      if (write(fd, chunk.data(), chunk.size()) < 0) state.SkipWithError("write failed");
    }
    close(fd);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDocument));
}

void BM_WritePrinterFile(benchmark::State& state) {
  std::vector<char> chunk(static_cast<std::size_t>(state.range(0)), 'x');
  HANDLE printer = OpenBenchPrinter("Bench File", "FILE:");
  auto output = (Root().path / "spooled.prn").string();
  for (auto _ : state) {
    if (!PrintDocument(printer, output.c_str(), chunk)) state.SkipWithError("printing failed");
  }
  ClosePrinter(printer);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDocument));
}

void BM_PlainWriteTcp(benchmark::State& state) {
  std::vector<char> chunk(static_cast<std::size_t>(state.range(0)), 'x');
  auto& sink = TheSink();
  for (auto _ : state) {
    // The total keeps growing, so the goal is set from its value before sending: starting at 0 it
    // is 67,108,864, and one document later 134,217,728. send returns once the kernel has taken
    // the bytes, so only this count shows that the reader has them.
    auto target = sink.received() + static_cast<std::int64_t>(kDocument);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(sink.port());
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    for (std::size_t sent = 0; sent < kDocument; sent += chunk.size()) {
      if (send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0) state.SkipWithError("send failed");
    }
    close(fd);
    while (sink.received() < target) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDocument));
}

void BM_WritePrinterTcp(benchmark::State& state) {
  std::vector<char> chunk(static_cast<std::size_t>(state.range(0)), 'x');
  auto& sink = TheSink();
  // Called for its effect: the machine root must be the temporary directory before the port and
  // the printer are set up.
  Root();
  platform::SetSpoolerPort("BENCHNET:", "tcp:127.0.0.1:" + std::to_string(sink.port()));
  HANDLE printer = OpenBenchPrinter("Bench Network", "BENCHNET:");
  for (auto _ : state) {
    if (!PrintDocument(printer, nullptr, chunk)) state.SkipWithError("printing failed");
  }
  ClosePrinter(printer);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDocument));
}

// Real time is used because part of the work happens in other threads or passes in sleeps, which
// the CPU time of the calling thread would leave out.
BENCHMARK(BM_PlainWriteFile)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WritePrinterFile)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainWriteTcp)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WritePrinterTcp)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

