// A machine root with an in-process IPX segment (network C0DE, own node
// 020000000001) under a virtual clock, and scripted stations on it: each
// records what reaches it with the virtual time and answers by a rule. Time
// runs in 10 ms steps, pumping this thread's messages after each.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/tracekit/trace_log.h"
#include "engine/broadcast_clock.h"
#include "platform/clock.h"
#include "platform/machine_root.h"
#include "platform/machine_settings.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "platform/ui/messages.h"
#include "platform/winsock/in_process_segment.h"
#include "platform/winsock/winsock.h"

namespace ipxlink::segment_testing {

using platform::ipx::Address;
using platform::ipx::Node;
using Bytes = std::vector<std::uint8_t>;

// Both constants must agree with the rest of the fixture: segment_ is built on this network, a
// Reply claims it unless told otherwise, and SetUp writes kOwnNode as the text 020000000001.
constexpr std::uint32_t kSegmentNetwork = 0xC0DE;
constexpr Node kOwnNode = {2, 0, 0, 0, 0, 1};

// The fifth byte 0x10 keeps each station apart from kOwnNode, whatever the last byte:
// StationNode(0x30) is 02 00 00 00 10 30.
inline Node StationNode(std::uint8_t last) { return {2, 0, 0, 0, 0x10, last}; }

struct Arrival {
  std::uint64_t time;
  std::uint8_t packet_type;
  Address source;
  Address destination;
  Bytes payload;
};

// Answers a payload with zero or more replies (payload, and the source network to claim).
struct Reply {
  // Not explicit, so a responder can return plain payloads in its list. A node left out is filled
  // in by Flush with the station's own.
  Reply(Bytes payload_bytes, std::uint32_t network = kSegmentNetwork, std::optional<Node> node = std::nullopt)
      : payload(std::move(payload_bytes)), source_network(network), source_node(node) {}
  Bytes payload;
  std::uint32_t source_network;
  std::optional<Node> source_node;  // another node than the station's (a forgery)
};
using Responder = std::function<std::vector<Reply>(const Arrival&)>;

// Arrived records each frame and queues the answers, and Flush sends them later. The port's
// handler captures this, so a station must stay at one address, which is why the fixture holds
// each by unique_ptr.
class Station {
 public:
  Station(platform::ipx::InProcessSegment& segment, Node node, std::uint16_t socket, Responder responder = {})
      : node_(node), socket_(socket), responder_(std::move(responder)) {
    DWORD error = 0;
    port_ = segment.Attach(node, socket, [this](std::span<const std::uint8_t> frame) { Arrived(frame); }, error);
    EXPECT_TRUE(port_) << error;
  }
  // Sends what the responder gave since the last flush (never from inside a delivery).
  void Flush() {
    while (!outgoing_.empty()) {
      auto [to, reply] = std::move(outgoing_.front());
      // The entry leaves the queue before Send, so whatever is queued while Send runs is taken by
      // a later turn of this loop.
      outgoing_.pop_front();
      const Address source{reply.source_network, reply.source_node.value_or(node_), socket_};
      port_->Send(platform::ipx::EncodeFrame(0, to, source, reply.payload));
    }
  }
  // Only queues: the payload leaves at the next Flush, which Settle does for every station.
  void SendTo(const Address& to, const Bytes& payload) { outgoing_.emplace_back(to, Reply(payload)); }
  void Detach() { port_.reset(); }
  const std::vector<Arrival>& arrivals() const { return arrivals_; }
  std::vector<std::uint64_t> Times() const {
    std::vector<std::uint64_t> times;
    for (const auto& arrival : arrivals_) times.push_back(arrival.time);
    return times;
  }
  Node node() const { return node_; }

 private:
  void Arrived(std::span<const std::uint8_t> bytes) {
    auto frame = platform::ipx::DecodeFrame(bytes);
    // A frame that does not decode is neither recorded nor answered.
    if (!frame) return;
    Arrival arrival{platform::ClockMilliseconds(), frame->packet_type, frame->source, frame->destination,
                    Bytes(frame->payload.begin(), frame->payload.end())};
    // This has to come before the move into arrivals_ below, as it still reads the arrival. A
    // responder that looks at arrivals() therefore does not yet see the current one. Without a
    // responder the station only listens.
    if (responder_)
      for (auto& reply : responder_(arrival)) outgoing_.emplace_back(arrival.source, std::move(reply));
    arrivals_.push_back(std::move(arrival));
  }

  Node node_;
  std::uint16_t socket_;
  Responder responder_;
  std::unique_ptr<platform::ipx::SegmentPort> port_;
  std::vector<Arrival> arrivals_;
  std::deque<std::pair<Address, Reply>> outgoing_;
};

class SegmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::InstallBuiltModules();
    platform::ipx::UseInProcessSegment(&segment_);
    platform::WriteMachineSetting("ipx", "node", "020000000001");
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    ForgetBroadcastSend();
  }
  void TearDown() override {
    // Stations go first because their ports were attached to segment_, and the segment is
    // withdrawn only after Winsock is closed.
    stations_.clear();
    WSACleanup();
    platform::ipx::UseInProcessSegment(nullptr);
  }
  // The reference stays good while further stations are added, since the vector moves only
  // pointers, and ends with TearDown.
  Station& AddStation(Node node, std::uint16_t socket, Responder responder = {}) {
    stations_.push_back(std::make_unique<Station>(segment_, node, socket, std::move(responder)));
    return *stations_.back();
  }
  static void Pump() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  }
  void Settle() {
    // A frame delivered in one round is answered by the Flush of the next, so four rounds let
    // short exchanges finish at one virtual time. The fixed count also ends the call when stations
    // keep answering each other.
    for (int round = 0; round < 4; ++round) {
      Pump();
      for (auto& station : stations_) station->Flush();
      segment_.DeliverDue();
    }
    Pump();
  }
  // Runs virtual time forward in 10 ms steps.
  void Run(std::uint64_t milliseconds) {
    Settle();
    // The time is rounded up to whole steps: Run(25) advances 30 ms, and Run(0) only settles.
    for (std::uint64_t done = 0; done < milliseconds; done += 10) {
      clock_.Advance(10);
      Settle();
    }
  }
  std::uint64_t Now() const { return platform::ClockMilliseconds(); }
  // A log that does not exist yet reads as an empty string.
  static std::string TraceLog() {
    std::ifstream in(platform::StateFolder() / "trace" / (tracekit::ProgramName() + ".log"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Members are destroyed in reverse order, so the machine root outlasts the clock, the segment
  // and the stations.
  platform::testing::ScopedMachineRoot root_;
  platform::VirtualClock clock_{1000};
  platform::ipx::InProcessSegment segment_{kSegmentNetwork};
  std::vector<std::unique_ptr<Station>> stations_;
};

inline Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace ipxlink::segment_testing
