// Mailslot messages between two processes: this process writes a 400-byte
// message to a child's mailslot, the child writes it back to this process's
// mailslot, and the round trip is timed. Its baseline is the same ping-pong
// over bare datagram sockets of the same kind (local: AF_UNIX, remote: UDP on
// loopback) with a second child. The two alternate, round trip by round trip,
// so that both meet the same load of the machine; each case reports the
// medians (p50_mailslot_ns, p50_bare_ns) and their ratio (target: at most 1.5).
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
#include <memory>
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

// This process's mailslot and a child that echoes into it.
class MailslotPeer {
 public:
  // own: this process's mailslot; child_slot: the child's; to_child and to_self: the paths each side writes to.
  MailslotPeer(const std::string& own, const std::string& child_slot, const std::string& to_child,
               const std::string& to_self)
      : slot_(CreateMailslotA(own.c_str(), 0, 2000, nullptr)),
        echo_(std::make_unique<platform::testing::ChildProcess>("mailslot_echo",
                                                                std::vector<std::string>{child_slot, to_self})) {
    if (slot_ == INVALID_HANDLE_VALUE) return;
    DWORD done = 0;
    // Until the child's mailslot answers; a remote write to nobody is lost, so it is repeated.
    for (int attempt = 0; attempt < 200 && !ready_; ++attempt) {
      if (writer_ == INVALID_HANDLE_VALUE)
        writer_ = CreateFileA(to_child.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      if (writer_ == INVALID_HANDLE_VALUE) {
        usleep(10000);
        continue;
      }
      WriteFile(writer_, message_.data(), kMessageBytes, &done, nullptr);
      SetMailslotInfo(slot_, 50);
      ready_ = ReadFile(slot_, buffer_.data(), static_cast<DWORD>(buffer_.size()), &done, nullptr);
    }
    // A late answer to a repeated first message must not stand in for a timed one.
    SetMailslotInfo(slot_, 100);
    while (ReadFile(slot_, buffer_.data(), static_cast<DWORD>(buffer_.size()), &done, nullptr)) {
    }
    SetMailslotInfo(slot_, 2000);
  }
  ~MailslotPeer() {
    DWORD done = 0;
    if (writer_ != INVALID_HANDLE_VALUE) WriteFile(writer_, message_.data(), 0, &done, nullptr);
    if (ready_) echo_->Wait();
    echo_.reset();
    if (writer_ != INVALID_HANDLE_VALUE) CloseHandle(writer_);
    if (slot_ != INVALID_HANDLE_VALUE) CloseHandle(slot_);
  }
  bool ready() const { return ready_; }
  bool RoundTrip() {
    DWORD count = 0;
    return WriteFile(writer_, message_.data(), kMessageBytes, &count, nullptr) &&
           ReadFile(slot_, buffer_.data(), static_cast<DWORD>(buffer_.size()), &count, nullptr) &&
           count == kMessageBytes;
  }

 private:
  HANDLE slot_;
  HANDLE writer_ = INVALID_HANDLE_VALUE;
  std::unique_ptr<platform::testing::ChildProcess> echo_;
  std::vector<char> message_ = std::vector<char>(kMessageBytes, 'm');
  std::vector<char> buffer_ = std::vector<char>(2048);
  bool ready_ = false;
};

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

// This process's socket and a child that echoes into it.
class DatagramPeer {
 public:
  DatagramPeer(const std::string& own_text, const std::string& child_text)
      : child_at_(endpoint_of(child_text)), own_(bound_socket(endpoint_of(own_text))) {
    if (own_ < 0) return;
    echo_ = std::make_unique<platform::testing::ChildProcess>("datagram_echo",
                                                              std::vector<std::string>{child_text, own_text});
    out_ = socket(child_at_.address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    timeval short_limit{0, 50000};
    setsockopt(own_, SOL_SOCKET, SO_RCVTIMEO, &short_limit, sizeof short_limit);
    for (int attempt = 0; attempt < 200 && !ready_; ++attempt) {
      if (Send(kMessageBytes) < 0) usleep(10000);
      ready_ = recv(own_, buffer_.data(), buffer_.size(), 0) > 0;
    }
    while (recv(own_, buffer_.data(), buffer_.size(), 0) > 0) {
    }
    timeval limit{2, 0};
    setsockopt(own_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~DatagramPeer() {
    if (out_ >= 0) Send(0);
    if (ready_) echo_->Wait();
    echo_.reset();
    if (out_ >= 0) close(out_);
    if (own_ >= 0) close(own_);
  }
  bool ready() const { return ready_; }
  bool RoundTrip() {
    return Send(kMessageBytes) == static_cast<ssize_t>(kMessageBytes) &&
           recv(own_, buffer_.data(), buffer_.size(), 0) == static_cast<ssize_t>(kMessageBytes);
  }

 private:
  ssize_t Send(std::size_t size) {
    return sendto(out_, message_.data(), size, 0, reinterpret_cast<const sockaddr*>(&child_at_.address),
                  child_at_.length);
  }
  Endpoint child_at_;
  int own_;
  int out_ = -1;
  std::unique_ptr<platform::testing::ChildProcess> echo_;
  std::vector<char> message_ = std::vector<char>(kMessageBytes, 'm');
  std::vector<char> buffer_ = std::vector<char>(2048);
  bool ready_ = false;
};

// ---- The two side by side ----

std::int64_t median(std::vector<std::int64_t>& values) {
  auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// Each iteration is one mailslot round trip and one bare round trip.
void PingPong(benchmark::State& state, MailslotPeer& mailslot, DatagramPeer& bare) {
  if (!mailslot.ready() || !bare.ready()) return state.SkipWithError("a child never answered");
  std::vector<std::int64_t> mailslot_ns, bare_ns;
  mailslot_ns.reserve(1 << 16);
  bare_ns.reserve(1 << 16);
  auto timed = [](auto&& round_trip, std::vector<std::int64_t>& into) {
    auto begin = std::chrono::steady_clock::now();
    bool ok = round_trip();
    into.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - begin).count());
    return ok;
  };
  for (auto _ : state) {
    if (!timed([&] { return mailslot.RoundTrip(); }, mailslot_ns) || !timed([&] { return bare.RoundTrip(); }, bare_ns)) {
      state.SkipWithError("a message was lost");
      return;
    }
  }
  if (mailslot_ns.empty()) return;
  double mailslot_p50 = static_cast<double>(median(mailslot_ns));
  double bare_p50 = static_cast<double>(median(bare_ns));
  state.counters["p50_mailslot_ns"] = mailslot_p50;
  state.counters["p50_bare_ns"] = bare_p50;
  state.counters["p50_ratio"] = mailslot_p50 / bare_p50;
}

void PingPongLocal(benchmark::State& state) {
  std::string tag = std::to_string(getpid());
  MailslotPeer mailslot("\\\\.\\mailslot\\bench\\ping", "\\\\.\\mailslot\\bench\\pong", "\\\\.\\mailslot\\bench\\pong",
                        "\\\\.\\mailslot\\bench\\ping");
  DatagramPeer bare("unix:inkbench-ping-" + tag, "unix:inkbench-pong-" + tag);
  PingPong(state, mailslot, bare);
}
BENCHMARK(PingPongLocal);

// This machine names itself BENCHHOST at its own address, so both processes write by UDP.
void PingPongRemote(benchmark::State& state) {
  platform::testing::ScopedMachineRoot other;
  platform::testing::ScopedMachineRoot self;
  platform::SetMachineAddress(kRemoteAddress);
  platform::SetMailslotBasePort(static_cast<std::uint16_t>(20000 + getpid() % 30000));
  platform::AddHost("BENCHHOST", other.path(), kRemoteAddress);
  MailslotPeer mailslot("\\\\.\\mailslot\\bench\\rping", "\\\\.\\mailslot\\bench\\rpong",
                        "\\\\BENCHHOST\\mailslot\\bench\\rpong", "\\\\BENCHHOST\\mailslot\\bench\\rping");
  int base = 20000 + (getpid() + 5000) % 30000;
  DatagramPeer bare("udp:" + std::to_string(base), "udp:" + std::to_string(base + 1));
  PingPong(state, mailslot, bare);
}
BENCHMARK(PingPongRemote);

}  // namespace
