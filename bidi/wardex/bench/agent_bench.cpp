// The remote request agent end to end beside its baselines, in one run:
//   wardex_bench --benchmark_filter='Agent|BareUdp|Flood|DeadClient'
// AgentRequestReply: a 100-byte request from a client transport in root B
//   (HOSTB, 127.0.0.3) to wardexnt in root A (HOSTA, 127.0.0.2) and KLRR, and
//   the reply back (p50 counter in microseconds; requests_per_s is the
//   sequential throughput), for 1,000 requests and for 20,000, so that a cost
//   growing with the packets the agent remembers shows. BareUdpRequestResponse: the same bytes as a bare UDP
//   request and response between the same addresses.
// FloodResidentGrowth: wardexnt's resident size before and after
//   sharelink --flood 10000 (growth counter in KiB).
// AgentRoundTripBesideItsParts: the agent's p50 beside a bare remote mailslot
//   round trip and a bare KLRR round trip, in one run, with their ratio and
//   the load average.
// DeadClientDetection: the virtual milliseconds from a send to a client that
//   never acknowledges until the send is reported failed (default parameters).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/registry/registry.h"
#include "common/stacklayout/stacklayout.h"
#include "core/agent_payload.h"
#include "mailslot/mailslot_connect.h"
#include "platform/framework/sync_objects.h"
#include "queue/data_buffer_area.h"
#include "queue/registration.h"
#include "queue/request_queue.h"
#include "platform/clock.h"
#include "platform/host_table.h"
#include "platform/machine_root.h"
#include "platform/mailslots/mailslots.h"
#include "platform/network_address.h"
#include "platform/processes.h"
#include "platform/services/internal/service_table.h"
#include "platform/services/services.h"
#include "platform/spooler/spooler.h"
#include "platform/sync.h"
#include "platform/system_info.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "tools/netrelay/relay_socket.h"
#include "../tests/demo_printer.h"
#include "sample_timing.h"

namespace {

using wardex::bench::Clock;
using wardex::bench::Median;
using wardex::bench::Micros;

// Root A with wardexnt running as a service and KLRR answering at once, and
// root B naming it; the process stays in root A between uses.
class TwoRoots {
 public:
  TwoRoots() {
    root_a_ = platform::MachineRoot();
    base_port_ = static_cast<std::uint16_t>(30000 + (getpid() % 300) * 100);
    platform::testing::InstallBuiltModules();
    platform::SetMachineWindowsVersion(platform::WindowsVersion::kNt4);
    platform::SetMachineComputerName("HOSTA");
    platform::SetMachineAddress("127.0.0.2");
    platform::SetMailslotBasePort(base_port_);
    const auto folder = root_a_ / "drive_c" / "Program Files" / "Quarn";
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(platform::SystemFolder() / "KLRR", folder / "KLRR.EXE");
    Registry(HKEY_LOCAL_MACHINE, stacklayout::kRouterKey, TRUE).SetString("EXEPath", "C:\\Program Files\\Quarn\\KLRR.EXE");
    wardex::testing::AddDemoPrinter("Desk Printer", "LPT2:", "prn1");
    platform::AddHost("HOSTB", root_b_.path());
    platform::SetMachineRoot(root_b_.path());
    platform::SetMachineComputerName("HOSTB");
    platform::SetMachineAddress("127.0.0.3");
    platform::SetMailslotBasePort(base_port_);
    platform::AddHost("HOSTA", root_a_);
    platform::SetMachineRoot(root_a_);
    auto run = platform::testing::RunProgram(platform::SystemFolder() / "wardexnt", {"-install"});
    ok_ = run.exit_code == 0;
    manager_ = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    service_ = OpenServiceA(manager_, "Wardex", SERVICE_ALL_ACCESS);
    ok_ = ok_ && StartServiceA(service_, 0, nullptr) && WaitFor(SERVICE_RUNNING);
  }
  ~TwoRoots() {
    EnterA();
    SERVICE_STATUS status{};
    ControlService(service_, SERVICE_CONTROL_STOP, &status);
    WaitFor(SERVICE_STOPPED);
    DeleteService(service_);
    CloseServiceHandle(service_);
    CloseServiceHandle(manager_);
  }
  bool ok() const { return ok_; }
  void EnterB() { platform::SetMachineRoot(root_b_.path()); }
  void EnterA() { platform::SetMachineRoot(root_a_); }
  std::uint16_t base_port() const { return base_port_; }
  long AgentResidentKiB() {
    for (const auto& record : platform::services::ReadServiceTable()) {
      if (record.name != "Wardex" || record.pid <= 0) continue;
      std::ifstream status("/proc/" + std::to_string(record.pid) + "/status");
      std::string word;
      while (status >> word)
        if (word == "VmRSS:") {
          long kib = 0;
          status >> kib;
          return kib;
        }
    }
    return -1;
  }

