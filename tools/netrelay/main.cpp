// netrelay: a lossy UDP relay between two machine addresses for the mailslot
// datagrams of given names. Host-table entries point at the relay's address
// (machine add-host NAME ROOT --address RELAY); a datagram from one machine's
// address goes on to the other's, on the port of its mailslot name, unless
// the dice drop, repeat, hold back or delay it. Each datagram is logged on
// standard output. It runs until killed, or for --seconds.
//
//   netrelay --address RELAY --between A B --mailslot NAME [--mailslot NAME ...]
//            [--loss PCT] [--duplicate PCT] [--reorder PCT] [--delay MS] [--seed N] [--seconds N]
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/toolsupport/arguments.h"
#include "common/toolsupport/messages.h"
#include "platform/hostudp/relay_socket.h"
#include "platform/mailslots/mailslots.h"
#include "platform/network_address.h"

namespace {

// Relays datagrams between two addresses in one thread, spoiling the traffic on purpose. Parse
// fills Options, then main opens one socket per mailslot name on the relay's address and loops: it
// sends what is due, waits for readable sockets, and draws the fate of what arrives. Nothing is
// forwarded straight from the receiving code: copies go into a map ordered by due time, even with
// no delay, and leave in a later round of the loop. That one map serves delay, duplication and
// reordering alike.
constexpr char kTool[] = "netrelay";
constexpr char kUsage[] =
    "netrelay --address RELAY --between A B --mailslot NAME [--mailslot NAME ...] [--loss PCT] [--duplicate PCT] "
    "[--reorder PCT] [--delay MS] [--seed N] [--seconds N]";

// The defaults relay without loss or delay. A seconds value of 0 means no end time, and the fixed
// seed makes runs without --seed draw the same sequence of numbers.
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

// Returns 0 once the options are complete and consistent; main returns any other value as the exit
// status. A repeated --mailslot adds a name, while other options given again replace the earlier
// value.
int Parse(int argc, char** argv, Options& options) {
  // One row makes a numeric option known, bounds it and says which member receives it, so a new
  // one needs a row here, a member in Options and a mention in kUsage.
  const struct {
    const char* name;
    const char* what;
    unsigned high;
    unsigned Options::*value;
  } numbers[] = {
      {"--loss", "percentage", 100, &Options::loss},          {"--duplicate", "percentage", 100, &Options::duplicate},
      {"--reorder", "percentage", 100, &Options::reorder},    {"--delay", "milliseconds", 60000, &Options::delay_ms},
      {"--seed", "seed", 0xFFFFFFFFu, &Options::seed},         {"--seconds", "seconds", 86400, &Options::seconds},
  };
  const auto refuse = [](const std::string& message) { return toolsupport::UsageError(kTool, message, kUsage); };
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    const int values = word == "--between" ? 2 : 1;
    if (word != "--address" && word != "--between" && word != "--mailslot" &&
        std::none_of(std::begin(numbers), std::end(numbers), [&](const auto& n) { return word == n.name; }))
      return refuse("unknown option '" + word + "'");
    // Must come before the reads of argv below. For `--between A` as the only words, argc is 3, i
    // is 1 and values is 2, so 1 + 2 >= 3 refuses it.
    if (i + values >= argc) return refuse(word + (values == 2 ? " needs two addresses" : " needs a value"));
    if (word == "--address" || word == "--between") {
      for (int v = 1; v <= values; ++v)
        if (!platform::IsDottedAddress(argv[i + v]))
          return refuse(word + " takes dotted addresses (127.0.0.2), not '" + argv[i + v] + "'");
      if (word == "--address") {
        options.address = argv[++i];
      } else {
        options.a = argv[++i];
        options.b = argv[++i];
      }
      continue;
    }
    if (word == "--mailslot") {
      options.mailslots.push_back(argv[++i]);
      continue;
    }
    // The check at the top of the loop let only names from this table get this far, so exactly one
    // row matches. The word is a copy, so moving i on does not disturb the comparison with the
    // remaining rows.
    for (const auto& n : numbers) {
      if (word != n.name) continue;
      std::string error;
      const std::string what = word + " " + n.what;
      const auto value = toolsupport::ParseNumber(argv[++i], what.c_str(), {0, n.high, false}, error);
      if (!value) return refuse(error);
      options.*n.value = static_cast<unsigned>(*value);
    }
  }
  // The second address needs no test of its own, because --between sets both together.
  if (options.address.empty() || options.a.empty() || options.mailslots.empty())
    return refuse("--address, --between and at least one --mailslot are needed");
  // main tells the direction by the sender's address alone, so with equal machine addresses a
  // datagram would go back to where it came from.
  if (options.a == options.b || options.address == options.a || options.address == options.b)
    return toolsupport::Fail(kTool, "the relay and the two machines need three different addresses");
  return 0;
}

