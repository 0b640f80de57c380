// The spooler under load: eight processes print forty documents each, at once,
// to one printer, each waiting for its document to leave the queue before it
// starts the next (as `machine print` does). The port is a host file that
// collects job after job, or a raw TCP port on loopback whose printer reads
// each connection to its end and closes it. Reports documents per second, or
// an error line that names the document that did not arrive exactly once and
// whole (or the printing process that failed).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/spooler/spooler.h"
#include "platform/testing/child_process.h"

namespace {

constexpr int kProcesses = 8;
constexpr int kDocumentsEach = 40;
constexpr std::size_t kDocumentSize = 20000;

// Document `id` (process * 1000 + number): its id in the first four bytes, then
// bytes that follow from the id, so a stretch out of place shows.
std::vector<char> LoadDocument(std::uint32_t id) {
  std::vector<char> bytes(kDocumentSize);
  std::memcpy(bytes.data(), &id, sizeof id);
  for (std::size_t i = sizeof id; i < bytes.size(); ++i) bytes[i] = static_cast<char>(id * 131 + i * 7);
  return bytes;
}

// The id of a whole, well-formed document; -1 otherwise.
long DocumentId(const char* bytes, std::size_t size) {
  if (size != kDocumentSize) return -1;
  std::uint32_t id;
  std::memcpy(&id, bytes, sizeof id);
  auto expected = LoadDocument(id);
  return std::memcmp(expected.data(), bytes, size) == 0 ? static_cast<long>(id) : -1;
}

// Prints args[2] documents on printer args[0] as process args[1]; 0 when each
// left the queue printed.
INKHOST_CHILD_MAIN(spooler_load_printer) {
  HANDLE printer = nullptr;
  if (!OpenPrinterA(args.at(0).c_str(), &printer, nullptr)) return 10;
  const std::uint32_t process = static_cast<std::uint32_t>(std::stoul(args.at(1)));
  const int count = std::stoi(args.at(2));
  for (int n = 0; n < count; ++n) {
    auto bytes = LoadDocument(process * 1000 + static_cast<std::uint32_t>(n));
    DOC_INFO_1A info{const_cast<LPSTR>("load"), nullptr, const_cast<LPSTR>("RAW")};
    DWORD job = StartDocPrinterA(printer, 1, reinterpret_cast<LPBYTE>(&info));
    if (!job) return 11;
    DWORD written = 0;
    if (!WritePrinter(printer, bytes.data(), static_cast<DWORD>(bytes.size()), &written) || written != bytes.size())
      return 12;
    if (!EndDocPrinter(printer)) return 13;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      platform::WaitForDespooling(100);
      std::vector<BYTE> buffer(4096);
      DWORD needed = 0;
      if (!GetJobA(printer, job, 1, buffer.data(), static_cast<DWORD>(buffer.size()), &needed)) break;  // gone: printed
      JOB_INFO_1A view;
      std::memcpy(&view, buffer.data(), sizeof view);
      if (view.Status & JOB_STATUS_ERROR) return 14;
      if (std::chrono::steady_clock::now() > deadline) return 15;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  ClosePrinter(printer);
  return 0;
}

// A printer on a loopback port: reads each connection to its end, closes it,
// and counts the whole documents it got.
class LoadSink {
 public:
  LoadSink() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, 16);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      std::vector<char> buffer(1 << 16);
      while (true) {
        // Not inherited by the printing processes started meanwhile: a
        // connection one of them held open would never close.
        int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        std::vector<char> document;
        ssize_t n;
        while ((n = read(client, buffer.data(), buffer.size())) > 0) document.insert(document.end(), buffer.data(), buffer.data() + n);
        const bool clean = n == 0;
        close(client);
        std::lock_guard guard(lock_);
        if (!clean) ++broken_;
        else if (long id = DocumentId(document.data(), document.size()); id >= 0) ++copies_[id];
        else ++broken_;
      }
    });
  }
  ~LoadSink() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::uint16_t port() const { return port_; }
  void Reset() {
    std::lock_guard guard(lock_);
    copies_.clear();
    broken_ = 0;
  }
  std::map<long, int> copies() {
    std::lock_guard guard(lock_);
    return copies_;
  }
  int broken() {
    std::lock_guard guard(lock_);
    return broken_;
  }

 private:
  int fd_;
  std::uint16_t port_;
  std::thread thread_;
  std::mutex lock_;
  std::map<long, int> copies_;
  int broken_ = 0;
};

