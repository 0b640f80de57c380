// netrelay: a lossy UDP relay between two machine addresses for the mailslot
// datagrams of given names. Host-table entries point at the relay's address
// (machine add-host NAME ROOT --address RELAY); a datagram from one machine's
// address goes on to the other's, on the port of its mailslot name, unless
// the dice drop, repeat, hold back or delay it. Each datagram is logged on
// standard output. It runs until killed, or for --seconds.
//
//   netrelay --address RELAY --between A B --mailslot NAME [--mailslot NAME ...]
//            [--loss PCT] [--duplicate PCT] [--reorder PCT] [--delay MS] [--seed N] [--seconds N]
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/toolsupport/messages.h"
#include "platform/hostudp/relay_socket.h"
#include "platform/mailslots/mailslots.h"
#include "platform/network_address.h"

namespace {

constexpr char kTool[] = "netrelay";
constexpr char kUsage[] =
    "netrelay --address RELAY --between A B --mailslot NAME [--mailslot NAME ...] [--loss PCT] [--duplicate PCT] "
    "[--reorder PCT] [--delay MS] [--seed N] [--seconds N]";

struct Options {
  std::string address;
  std::string a;
  std::string b;
  std::vector<std::string> mailslots;
  unsigned loss = 0;
  unsigned duplicate = 0;
  unsigned reorder = 0;
  unsigned delay_ms = 0;
  unsigned seed = 1;
  unsigned seconds = 0;
};

bool Percent(const char* text, unsigned high, unsigned& out) {
  char* end = nullptr;
  unsigned long value = std::strtoul(text, &end, 10);
  if (*text == 0 || *end != 0 || value > high) return false;
  out = static_cast<unsigned>(value);
  return true;
}

int Parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    const bool has_value = i + 1 < argc;
    if (word == "--address" && has_value && platform::IsDottedAddress(argv[i + 1])) {
      options.address = argv[++i];
    } else if (word == "--between" && i + 2 < argc && platform::IsDottedAddress(argv[i + 1]) &&
               platform::IsDottedAddress(argv[i + 2])) {
      options.a = argv[++i];
      options.b = argv[++i];
    } else if (word == "--mailslot" && has_value) {
      options.mailslots.push_back(argv[++i]);
    } else if (word == "--loss" && has_value && Percent(argv[i + 1], 100, options.loss)) {
      ++i;
    } else if (word == "--duplicate" && has_value && Percent(argv[i + 1], 100, options.duplicate)) {
      ++i;
    } else if (word == "--reorder" && has_value && Percent(argv[i + 1], 100, options.reorder)) {
      ++i;
    } else if (word == "--delay" && has_value && Percent(argv[i + 1], 60000, options.delay_ms)) {
      ++i;
    } else if (word == "--seed" && has_value && Percent(argv[i + 1], 0xFFFFFFFFu, options.seed)) {
      ++i;
    } else if (word == "--seconds" && has_value && Percent(argv[i + 1], 86400, options.seconds)) {
      ++i;
    } else {
      return toolsupport::Usage(kUsage);
    }
  }
  if (options.address.empty() || options.a.empty() || options.mailslots.empty()) return toolsupport::Usage(kUsage);
  if (options.a == options.b || options.address == options.a || options.address == options.b)
    return toolsupport::Fail(kTool, "the relay and the two machines need three different addresses");
  return 0;
}

// How long a datagram held back for reordering waits, so that later ones overtake it.
constexpr unsigned kHoldMs = 100;

struct Pending {
  std::string to;
  std::uint16_t port;
  std::vector<std::uint8_t> bytes;
};

}  // namespace

int main(int argc, char** argv) {
  return toolsupport::RunTool(kTool, [&] {
    if (toolsupport::AsksForHelp(argc, argv)) return toolsupport::Help(kUsage);
    Options options;
    if (int status = Parse(argc, argv, options)) return status;
    std::vector<netrelay::RelaySocket> sockets;
    for (const auto& name : options.mailslots) {
      sockets.emplace_back(options.address, platform::MailslotDatagramPort(name));
      if (!sockets.back().valid())
        return toolsupport::Fail(kTool, "cannot listen on " + options.address + ":" +
                                            std::to_string(sockets.back().port()) + " for " + name + ": " +
                                            netrelay::ErrnoText(sockets.back().error()));
    }
    std::mt19937 dice(options.seed);
    auto roll = [&](unsigned percent) { return percent > 0 && dice() % 100 < percent; };
    std::multimap<std::uint64_t, Pending> pending;  // by the time each is due
    unsigned long number = 0;
    const std::uint64_t end = options.seconds ? netrelay::NowMilliseconds() + options.seconds * 1000ull : 0;
    std::printf("relaying %s <-> %s through %s\n", options.a.c_str(), options.b.c_str(), options.address.c_str());
    std::fflush(stdout);
    for (;;) {
      const std::uint64_t now = netrelay::NowMilliseconds();
      if (end && now >= end) break;
      while (!pending.empty() && pending.begin()->first <= now) {
        const Pending& out = pending.begin()->second;
        sockets.front().SendTo(out.to, out.port, out.bytes);
        pending.erase(pending.begin());
      }
      int wait = pending.empty() ? 50 : static_cast<int>(pending.begin()->first - now);
      for (std::size_t index : netrelay::WaitReadable(sockets, wait < 0 ? 0 : wait)) {
        while (auto datagram = sockets[index].Receive()) {
          const std::uint16_t port = sockets[index].port();
          const char* verdict = "sent";
          std::string to;
          if (datagram->from == options.a) to = options.b;
          else if (datagram->from == options.b) to = options.a;
          else verdict = "stranger";
          int copies = 1;
          if (!to.empty()) {
            if (roll(options.loss)) {
              verdict = "lost", copies = 0;
            } else if (roll(options.duplicate)) {
              verdict = "duplicated", copies = 2;
            }
          }
          const bool hold = copies > 0 && roll(options.reorder);
          if (hold) verdict = copies == 2 ? "duplicated,held" : "held";
          std::printf("%lu %s -> %s port=%u bytes=%zu %s\n", ++number, datagram->from.c_str(),
                      to.empty() ? "-" : to.c_str(), port, datagram->bytes.size(), verdict);
          std::fflush(stdout);
          const std::uint64_t due = netrelay::NowMilliseconds() + options.delay_ms + (hold ? kHoldMs : 0);
          for (int copy = 0; copy < copies; ++copy) pending.emplace(due, Pending{to, port, datagram->bytes});
        }
      }
    }
    return 0;
  });
}