 private:
  bool WaitFor(DWORD state) {
    SERVICE_STATUS status{};
    for (int i = 0; i < 3000 && QueryServiceStatus(service_, &status) && status.dwCurrentState != state; ++i) Sleep(10);
    return status.dwCurrentState == state;
  }
  platform::testing::ScopedMachineRoot root_b_;
  platform::testing::ScopedMachineRoot root_a_holder_;
  std::filesystem::path root_a_;
  std::uint16_t base_port_ = 0;
  bool ok_ = false;
  SC_HANDLE manager_ = nullptr;
  SC_HANDLE service_ = nullptr;
};

std::vector<std::uint8_t> HundredByteRequest(DWORD id) {
  wardex::AgentPayload payload;
  payload.id = id;
  payload.target = "prn1";
  payload.command = 33;
  payload.data.assign(100 - 15 - payload.target.size(), 0x42);
  return *wardex::EncodeAgentPayload(payload);
}

// The client runs in a process of root B from its start: count 100-byte
// requests one after another; writes "p50_us total_ms answered" to the file.
INKHOST_CHILD_MAIN(agent_bench_client) {
  const int count = std::stoi(args.at(0));
  tracekit::TraceBinding trace;
  wardex::MailslotConnect client(trace, "QUARN\\KLRR\\SHARELINK", "QUARN\\KLRR\\WARDEX", "", wardex::kPlatformWindowsNt);
  std::vector<double> micros;
  const auto all = Clock::now();
  for (int id = 1; id <= count; ++id) {
    const auto started = Clock::now();
    DWORD packet = 0;
    if (!client.Send(HundredByteRequest(static_cast<DWORD>(id)), "HOSTA", packet)) return 2;
    std::vector<wardex::ReceivedPacket> replies;
    while (!client.TakeReceived(replies)) {
      if (WaitForSingleObject(client.received_event(), 5000) != WAIT_OBJECT_0) return 3;
    }
    micros.push_back(Micros(started));
    std::vector<wardex::SendResult> results;
    client.TakeSendResults(results);
  }
  const double total_ms = std::chrono::duration<double, std::milli>(Clock::now() - all).count();
  std::ofstream(args.at(1)) << Median(micros) << " " << total_ms << " " << micros.size() << "\n";
  return 0;
}

void AgentRequestReply(benchmark::State& state) {
  TwoRoots roots;
  if (!roots.ok()) return state.SkipWithError("the agent did not start");
  const auto results = std::filesystem::temp_directory_path() / ("agent-bench-" + std::to_string(getpid()));
  double p50 = 0, total_ms = 0, answered = 0;
  for (auto _ : state) {
    roots.EnterB();
    platform::testing::ChildProcess client("agent_bench_client", {std::to_string(state.range(0)), results.string()});
    roots.EnterA();
    if (int code = client.Wait(); code != 0) return state.SkipWithError(("client failed: " + std::to_string(code)).c_str());
    std::ifstream(results) >> p50 >> total_ms >> answered;
  }
  std::filesystem::remove(results);
  state.counters["p50_us"] = p50;
  state.counters["requests_per_s"] = answered / (total_ms / 1000);
}
BENCHMARK(AgentRequestReply)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The client half of a bare remote mailslot round trip, in a process of root
// B: count times, a writer to HOSTA's "BENCH\ECHO" opened, written with the
// bytes of a 100-byte request's SubPacket and closed (as the transport writes
// each message), and the answer read from its own "BENCH\BACK"; writes
// "p50_us" to the file.
INKHOST_CHILD_MAIN(mailslot_bench_client) {
  const int count = std::stoi(args.at(0));
  HANDLE back = CreateMailslotA("\\\\.\\mailslot\\BENCH\\BACK", 0, 5000, nullptr);
  if (back == INVALID_HANDLE_VALUE) return 2;
  std::vector<std::uint8_t> message = HundredByteRequest(1);
  message.resize(message.size() + 17 + 5, 0);
  std::vector<std::uint8_t> buffer(1024);
  std::vector<double> micros;
  for (int i = 0; i < count; ++i) {
    const auto started = Clock::now();
    HANDLE writer = CreateFileA("\\\\HOSTA\\mailslot\\BENCH\\ECHO", GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (writer == INVALID_HANDLE_VALUE) return 3;
    DWORD done = 0;
    const BOOL wrote = WriteFile(writer, message.data(), static_cast<DWORD>(message.size()), &done, nullptr);
    CloseHandle(writer);
    if (!wrote || !ReadFile(back, buffer.data(), static_cast<DWORD>(buffer.size()), &done, nullptr)) return 4;
    micros.push_back(Micros(started));
  }
  CloseHandle(back);
  std::ofstream(args.at(1)) << Median(micros) << "\n";
  return 0;
}

// The machine's load average over the last minute.
double LoadAverage() {
  double one_minute = -1;
  std::ifstream("/proc/loadavg") >> one_minute;
  return one_minute;
}

// A bare round trip through KLRR, in root A beside the agent: a 100-byte
// request put into queue 0 (its data through the data-buffer area) and the
// reply taken from this client's own queue; the p50 in microseconds.
double KlrrRoundTripP50(int count) {
  CMutex registration(FALSE, wardex::kRegistrationMutexName);
  DWORD client_id = 0;
  {
    CSingleLock hold(&registration, TRUE);
    wardex::RequestQueue requests(0), answers(1);
    wardex::QueueEntry ask;
    ask.kind = wardex::kKindRegister;
    wardex::QueueEntry answer;
    if (requests.SetQueueData(ask) < 0 || answers.GetQueueData(answer, 10000) < 0 || answer.value <= 0) return -1;
    client_id = static_cast<DWORD>(answer.value);
  }
  wardex::RequestQueue requests(0), replies(client_id);
  wardex::DataBufferArea area;
  const std::vector<std::uint8_t> data = HundredByteRequest(1);
  std::vector<std::uint8_t> out(4096);
  std::vector<double> micros;
  for (int i = 0; i < count; ++i) {
    const auto started = Clock::now();
    wardex::QueueEntry request;
    request.kind = wardex::kKindRequest;
    request.value = static_cast<std::int32_t>(client_id);
    request.command = 33;
    request.cookie = static_cast<DWORD>(i + 1);
    if (!wardex::QueueEntry::SetData(request, data.data(), static_cast<DWORD>(data.size()), &area) ||
        requests.SetQueueData(request) < 0)
      return -1;
    wardex::QueueEntry reply;
    do {
      if (replies.GetQueueData(reply, 5000) < 0) return -1;
    } while (reply.cookie != request.cookie);
    DWORD capacity = static_cast<DWORD>(out.size());
    if (reply.data_length && !wardex::QueueEntry::GetData(reply, out.data(), &capacity, &area)) return -1;
    micros.push_back(Micros(started));
  }
  wardex::QueueEntry leave;
  leave.kind = wardex::kKindUnregister;
  leave.value = static_cast<std::int32_t>(client_id);
  requests.SetQueueData(leave);
  return Median(micros);
}

// The agent's round trip beside its two parts, in one run and on one pair
// of machines: a bare remote mailslot round trip (root B to root A and back,
// a writer opened per message) and a bare KLRR round trip (in root A). The
// target: agent_p50 at most twice the sum of the other two.
void AgentRoundTripBesideItsParts(benchmark::State& state) {
  TwoRoots roots;
  if (!roots.ok()) return state.SkipWithError("the agent did not start");
  const int count = static_cast<int>(state.range(0));
  const auto results = std::filesystem::temp_directory_path() / ("agent-bench-" + std::to_string(getpid()));
  double agent = 0, mailslot = 0, klrr = 0, total_ms = 0, answered = 0;
  const double load_before = LoadAverage();
  for (auto _ : state) {
    klrr = KlrrRoundTripP50(count);
    if (klrr < 0) return state.SkipWithError("the KLRR round trip failed");
    // The echo of the mailslot round trip, in root A.
    std::atomic<bool> echo_ready{false}, stop{false};
    std::thread echo([&] {
      HANDLE in = CreateMailslotA("\\\\.\\mailslot\\BENCH\\ECHO", 0, 100, nullptr);
      echo_ready = true;
      std::vector<std::uint8_t> buffer(1024);
      while (!stop && in != INVALID_HANDLE_VALUE) {
        DWORD got = 0;
        if (!ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) continue;
        HANDLE out = CreateFileA("\\\\HOSTB\\mailslot\\BENCH\\BACK", GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (out == INVALID_HANDLE_VALUE) continue;
        DWORD done = 0;
        WriteFile(out, buffer.data(), got, &done, nullptr);
        CloseHandle(out);
      }
      if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    });
    while (!echo_ready) std::this_thread::yield();
    roots.EnterB();
    platform::testing::ChildProcess mailslot_client("mailslot_bench_client", {std::to_string(count), results.string()});
    roots.EnterA();
    const int mailslot_code = mailslot_client.Wait();
    stop = true;
    echo.join();
    if (mailslot_code != 0) return state.SkipWithError(("mailslot client failed: " + std::to_string(mailslot_code)).c_str());
    std::ifstream(results) >> mailslot;
    roots.EnterB();
    platform::testing::ChildProcess client("agent_bench_client", {std::to_string(count), results.string()});
    roots.EnterA();
    if (int code = client.Wait(); code != 0) return state.SkipWithError(("client failed: " + std::to_string(code)).c_str());
    std::ifstream(results) >> agent >> total_ms >> answered;
  }
  std::filesystem::remove(results);
  state.counters["agent_p50_us"] = agent;
  state.counters["mailslot_p50_us"] = mailslot;
  state.counters["klrr_p50_us"] = klrr;
  state.counters["ratio"] = agent / (mailslot + klrr);
  state.counters["load_before"] = load_before;
  state.counters["load_after"] = LoadAverage();
}
BENCHMARK(AgentRoundTripBesideItsParts)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BareUdpRequestResponse(benchmark::State& state) {
  // Fixed ports of this run, beside the mailslot ports.
  const std::uint16_t server_port = static_cast<std::uint16_t>(40000 + getpid() % 10000);
  netrelay::RelaySocket echo("127.0.0.2", server_port), asker("127.0.0.3", static_cast<std::uint16_t>(server_port + 1));
  if (!echo.valid() || !asker.valid()) return state.SkipWithError("cannot bind");
  std::atomic<bool> stop{false};
  std::vector<netrelay::RelaySocket> echo_set;
  echo_set.push_back(std::move(echo));
  std::thread responder([&] {
    while (!stop) {
      if (netrelay::WaitReadable(echo_set, 50).empty()) continue;
      while (auto datagram = echo_set[0].Receive())
        echo_set[0].SendTo(datagram->from, static_cast<std::uint16_t>(server_port + 1), datagram->bytes);
    }
  });
  std::vector<netrelay::RelaySocket> ask_set;
  ask_set.push_back(std::move(asker));
  const auto request = HundredByteRequest(1);
  std::vector<double> micros;
  for (auto _ : state) {
    const auto started = Clock::now();
    ask_set[0].SendTo("127.0.0.2", server_port, request);
    while (netrelay::WaitReadable(ask_set, 1000).empty()) {
    }
    ask_set[0].Receive();
    micros.push_back(Micros(started));
  }
  stop = true;
  responder.join();
  state.counters["p50_us"] = Median(micros);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BareUdpRequestResponse)->Unit(benchmark::kMicrosecond)->Iterations(500)->UseRealTime();

void FloodResidentGrowth(benchmark::State& state) {
  TwoRoots roots;
  if (!roots.ok()) return state.SkipWithError("the agent did not start");
  const long before = roots.AgentResidentKiB();
  for (auto _ : state) {
    roots.EnterB();
    auto run = platform::testing::RunProgram(platform::testing::ModuleBuildFolder() / "sharelink",
                                             {"request", "--server", "HOSTA", "--flood", "10000"});
    roots.EnterA();
    if (run.exit_code != 0) return state.SkipWithError(run.output.c_str());
  }
  Sleep(500);
  state.counters["rss_before_KiB"] = static_cast<double>(before);
  state.counters["rss_growth_KiB"] = static_cast<double>(roots.AgentResidentKiB() - before);
}
BENCHMARK(FloodResidentGrowth)->Unit(benchmark::kMillisecond)->Iterations(1);

void DeadClientDetection(benchmark::State& state) {
  for (auto _ : state) {
    platform::VirtualClock clock(1000);
    platform::SetMachineComputerName("HOSTA");
    tracekit::TraceBinding trace;
    HANDLE peer = CreateMailslotA("\\\\.\\mailslot\\BENCH\\SILENT", 0, 0, nullptr);
    double detected = -1;
    {
      wardex::MailslotConnect connect(trace, "BENCH\\DEAD", "BENCH\\SILENT", "", wardex::kPlatformWindowsNt);
      DWORD packet = 0;
      const DWORD sent = GetTickCount();
      connect.Send(HundredByteRequest(1), "HOSTA", packet);
      std::vector<wardex::SendResult> results;
      // Time moves one read time-out at a time, each step once the read thread waits again.
      for (int step = 0; step < 40 && !connect.TakeSendResults(results); ++step) {
        clock.WaitForBlockedWaiters(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        clock.WaitForBlockedWaiters(1);
        if (connect.TakeSendResults(results)) break;
        clock.Advance(connect.parameters().read_timeout);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (!results.empty() && !results[0].success) detected = static_cast<double>(GetTickCount() - sent);
    }
    CloseHandle(peer);
    state.counters["detected_ms"] = detected;
    state.counters["bound_ms"] = 3 * 7500 + 2500;
  }
}
BENCHMARK(DeadClientDetection)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
