// Mailslot messages between two processes: this process writes a 400-byte
// message to the child's mailslot, the child writes it back to this process's
// mailslot, and the round trip is timed. Beside it the same ping-pong over bare
// datagram sockets of the same kind between the same two processes (local:
// AF_UNIX, remote: UDP on loopback). Each case reports its round trips' median
// as the counter p50_ns; the target is mailslot p50 at most 1.5x the bare p50.
//   platform_bench --benchmark_filter='PingPong'
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/host_table.h"
#include "platform/mailslots/mailslots.h"
#include "platform/network_address.h"
#include "platform/testing/child_process.h"

namespace {

constexpr std::size_t kMessageBytes = 400;
constexpr const char* kRemoteAddress = "127.0.0.4";

// A zero-length message ends an echo child.
bool is_stop(std::size_t length) { return length == 0; }

// Times each round trip of send_and_receive; false from it ends the run with an error.
template <class RoundTrip>
void time_round_trips(benchmark::State& state, RoundTrip&& round_trip) {
  std::vector<std::int64_t> nanoseconds;
  nanoseconds.reserve(1 << 16);
  for (auto _ : state) {
    auto begin = std::chrono::steady_clock::now();
    if (!round_trip()) {
      state.SkipWithError("a message was lost");
      return;
    }
    nanoseconds.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - begin).count());
  }
  if (nanoseconds.empty()) return;
  auto middle = nanoseconds.begin() + static_cast<std::ptrdiff_t>(nanoseconds.size() / 2);
  std::nth_element(nanoseconds.begin(), middle, nanoseconds.end());
  state.counters["p50_ns"] = static_cast<double>(*middle);
}

// ---- Mailslots ----

// Reads its mailslot args[0] and writes each message to args[1] until a zero-length message.
INKHOST_CHILD_MAIN(mailslot_echo) {
  HANDLE own = CreateMailslotA(args.at(0).c_str(), 0, MAILSLOT_WAIT_FOREVER, nullptr);
  if (own == INVALID_HANDLE_VALUE) return 1;
  HANDLE reply = INVALID_HANDLE_VALUE;
  std::vector<char> buffer(2048);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(own, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) return 2;
    if (is_stop(got)) break;
    if (reply == INVALID_HANDLE_VALUE)
      reply = CreateFileA(args.at(1).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD sent = 0;
    if (reply == INVALID_HANDLE_VALUE || !WriteFile(reply, buffer.data(), got, &sent, nullptr)) return 3;
  }
  CloseHandle(reply);
  CloseHandle(own);
  return 0;
}

// own: this process's mailslot; to_child and to_self: the paths each side writes to.
void MailslotPingPong(benchmark::State& state, const std::string& own, const std::string& child_slot,
                      const std::string& to_child, const std::string& to_self) {
  HANDLE slot = CreateMailslotA(own.c_str(), 0, 2000, nullptr);
  if (slot == INVALID_HANDLE_VALUE) return state.SkipWithError("no mailslot");
  platform::testing::ChildProcess echo("mailslot_echo", {child_slot, to_self});
  HANDLE writer = INVALID_HANDLE_VALUE;
  std::vector<char> message(kMessageBytes, 'm'), buffer(2048);
  DWORD done = 0;
  // Until the child's mailslot answers; a remote write to nobody is lost, so it is repeated.
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (writer == INVALID_HANDLE_VALUE)
      writer = CreateFileA(to_child.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (writer == INVALID_HANDLE_VALUE) {
      usleep(10000);
      continue;
    }
    WriteFile(writer, message.data(), kMessageBytes, &done, nullptr);
    SetMailslotInfo(slot, 50);
    if (ReadFile(slot, buffer.data(), static_cast<DWORD>(buffer.size()), &done, nullptr)) break;
  }
  // A late answer to a repeated first message must not stand in for a timed one.
  SetMailslotInfo(slot, 100);
  while (ReadFile(slot, buffer.data(), static_cast<DWORD>(buffer.size()), &done, nullptr)) {
  }
  SetMailslotInfo(slot, 2000);
  if (writer == INVALID_HANDLE_VALUE) return state.SkipWithError("the child's mailslot never came");
  time_round_trips(state, [&] {
    DWORD count = 0;
    return WriteFile(writer, message.data(), kMessageBytes, &count, nullptr) &&
           ReadFile(slot, buffer.data(), static_cast<DWORD>(buffer.size()), &count, nullptr) && count == kMessageBytes;
  });
  WriteFile(writer, message.data(), 0, &done, nullptr);
  echo.Wait();
  CloseHandle(writer);
  CloseHandle(slot);
}

void PingPongMailslotLocal(benchmark::State& state) {
  MailslotPingPong(state, "\\\\.\\mailslot\\bench\\ping", "\\\\.\\mailslot\\bench\\pong", "\\\\.\\mailslot\\bench\\pong",
                   "\\\\.\\mailslot\\bench\\ping");
}
BENCHMARK(PingPongMailslotLocal);

