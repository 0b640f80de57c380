// ipxnet hub: one segment on 127.0.0.1. It prints its counts at exit.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <system_error>

#include "commands.h"
#include "hub_core.h"
#include "hub_endpoint.h"
#include "pcap_writer.h"
#include "udp_socket.h"

namespace ipxnet {
namespace {

// Reads the options strictly, then runs a loop that passes datagrams from a single UDP socket to
// HubCore and sends what it returns. HubCore decides where frames go; the loop owns the socket,
// the capture file and the timing. Sends with a delay wait in a queue by due time, and that queue
// also sets how long the loop sleeps. The ready file is written once the socket has its port, so
// that other processes can find it. After the stop request the counts are printed.
constexpr const char* kHubUsage =
    "hub --network NNNNNNNN [--pcap FILE] [--loss P] [--duplicate P] [--delay MIN-MAX] [--seed N] [--allow-raw] "
    "[--ready FILE]";

// Wall-clock time since the system clock's epoch, used for capture records; due times are taken
// from NowMilliseconds instead.
std::uint64_t WallMicroseconds() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

}  // namespace

int RunHub(const Words& words) {
  HubOptions options;
  bool have_network = false;
  std::string pcap_path, ready_path;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // Advances i past the value, so the loop's own step lands on the next option; null when the
    // option is the last word.
    auto value = [&]() -> const std::string* { return i + 1 < words.size() ? &words[++i] : nullptr; };
    // Handled before value() is called, since this option takes no value and would otherwise
    // swallow the next word.
    if (word == "--allow-raw") {
      options.allow_raw = true;
      continue;
    }
    const std::string* v = value();
    if (!v) return Usage(kHubUsage);
    if (word == "--network") {
      auto network = ParseHex(*v, 8);
      if (!network || *network == 0 || *network == 0xFFFFFFFF) {
        return Fail("invalid network '" + *v + "': expected 8 hexadecimal digits, not 00000000 or FFFFFFFF");
      }
      options.network = *network;
      have_network = true;
    } else if (word == "--pcap") {
      pcap_path = *v;
    } else if (word == "--ready") {
      ready_path = *v;
    } else if (word == "--loss" || word == "--duplicate") {
      auto p = ParseProbability(*v);
      if (!p) return Fail("invalid probability '" + *v + "' for " + word + ": expected a number from 0 to 1");
      (word == "--loss" ? options.loss : options.duplicate) = *p;
    } else if (word == "--delay") {
      const auto dash = v->find('-');
      // The first dash splits the text: 10-50 gives 10 and 50. A missing side is empty text, which
      // ParseUnsigned refuses, and 10-20-30 fails on the dash left in 20-30.
      auto low = dash == std::string::npos ? std::nullopt : ParseUnsigned(v->substr(0, dash), 60000);
      auto high = dash == std::string::npos ? std::nullopt : ParseUnsigned(v->substr(dash + 1), 60000);
      if (!low || !high || *low > *high) {
        return Fail("invalid delay '" + *v + "': expected MIN-MAX in milliseconds, MIN at most MAX, at most 60000");
      }
      options.delay_min_ms = static_cast<std::uint32_t>(*low);
      options.delay_max_ms = static_cast<std::uint32_t>(*high);
    } else if (word == "--seed") {
      auto seed = ParseUnsigned(*v, UINT64_MAX / 10);
      if (!seed) return Fail("invalid seed '" + *v + "': expected a whole number");
      options.seed = *seed;
    } else {
      return Usage(kHubUsage);
    }
  }
  if (!have_network) return Usage(kHubUsage);

  PcapWriter pcap;
  if (!pcap_path.empty() && !pcap.Open(pcap_path)) {
    // Saved at once, since building the message may change errno.
    const int why = errno;
    return Fail("cannot create the capture file '" + pcap_path + "': " +
                (why == EISDIR ? std::string("it is a folder, not a file") : std::generic_category().message(why)));
  }
  UdpSocket socket;
  if (!socket.valid()) return Fail("cannot open a UDP socket on 127.0.0.1");
  // The handlers are in place before the ready file appears, so a stop sent as soon as the file is
  // seen still leads to the closing counts.
  WatchStopSignals();
  char ready_text[64];
  std::snprintf(ready_text, sizeof ready_text, "port %u\nnetwork %08X\n", socket.port(), options.network);
  if (!ready_path.empty() && !WriteReadyFile(ready_path, ready_text)) {
    return Fail("cannot write the ready file '" + ready_path + "'");
  }

  HubCore core(options);
  // Delayed frames wait here by due time; equal times keep their order.
  std::multimap<std::uint64_t, HubSend> delayed;
  constexpr std::size_t kMaxDelayed = 65536;  // frames held for their delay; more are dropped
  std::uint64_t overflowed = 0;
  std::vector<std::uint8_t> captured;
  while (!StopRequested()) {
    int timeout = 200;  // the stop flag is looked at this often
    if (!delayed.empty()) {
      const std::uint64_t now = NowMilliseconds();
      const std::uint64_t due = delayed.begin()->first;
      // Zero when a frame is already due, so the wait only polls and the frame leaves in this
      // round.
      timeout = due <= now ? 0 : static_cast<int>(std::min<std::uint64_t>(due - now, 200));
    }
    if (!WaitReadable({&socket}, timeout).empty()) {
      // Everything waiting is read before the next wait.
      for (int burst = 0; burst < 256; ++burst) {
        auto received = socket.Receive(kLargestPacket);
        if (!received) break;
        if (received->from_port == 0) {
          core.CountOversized();
          continue;
        }
        captured.clear();
        auto sends = core.Handle(received->from_port, received->bytes, &captured);
        // Handle fills captured only for an accepted frame, so control messages and refused frames
        // are not recorded, while a frame later lost to the faults is.
        if (!captured.empty()) pcap.Write(captured, WallMicroseconds());
        for (auto& send : sends) {
          if (send.delay_ms == 0) {
            socket.SendTo(send.port, send.bytes);
          } else if (delayed.size() < kMaxDelayed) {
            delayed.emplace(NowMilliseconds() + send.delay_ms, std::move(send));
          } else {
            ++overflowed;
          }
        }
      }
    }
    const std::uint64_t now = NowMilliseconds();
    while (!delayed.empty() && delayed.begin()->first <= now) {
      socket.SendTo(delayed.begin()->second.port, delayed.begin()->second.bytes);
      delayed.erase(delayed.begin());
    }
  }
  std::printf("ipxnet hub %08X: %s; %llu dropped for a full delay queue\n", options.network,
              core.counts().Text().c_str(), static_cast<unsigned long long>(overflowed));
  std::fflush(stdout);
  return 0;
}

}  // namespace ipxnet
