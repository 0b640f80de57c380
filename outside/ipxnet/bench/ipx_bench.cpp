// IPX through the hub against bare UDP between the same processes, and the
// in-process segment's send, receive and FD_READ dispatch against a locked
// deque between the same two threads.
//   ipxnet_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "hub_endpoint.h"
#include "platform/machine_root.h"
#include "platform/machine_settings.h"
#include "platform/testing/background_program.h"
#include "platform/testing/child_process.h"
#include "platform/threads.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "platform/winsock/in_process_segment.h"
#include "platform/winsock/winsock.h"
#include "udp_socket.h"

namespace {

using Clock = std::chrono::steady_clock;

SOCKADDR_IPX Address(std::uint8_t node_last, std::uint16_t socket) {
  SOCKADDR_IPX address{};
  address.sa_family = AF_IPX;
  if (node_last != 0) {
    const std::uint8_t node[6] = {2, 0, 0, 0, 0, node_last};
    std::memcpy(address.sa_nodenum, node, 6);
  }
  reinterpret_cast<std::uint8_t*>(&address.sa_socket)[0] = static_cast<std::uint8_t>(socket >> 8);
  reinterpret_cast<std::uint8_t*>(&address.sa_socket)[1] = static_cast<std::uint8_t>(socket);
  return address;
}

SOCKET BoundIpxSocket(std::uint16_t number) {
  SOCKET s = socket(AF_IPX, SOCK_DGRAM, NSPROTO_IPX);
  const SOCKADDR_IPX local = Address(0, number);
  bind(s, reinterpret_cast<const SOCKADDR*>(&local), sizeof local);
  return s;
}

// The echo process: an IPX socket 0x5002 and a UDP socket that send back what
// they get; the UDP port goes to args[0] once both are bound.
INKHOST_CHILD_MAIN(ipx_echo) {
  WSADATA data;
  WSAStartup(MAKEWORD(1, 1), &data);
  SOCKET ipx = BoundIpxSocket(0x5002);
  ipxnet::UdpSocket udp;
  std::ofstream(args[0]) << udp.port() << "\n";
  std::thread udp_echo([&] {
    for (;;) {
      ipxnet::WaitReadable({&udp}, -1);
      while (auto received = udp.Receive(2048)) udp.SendTo(received->from_port, received->bytes);
    }
  });
  char buffer[1500];
  for (;;) {
    SOCKADDR_IPX from{};
    int from_length = sizeof from;
    const int size = recvfrom(ipx, buffer, sizeof buffer, 0, reinterpret_cast<SOCKADDR*>(&from), &from_length);
    if (size >= 0) sendto(ipx, buffer, size, 0, reinterpret_cast<SOCKADDR*>(&from), from_length);
  }
}

// A hub and the echo process, for the life of the benchmark program.
struct Network {
  Network() {
    const auto folder = platform::MachineRoot();
    hub = std::make_unique<platform::testing::BackgroundProgram>(
        platform::testing::ToolBuildPath("ipxnet"),
        std::vector<std::string>{"hub", "--network", "0000C0DE", "--ready", (folder / "hub.ready").string()},
        folder / "hub.out");
    platform::testing::WaitForFile(folder / "hub.ready");
    platform::WriteMachineSetting("ipx", "node", "020000000002");
    platform::WriteMachineSetting("ipx", "segment", (folder / "hub.ready").string());
    echo = std::make_unique<platform::testing::ChildProcess>("ipx_echo",
                                                             std::vector<std::string>{(folder / "echo.port").string()});
    platform::testing::WaitForFile(folder / "echo.port");
    std::ifstream(folder / "echo.port") >> echo_port;
    hub_port = ipxnet::ReadReadyPort(folder / "hub.ready").value_or(0);
    WSADATA data;
    WSAStartup(MAKEWORD(1, 1), &data);
  }
  static Network& Get() {
    static Network network;
    return network;
  }
  std::unique_ptr<platform::testing::BackgroundProgram> hub;
  std::unique_ptr<platform::testing::ChildProcess> echo;
  std::uint16_t echo_port = 0;
  std::uint16_t hub_port = 0;
};

void ReportMedian(benchmark::State& state, std::vector<double>& microseconds) {
  if (microseconds.empty()) return;
  std::sort(microseconds.begin(), microseconds.end());
  state.counters["p50_us"] = microseconds[microseconds.size() / 2];
  state.counters["p99_us"] = microseconds[microseconds.size() * 99 / 100];
}

// IPX: 64 bytes to the echo process's socket through the hub and back.
void BM_IpxRoundTripThroughHub(benchmark::State& state) {
  Network::Get();
  SOCKET s = BoundIpxSocket(0x5001);
  const SOCKADDR_IPX to = Address(2, 0x5002);
  char payload[64] = {}, buffer[1500];
  std::vector<double> times;
  for (auto _ : state) {
    const auto start = Clock::now();
    sendto(s, payload, sizeof payload, 0, reinterpret_cast<const SOCKADDR*>(&to), sizeof to);
    recvfrom(s, buffer, sizeof buffer, 0, nullptr, nullptr);
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  closesocket(s);
  ReportMedian(state, times);
}
BENCHMARK(BM_IpxRoundTripThroughHub)->MinTime(1.0);

// The same with the reply taken as the provider takes it: on its FD_READ
// notice, through the thread's message loop.
void BM_IpxRoundTripThroughHubOnNotices(benchmark::State& state) {
  Network::Get();
  WNDCLASSA window_class{0, DefWindowProcA, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, "IpxRoundTrip"};
  RegisterClassA(&window_class);
  HWND window = CreateWindowExA(0, "IpxRoundTrip", "", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
  SOCKET s = BoundIpxSocket(0x5003);
  WSAAsyncSelect(s, window, WM_USER + 2, FD_READ);
  const SOCKADDR_IPX to = Address(2, 0x5002);
  char payload[64] = {}, buffer[1500];
  std::vector<double> times;
  for (auto _ : state) {
    const auto start = Clock::now();
    sendto(s, payload, sizeof payload, 0, reinterpret_cast<const SOCKADDR*>(&to), sizeof to);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
      if (message.message == WM_USER + 2 && recvfrom(s, buffer, sizeof buffer, 0, nullptr, nullptr) >= 0) break;
    }
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  closesocket(s);
  DestroyWindow(window);
  ReportMedian(state, times);
}
BENCHMARK(BM_IpxRoundTripThroughHubOnNotices)->MinTime(1.0);

// Baseline: 64 bytes of bare UDP to the same process and back.
void BM_UdpRoundTripBaseline(benchmark::State& state) {
  auto& network = Network::Get();
  ipxnet::UdpSocket udp;
  std::vector<std::uint8_t> payload(64);
  std::vector<double> times;
  for (auto _ : state) {
    const auto start = Clock::now();
    udp.SendTo(network.echo_port, payload);
    while (!udp.Receive(2048)) ipxnet::WaitReadable({&udp}, 1000);
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  ReportMedian(state, times);
}
BENCHMARK(BM_UdpRoundTripBaseline)->MinTime(1.0);

// The hub's share of the round trip: one frame from one endpoint to another
// of the same thread through the hub, without the platform's sockets.
void BM_HubHopLatency(benchmark::State& state) {
  auto& network = Network::Get();
  ipxnet::HubEndpoint from(network.hub_port), to(network.hub_port);
  from.Bind({2, 0, 0, 0, 0, 5}, 0x6002);
  to.Bind({2, 0, 0, 0, 0, 6}, 0x6002);
  ipxnet::IpxPacket packet;
  packet.source = from.address();
  packet.destination = {0, {2, 0, 0, 0, 0, 6}, 0x6002};
  packet.payload.assign(64, 0);
  const auto frame = ipxnet::WritePacket(packet);
  std::vector<double> times;
  for (auto _ : state) {
    const auto start = Clock::now();
    from.SendBytes(frame);
    while (!to.ReceiveFrame()) ipxnet::WaitReadable({&to.socket()}, 1000);
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  ReportMedian(state, times);
  from.Unbind();
  to.Unbind();
}
BENCHMARK(BM_HubHopLatency)->MinTime(1.0);

// Hub forwarding: bursts of 32 frames from one endpoint to another through the hub.
void BM_HubForwarding(benchmark::State& state) {
  auto& network = Network::Get();
  ipxnet::HubEndpoint from(network.hub_port), to(network.hub_port);
  from.Bind({2, 0, 0, 0, 0, 7}, 0x6001);
  to.Bind({2, 0, 0, 0, 0, 8}, 0x6001);
  ipxnet::IpxPacket packet;
  packet.source = from.address();
  packet.destination = {0, {2, 0, 0, 0, 0, 8}, 0x6001};
  packet.payload.assign(64, 0);
  const auto frame = ipxnet::WritePacket(packet);
  std::int64_t delivered = 0;
  for (auto _ : state) {
    for (int i = 0; i < 32; ++i) from.SendBytes(frame);
    for (int got = 0; got < 32;) {
      if (to.ReceiveFrame()) {
        ++got;
      } else if (ipxnet::WaitReadable({&to.socket()}, 200).empty()) {
        break;  // a frame lost in the kernel: the burst ends short
      }
    }
    delivered += 32;
  }
  state.SetItemsProcessed(delivered);
  from.Unbind();
  to.Unbind();
}
BENCHMARK(BM_HubForwarding)->MinTime(1.0);

// Baseline: bursts of 32 datagrams of bare UDP through the echo process.
void BM_UdpEchoBaseline(benchmark::State& state) {
  auto& network = Network::Get();
  ipxnet::UdpSocket udp;
  std::vector<std::uint8_t> payload(94);  // the size of the IPX frame above
  std::int64_t delivered = 0;
  for (auto _ : state) {
    for (int i = 0; i < 32; ++i) udp.SendTo(network.echo_port, payload);
    for (int got = 0; got < 32;) {
      if (udp.Receive(2048)) {
        ++got;
      } else if (ipxnet::WaitReadable({&udp}, 200).empty()) {
        break;
      }
    }
    delivered += 32;
  }
  state.SetItemsProcessed(delivered);
}
BENCHMARK(BM_UdpEchoBaseline)->MinTime(1.0);

// In-process segment: one thread sends, the socket's thread takes each
// datagram on its FD_READ notice through its message loop. The run ends by
// itself whatever the segment drops: waits for the receiver end when it makes
// no progress for a while, the drops are counted, and the receiver is told to
// stop by WM_QUIT rather than by a count of datagrams.
void BM_InProcessSendReceiveDispatch(benchmark::State& state) {
  platform::ipx::InProcessSegment segment(0xC0DE);
  platform::ipx::UseInProcessSegment(&segment);
  platform::WriteMachineSetting("ipx", "node", "020000000002");
  WSADATA data;
  WSAStartup(MAKEWORD(1, 1), &data);
  std::atomic<std::int64_t> received{0};
  std::atomic<DWORD> receiver_thread{0};
  std::thread receiver([&] {
    WNDCLASSA window_class{0, DefWindowProcA, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, "IpxBench"};
    RegisterClassA(&window_class);
    HWND window = CreateWindowExA(0, "IpxBench", "", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
    SOCKET s = BoundIpxSocket(0x7001);
    const int buffer_bytes = 1 << 20;
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&buffer_bytes), sizeof buffer_bytes);
    WSAAsyncSelect(s, window, WM_USER + 1, FD_READ);
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists before the sender starts
    receiver_thread = GetCurrentThreadId();
    char buffer[128];
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
      // One datagram a notice, as a socket class's OnReceive takes it.
      if (message.message == WM_USER + 1 && recvfrom(s, buffer, sizeof buffer, 0, nullptr, nullptr) >= 0) ++received;
    }
    closesocket(s);
    DestroyWindow(window);
  });
  while (receiver_thread.load() == 0) std::this_thread::yield();
  // Until the receiver has taken `count`, or has taken nothing for two seconds.
  const auto wait_for_receiver = [&](std::int64_t count) {
    std::int64_t seen = received.load();
    auto progress = Clock::now();
    while (seen < count) {
      std::this_thread::yield();
      const std::int64_t now = received.load();
      if (now != seen) {
        seen = now;
        progress = Clock::now();
      } else if (Clock::now() - progress > std::chrono::seconds(2)) {
        return false;
      }
    }
    return true;
  };
  SOCKET s = BoundIpxSocket(0x7002);
  const SOCKADDR_IPX to = Address(2, 0x7001);
  char payload[64] = {};
  std::int64_t sent = 0;
  bool stalled = false;
  for (auto _ : state) {
    // Kept within the receive buffer, as a sender paced by its peer would be.
    if (!stalled && sent - received.load() > 8000) stalled = !wait_for_receiver(sent - 8000);
    sendto(s, payload, sizeof payload, 0, reinterpret_cast<const SOCKADDR*>(&to), sizeof to);
    ++sent;
  }
  wait_for_receiver(sent);
  state.SetItemsProcessed(sent);
  state.counters["dropped"] = static_cast<double>(sent - received.load());
  PostThreadMessageA(receiver_thread.load(), WM_QUIT, 0, 0);
  receiver.join();
  closesocket(s);
  WSACleanup();
  platform::ipx::UseInProcessSegment(nullptr);
}
BENCHMARK(BM_InProcessSendReceiveDispatch)->Iterations(100000);

// Baseline: a locked deque with a condition variable between the same two threads.
void BM_LockedDequeHandOffBaseline(benchmark::State& state) {
  std::mutex lock;
  std::condition_variable arrived;
  std::deque<std::vector<char>> queue;
  std::atomic<int> received{0};
  bool done = false;
  std::thread receiver([&] {
    for (;;) {
      std::unique_lock held(lock);
      arrived.wait(held, [&] { return done || !queue.empty(); });
      while (!queue.empty()) {
        queue.pop_front();
        ++received;
      }
      if (done) return;
    }
  });
  int sent = 0;
  for (auto _ : state) {
    {
      std::lock_guard held(lock);
      queue.emplace_back(64);
    }
    arrived.notify_one();
    ++sent;
  }
  while (received.load() < sent) std::this_thread::yield();
  {
    std::lock_guard held(lock);
    done = true;
  }
  arrived.notify_one();
  receiver.join();
  state.SetItemsProcessed(sent);
}
BENCHMARK(BM_LockedDequeHandOffBaseline)->Iterations(100000);

}  // namespace