// How long a datagram held back for reordering waits, so that later ones overtake it.
constexpr unsigned kHoldMs = 100;

// One copy waiting to be sent. It owns its bytes, so it outlives the received datagram, and its
// port is the mailslot's port, the same on both sides.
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
    // A percentage of 0 draws no number, so an unused option does not shift the sequence for the
    // others. The remainder runs from 0 to 99: 25 accepts 0 to 24, and 100 accepts all.
    auto roll = [&](unsigned percent) { return percent > 0 && dice() % 100 < percent; };
    // A multimap, because two copies of a datagram share one due time. Entries with equal times
    // keep the order in which they were inserted.
    std::multimap<std::uint64_t, Pending> pending;  // by the time each is due
    unsigned long number = 0;
    const std::uint64_t end = options.seconds ? netrelay::NowMilliseconds() + options.seconds * 1000ull : 0;
    std::printf("relaying %s <-> %s through %s\n", options.a.c_str(), options.b.c_str(), options.address.c_str());
    std::fflush(stdout);
    for (;;) {
      const std::uint64_t now = netrelay::NowMilliseconds();
      if (end && now >= end) break;
      while (!pending.empty() && pending.begin()->first <= now) {
        // This is a reference into the map, so the entry may be erased only after it is sent.
        const Pending& out = pending.begin()->second;
        sockets.front().SendTo(out.to, out.port, out.bytes);
        pending.erase(pending.begin());
      }
      // The loop above left only entries due after now, so the difference is positive. With
      // nothing pending, the wait of 50 keeps the loop coming back to check the end time.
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
            // Duplication is rolled only for datagrams that were not lost: with --loss 20 and
            // --duplicate 50, about 40 in 100 are sent twice.
            if (roll(options.loss)) {
              verdict = "lost", copies = 0;
            } else if (roll(options.duplicate)) {
              verdict = "duplicated", copies = 2;
            }
          }
          // Rolled once per datagram, so both copies of a duplicate are held together. A lost one
          // draws no number here.
          const bool hold = copies > 0 && roll(options.reorder);
          if (hold) verdict = copies == 2 ? "duplicated,held" : "held";
          std::printf("%lu %s -> %s port=%u bytes=%zu %s\n", ++number, datagram->from.c_str(),
                      to.empty() ? "-" : to.c_str(), port, datagram->bytes.size(), verdict);
          // The relay is usually ended by a kill, which would discard lines still buffered for a
          // file or pipe.
          std::fflush(stdout);
          // With --delay 200, a held datagram is due after 300 ms. One that arrives 50 ms later
          // and is not held is due at 250 ms on the same clock, and so overtakes it.
          const std::uint64_t due = netrelay::NowMilliseconds() + options.delay_ms + (hold ? kHoldMs : 0);
          for (int copy = 0; copy < copies; ++copy) pending.emplace(due, Pending{to, port, datagram->bytes});
        }
      }
    }
    return 0;
  });
}
