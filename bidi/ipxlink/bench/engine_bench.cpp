// The engine's paths beside their baselines, in one run:
//   a request and its reply through the engine to an echo station on the
//   in-process segment vs a bare sendto/recvfrom ping-pong on the same segment;
//   matching one SNMP reply against 50 active SNMP broadcasts vs one decode.
#include <benchmark/benchmark.h>

#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "ber/snmp_message.h"
#include "ipx/ipx_socket.h"
#include "platform/machine_settings.h"
#include "platform/testing/child_process.h"
#include "platform/ui/messages.h"
#include "platform/winsock/in_process_segment.h"

namespace {

using ipxlink::BinaryData;
using platform::ipx::Node;

constexpr Node kEchoNode = {2, 0, 0, 0, 0x10, 1};
constexpr std::uint16_t kEchoSocket = 0x2102;

// A machine root, a segment and a device station that answers in Flush.
struct Segment {
  Segment() {
    platform::ipx::UseInProcessSegment(&segment);
    platform::WriteMachineSetting("ipx", "node", "020000000001");
    WSADATA data;
    WSAStartup(MAKEWORD(1, 1), &data);
    DWORD error = 0;
    // The callback only copies the frame into pending. Flush sends the answers later, so the
    // station never replies from inside a delivery.
    echo = segment.Attach(kEchoNode, kEchoSocket, [this](std::span<const std::uint8_t> frame) {
      pending.emplace_back(frame.begin(), frame.end());
    }, error);
  }
  // The station detaches while Winsock and the segment are still up, and the global segment
  // pointer is cleared before the member it points to is destroyed.
  ~Segment() {
    echo.reset();
    WSACleanup();
    platform::ipx::UseInProcessSegment(nullptr);
  }
  // Answers every queued frame in order. A frame that does not decode is popped without an answer,
  // so the loop still moves on. The front frame stays in the deque until its answer is sent, and a
  // push_back during Send leaves it in place.
  void Flush() {
    while (!pending.empty()) {
      auto frame = platform::ipx::DecodeFrame(pending.front());
      if (frame) {
        // The device's answer to "HBM..." is "hbm..." with the same rest.
        std::vector<std::uint8_t> answer(frame->payload.begin(), frame->payload.end());
        // Setting bit 0x20 lowers an ASCII capital: 'H' 0x48 becomes 'h' 0x68. Only the first
        // three bytes change, so "HBM?" comes back as "hbm?".
        for (std::size_t i = 0; i < answer.size() && i < 3; ++i) answer[i] = static_cast<std::uint8_t>(answer[i] | 0x20);
        echo->Send(platform::ipx::EncodeFrame(0, frame->source, frame->destination, answer));
      }
      pending.pop_front();
    }
  }
  platform::testing::ScopedMachineRoot root;
  platform::ipx::InProcessSegment segment{0xC0DE};
  // Declared after segment, so it is also destroyed before it.
  std::unique_ptr<platform::ipx::SegmentPort> echo;
  std::deque<std::vector<std::uint8_t>> pending;
};

SOCKADDR_IPX EchoAddress() {
  SOCKADDR_IPX address{};
  address.sa_family = AF_IPX;
  std::memcpy(address.sa_nodenum, kEchoNode.data(), 6);
  // The socket number goes in high byte first, 0x21 then 0x02, whatever the host's byte order.
  const std::uint8_t socket[2] = {kEchoSocket >> 8, kEchoSocket & 0xFF};
  std::memcpy(&address.sa_socket, socket, 2);
  return address;
}

// Dispatches what is already queued on this thread and returns at once when nothing is left; it
// never waits for a message.
void Pump() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

void BM_BareSendReceivePingPong(benchmark::State& state) {
  Segment net;
  SOCKET s = socket(AF_IPX, SOCK_DGRAM, NSPROTO_IPX);
  SOCKADDR_IPX local{};
  local.sa_family = AF_IPX;
  // The zero socket number lets Winsock choose a free one, and the echo station answers to
  // whatever source the frame carries.
  bind(s, reinterpret_cast<SOCKADDR*>(&local), sizeof local);
  const SOCKADDR_IPX to = EchoAddress();
  const char request[] = "HBM?";
  char reply[64];
  for (auto _ : state) {
    sendto(s, request, 4, 0, reinterpret_cast<const SOCKADDR*>(&to), sizeof to);
    // The answer exists only once Flush has run. The socket is blocking and this is the only
    // thread, so recvfrom before Flush would wait forever.
    net.Flush();
    SOCKADDR_IPX from{};
    int from_length = sizeof from;
    benchmark::DoNotOptimize(recvfrom(s, reply, sizeof reply, 0, reinterpret_cast<SOCKADDR*>(&from), &from_length));
  }
  closesocket(s);
}
BENCHMARK(BM_BareSendReceivePingPong);

void BM_EngineRequestAndReply(benchmark::State& state) {
  Segment net;
  ipxlink::IPXSocket engine;
  engine.Create(nullptr, 100, 8192, 24576);
  const std::uint32_t channel = engine.OpenChannel(nullptr);
  const BinaryData to = ipxlink::ToIpxAddress(EchoAddress());
  const BinaryData request("\"HBM?\"");
  std::uint32_t id = 0, status = 0;
  BinaryData address, data;
  for (auto _ : state) {
    engine.QueueRequest(channel, 1, ipxlink::kRequestExpectsReply, to, request, 1, 1000);
    // Everything runs on this thread: the first Pump lets the engine handle its messages, Flush
    // answers the frames that reached the station, and the second Pump lets the engine take in the
    // answer. WaitReply gets a zero wait, so it polls and the loop keeps pumping.
    do {
      Pump();
      net.Flush();
      Pump();
    } while (!engine.WaitReply(channel, &id, &status, &address, &data, 0));
    if (status != ipxlink::kStatusAnswered) state.SkipWithError("not answered");
  }
  engine.Close();
}
BENCHMARK(BM_EngineRequestAndReply);

// Messages built here differ only in request_id, which is what tells the fifty broadcasts apart.
std::vector<std::uint8_t> Snmp(std::uint8_t request_id) {
  ipxlink::SnmpMessage message;
  message.SetCommunity("public");
  message.pdu_tag = ipxlink::kPduGetRequest;
  message.request_id = request_id;
  // The first byte packs the first two arcs as 1 * 40 + 3 = 43 = 0x2B, so this is
  // 1.3.6.1.2.1.25.3.2.1.5.1.
  const std::uint8_t oid[] = {0x2B, 6, 1, 2, 1, 25, 3, 2, 1, 5, 1};
  message.AddVarbind(ipxlink::SnmpMessage::MakeVarbind(oid, sizeof oid, ipxlink::kBerNull, nullptr, 0));
  message.Encode();
  return {message.encoded().begin(), message.encoded().end()};
}

void BM_SnmpDecodeBaseline(benchmark::State& state) {
  const auto reply = Snmp(49);
  for (auto _ : state) {
    ipxlink::SnmpMessage message;
    message.SetEncoded(reply.data(), static_cast<std::uint32_t>(reply.size()));
    benchmark::DoNotOptimize(message.Decode());
  }
}
BENCHMARK(BM_SnmpDecodeBaseline);

// The engine's receive path: the reply's sender fills in, passes the checks,
// and is tried against 50 active broadcasts, the last of which it answers.
void BM_MatchAgainstFiftyBroadcasts(benchmark::State& state) {
  // The requests are built by hand and passed straight to MatchReply, so no frame crosses the
  // segment in the timed loop.
  Segment net;
  ipxlink::IPXSocket engine;
  engine.Create(nullptr, 100, 8192, 24576);
  std::vector<ipxlink::DGRequest> active(50);
  SOCKADDR_IPX everyone = EchoAddress();
  // An all-FF node is the IPX broadcast address, so the replying station's node differs from the
  // one each request was sent to.
  std::memset(everyone.sa_nodenum, 0xFF, 6);
  const std::uint8_t agent[2] = {0x90, 0x0F};
  std::memcpy(&everyone.sa_socket, agent, 2);
  for (std::uint8_t i = 0; i < 50; ++i) {
    std::memcpy(active[i].address.data(), &everyone, sizeof everyone);
    // An IPX address takes 14 bytes: family 2, network 4, node 6 and socket 2.
    active[i].address_length = 14;
    active[i].flags = ipxlink::kRequestExpectsReply | ipxlink::kRequestBroadcast;
    const auto bytes = Snmp(i);
    active[i].data = BinaryData(bytes.data(), static_cast<int>(bytes.size()));
  }
  SOCKADDR_IPX sender = EchoAddress();
  std::memcpy(&sender.sa_socket, agent, 2);
  const auto reply = Snmp(49);
  for (auto _ : state) {
    // The received request is rebuilt on each pass, so the copies of address and data count in the
    // measured time.
    ipxlink::DGRequest received;
    std::memcpy(received.address.data(), &sender, sizeof sender);
    received.address_length = 14;
    received.data = BinaryData(reply.data(), static_cast<int>(reply.size()));
    engine.FixSourceAddress(reinterpret_cast<SOCKADDR*>(received.address.data()));
    int matched = -1;
    // The search stops at the first match. Ids run from 0 to 49 and the reply carries 49, so
    // ending at index 49 shows that the 49 requests before it were refused.
    for (int i = 0; i < 50 && matched < 0; ++i)
      if (engine.MatchReply(active[static_cast<std::size_t>(i)], received)) matched = i;
    if (matched != 49) state.SkipWithError("wrong match");
  }
  engine.Close();
}
BENCHMARK(BM_MatchAgainstFiftyBroadcasts);

}  // namespace
