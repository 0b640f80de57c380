// The probes: ipxnet send puts one packet on a segment, ipxnet listen prints
// every packet that reaches a (node, socket), one line each.
#include <cstdio>

#include "byte_text.h"
#include "commands.h"
#include "hub_endpoint.h"

namespace ipxnet {
namespace {

constexpr const char* kSendUsage =
    "send READY (--from NET:NODE:SOCK --to NET:NODE:SOCK [--type T] BYTES | --raw HEX)";
constexpr const char* kListenUsage = "listen READY NODE SOCK [--ready FILE]";

// Reports the failure itself, so callers just return 1 without a second message.
std::optional<std::uint16_t> HubPortOf(const std::string& ready) {
  auto port = ReadReadyPort(ready);
  if (!port) Fail("cannot read a hub's port from the ready file '" + ready + "'");
  return port;
}

// Takes two digits at a time: "0aFF" gives the bytes 0A and FF. Empty text, an odd number of
// digits or one bad pair rejects the whole text.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(const std::string& text) {
  if (text.empty() || text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    auto byte = ParseHex(text.substr(i, 2), 2);
    if (!byte) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(*byte));
  }
  return bytes;
}

}  // namespace

// Works in one of two modes: --raw sends the given bytes untouched, while --from, --to and the
// body build a packet that leaves from a bound address. The smallest valid call has three words,
// READY --raw HEX; the first word is the ready file, so options are read from index 1.
int RunSend(const Words& words) {
  if (words.size() < 3) return Usage(kSendUsage);
  std::optional<IpxAddress> from, to;
  std::optional<std::vector<std::uint8_t>> raw;
  std::optional<std::string> body;
  std::uint8_t type = 0;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--from" || word == "--to" || word == "--type" || word == "--raw") {
      if (i + 1 >= words.size()) return Usage(kSendUsage);
      // The next word is taken as the value whatever it looks like, and the index moves past it so
      // that it is not read again as an option or as the body.
      const std::string& value = words[++i];
      if (word == "--type") {
        std::optional<std::uint64_t> number;
        // Hexadecimal needs exactly two digits after 0x; other spellings go to ParseUnsigned.
        // "0x11" and "17" both give type 17.
        if (value.rfind("0x", 0) == 0 && value.size() == 4) {
          if (auto hex = ParseHex(value.substr(2), 2)) number = *hex;
        } else {
          number = ParseUnsigned(value, 255);
        }
        if (!number || *number > 255) return Fail("invalid packet type '" + value + "': expected 0 to 255 or 0x00 to 0xFF");
        type = static_cast<std::uint8_t>(*number);
      } else if (word == "--raw") {
        raw = ParseHexBytes(value);
        if (!raw) return Fail("invalid raw frame: expected pairs of hexadecimal digits");
      } else {
        auto address = ParseAddress(value);
        if (!address) return Fail("invalid address '" + value + "': expected NNNNNNNN:NNNNNNNNNNNN:SSSS");
        (word == "--from" ? from : to) = address;
      }
    } else if (!body) {
      body = word;
    } else {
      return Usage(kSendUsage);
    }
  }
  // With --raw, no address or body may be given; without it, all three are required.
  if (raw ? (from || to || body) : (!from || !to || !body)) return Usage(kSendUsage);
  auto hub = HubPortOf(words[0]);
  if (!hub) return 1;
  HubEndpoint endpoint(*hub);
  if (raw) {
    // Sent as given: the hub passes it only with --allow-raw.
    if (!endpoint.SendBytes(*raw)) return Fail("cannot send to the hub");
    return 0;
  }
  if (IsBroadcastNode(from->node)) return Fail("the source node cannot be the broadcast node");
  // The source address is bound at the hub before the packet goes out, and released again after
  // the send.
  if (!endpoint.Bind(from->node, from->socket)) return Fail("the hub in '" + words[0] + "' does not answer");
  IpxPacket packet;
  packet.type = type;
  packet.source = *from;
  packet.destination = *to;
  packet.payload = BytesFromText(*body);
  if (packet.payload.size() > kLargestPacket - kIpxHeader) return Fail("the bytes are more than 1470");
  // The result is kept rather than returned at once, so that Unbind also runs after a failed send.
  const bool sent = endpoint.Send(packet);
  endpoint.Unbind();
  return sent ? 0 : Fail("cannot send to the hub");
}

// --ready may stand anywhere among the three positional words, which are collected separately and
// counted once the loop ends.
int RunListen(const Words& words) {
  std::string ready_path;
  Words positional;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "--ready") {
      if (i + 1 >= words.size()) return Usage(kListenUsage);
      ready_path = words[++i];
    } else {
      positional.push_back(words[i]);
    }
  }
  if (positional.size() != 3) return Usage(kListenUsage);
  auto node = ParseNodeText(positional[1]);
  if (!node || IsBroadcastNode(*node)) return Fail("invalid node '" + positional[1] + "': expected 12 hexadecimal digits");
  auto socket = ParseHex(positional[2], 4);
  if (!socket) return Fail("invalid socket '" + positional[2] + "': expected 4 hexadecimal digits");
  auto hub = HubPortOf(positional[0]);
  if (!hub) return 1;
  HubEndpoint endpoint(*hub);
  WatchStopSignals();
  if (!endpoint.Bind(*node, static_cast<std::uint16_t>(*socket))) {
    return Fail("the hub in '" + positional[0] + "' does not answer");
  }
  // Written only after Bind has succeeded, so a script that waits for this file can send without
  // its first packet arriving too early.
  if (!ready_path.empty() && !WriteReadyFile(ready_path, "listening\n")) {
    return Fail("cannot write the ready file '" + ready_path + "'");
  }
  while (!StopRequested()) {
    // The wait has a time limit so that a stop request is noticed even when no packet comes.
    if (WaitReadable({&endpoint.socket()}, 200).empty()) continue;
    // Takes all waiting frames before waiting again. Frames that ReadPacket cannot read are
    // skipped without output.
    while (auto frame = endpoint.ReceiveFrame()) {
      auto packet = ReadPacket(*frame);
      if (!packet) continue;
      // The type is printed in hexadecimal and the transport control in decimal: a packet of type
      // 17 shows as type=11.
      std::printf("%s %s type=%02X tc=%u %s\n", AddressText(packet->source).c_str(),
                  AddressText(packet->destination).c_str(), packet->type, packet->transport_control,
                  HexBytes(packet->payload).c_str());
      // Flushed per line, since output to a pipe or file would otherwise stay in the buffer while
      // the loop runs.
      std::fflush(stdout);
    }
  }
  endpoint.Unbind();
  return 0;
}

}  // namespace ipxnet