// Empty when every document arrived exactly once and whole.
std::string CheckCopies(const std::map<long, int>& copies, int broken) {
  if (broken) return std::to_string(broken) + " connections or stretches were no whole document";
  for (int p = 0; p < kProcesses; ++p)
    for (int n = 0; n < kDocumentsEach; ++n) {
      auto it = copies.find(p * 1000 + n);
      int count = it == copies.end() ? 0 : it->second;
      if (count != 1) return "document " + std::to_string(p * 1000 + n) + " arrived " + std::to_string(count) + " times";
    }
  if (copies.size() != static_cast<std::size_t>(kProcesses * kDocumentsEach)) return "documents nobody printed arrived";
  return "";
}

bool AddLoadPrinter(const std::string& name, const std::string& port) {
  HANDLE printer = nullptr;
  if (OpenPrinterA(name.c_str(), &printer, nullptr)) {
    ClosePrinter(printer);
    return true;
  }
  PRINTER_INFO_2A info{};
  info.pPrinterName = const_cast<LPSTR>(name.c_str());
  info.pPortName = const_cast<LPSTR>(port.c_str());
  info.pDriverName = const_cast<LPSTR>("Load Driver");
  printer = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  if (!printer) return false;
  ClosePrinter(printer);
  return true;
}

// Runs the eight printing processes once; empty when each ended well.
std::string RunPrinters(const std::string& printer) {
  std::vector<std::unique_ptr<platform::testing::ChildProcess>> children;
  for (int p = 0; p < kProcesses; ++p)
    children.push_back(std::make_unique<platform::testing::ChildProcess>(
        "spooler_load_printer", std::vector<std::string>{printer, std::to_string(p), std::to_string(kDocumentsEach)}));
  std::string fault;
  for (auto& child : children) {
    int code = child->Wait();
    if (code != 0 && fault.empty()) fault = "a printing process ended with " + std::to_string(code);
  }
  return fault;
}

void BM_SpoolerLoadFilePort(benchmark::State& state) {
  const auto file = platform::MachineRoot() / "load-port.prn";
  if (platform::SetSpoolerPort("LOADFILE:", file.string()) != ERROR_SUCCESS || !AddLoadPrinter("Load File", "LOADFILE:")) {
    state.SkipWithError("cannot add the printer");
    return;
  }
  for (auto _ : state) {
    std::filesystem::remove(file);
    std::string fault = RunPrinters("Load File");
    state.PauseTiming();
    if (fault.empty()) {
      std::ifstream in(file, std::ios::binary);
      std::vector<char> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::map<long, int> copies;
      int broken = all.size() % kDocumentSize != 0 ? 1 : 0;
      for (std::size_t at = 0; at + kDocumentSize <= all.size(); at += kDocumentSize) {
        long id = DocumentId(all.data() + at, kDocumentSize);
        if (id < 0) ++broken;
        else ++copies[id];
      }
      fault = CheckCopies(copies, broken);
    }
    state.ResumeTiming();
    // Only with the timer running: skipping stops it.
    if (!fault.empty()) {
      state.SkipWithError(fault.c_str());
      return;
    }
  }
  state.counters["documents_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kProcesses * kDocumentsEach), benchmark::Counter::kIsRate);
}

void BM_SpoolerLoadTcpPort(benchmark::State& state) {
  LoadSink sink;
  if (platform::SetSpoolerPort("LOADNET:", "tcp:127.0.0.1:" + std::to_string(sink.port())) != ERROR_SUCCESS ||
      !AddLoadPrinter("Load Network", "LOADNET:")) {
    state.SkipWithError("cannot add the printer");
    return;
  }
  for (auto _ : state) {
    sink.Reset();
    std::string fault = RunPrinters("Load Network");
    state.PauseTiming();
    if (fault.empty()) fault = CheckCopies(sink.copies(), sink.broken());
    state.ResumeTiming();
    // Only with the timer running: skipping stops it.
    if (!fault.empty()) {
      state.SkipWithError(fault.c_str());
      return;
    }
  }
  state.counters["documents_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kProcesses * kDocumentsEach), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_SpoolerLoadFilePort)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SpoolerLoadTcpPort)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