// This machine names itself BENCHHOST at its own address, so both processes write by UDP.
void PingPongMailslotRemote(benchmark::State& state) {
  platform::testing::ScopedMachineRoot other;
  platform::testing::ScopedMachineRoot self;
  platform::SetMachineAddress(kRemoteAddress);
  platform::SetMailslotBasePort(static_cast<std::uint16_t>(20000 + getpid() % 30000));
  platform::AddHost("BENCHHOST", other.path(), kRemoteAddress);
  MailslotPingPong(state, "\\\\.\\mailslot\\bench\\rping", "\\\\.\\mailslot\\bench\\rpong",
                   "\\\\BENCHHOST\\mailslot\\bench\\rpong", "\\\\BENCHHOST\\mailslot\\bench\\rping");
}
BENCHMARK(PingPongMailslotRemote);

// ---- Bare datagram sockets ----

struct Endpoint {
  sockaddr_storage address{};
  socklen_t length = 0;
};

// "unix:NAME" (abstract) or "udp:PORT" on the remote address.
Endpoint endpoint_of(const std::string& text) {
  Endpoint e;
  if (text.rfind("unix:", 0) == 0) {
    auto* un = reinterpret_cast<sockaddr_un*>(&e.address);
    un->sun_family = AF_UNIX;
    std::string name = text.substr(5);
    std::memcpy(un->sun_path + 1, name.data(), name.size());
    e.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  } else {
    auto* in = reinterpret_cast<sockaddr_in*>(&e.address);
    in->sin_family = AF_INET;
    in->sin_port = htons(static_cast<std::uint16_t>(std::stoi(text.substr(4))));
    inet_pton(AF_INET, kRemoteAddress, &in->sin_addr);
    e.length = sizeof(sockaddr_in);
  }
  return e;
}

int bound_socket(const Endpoint& at) {
  int fd = socket(at.address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&at.address), at.length) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Binds args[0] and sends each datagram back to args[1] until a zero-length one.
INKHOST_CHILD_MAIN(datagram_echo) {
  int own = bound_socket(endpoint_of(args.at(0)));
  if (own < 0) return 1;
  Endpoint reply = endpoint_of(args.at(1));
  int out = socket(reply.address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  std::vector<char> buffer(2048);
  for (;;) {
    ssize_t got = recv(own, buffer.data(), buffer.size(), 0);
    if (got < 0) return 2;
    if (is_stop(static_cast<std::size_t>(got))) break;
    sendto(out, buffer.data(), static_cast<std::size_t>(got), 0, reinterpret_cast<const sockaddr*>(&reply.address),
           reply.length);
  }
  close(out);
  close(own);
  return 0;
}

void DatagramPingPong(benchmark::State& state, const std::string& own_text, const std::string& child_text) {
  Endpoint own_at = endpoint_of(own_text), child_at = endpoint_of(child_text);
  int own = bound_socket(own_at);
  if (own < 0) return state.SkipWithError("cannot bind");
  timeval limit{2, 0};
  setsockopt(own, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  platform::testing::ChildProcess echo("datagram_echo", {child_text, own_text});
  int out = socket(child_at.address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  std::vector<char> message(kMessageBytes, 'm'), buffer(2048);
  auto send_to_child = [&](std::size_t size) {
    return sendto(out, message.data(), size, 0, reinterpret_cast<const sockaddr*>(&child_at.address), child_at.length);
  };
  bool answered = false;
  timeval short_limit{0, 50000};
  setsockopt(own, SOL_SOCKET, SO_RCVTIMEO, &short_limit, sizeof short_limit);
  for (int attempt = 0; attempt < 200 && !answered; ++attempt) {
    if (send_to_child(kMessageBytes) < 0) usleep(10000);
    answered = recv(own, buffer.data(), buffer.size(), 0) > 0;
  }
  while (recv(own, buffer.data(), buffer.size(), 0) > 0) {
  }
  setsockopt(own, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  if (!answered) {
    close(out);
    close(own);
    return state.SkipWithError("the child never answered");
  }
  time_round_trips(state, [&] {
    return send_to_child(kMessageBytes) == static_cast<ssize_t>(kMessageBytes) &&
           recv(own, buffer.data(), buffer.size(), 0) == static_cast<ssize_t>(kMessageBytes);
  });
  send_to_child(0);
  echo.Wait();
  close(out);
  close(own);
}

void PingPongBareLocal(benchmark::State& state) {
  std::string tag = std::to_string(getpid());
  DatagramPingPong(state, "unix:inkbench-ping-" + tag, "unix:inkbench-pong-" + tag);
}
BENCHMARK(PingPongBareLocal);

void PingPongBareRemote(benchmark::State& state) {
  int base = 20000 + (getpid() + 5000) % 30000;
  DatagramPingPong(state, "udp:" + std::to_string(base), "udp:" + std::to_string(base + 1));
}
BENCHMARK(PingPongBareRemote);

}  // namespace
