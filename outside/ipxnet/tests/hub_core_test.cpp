// The hub's decisions without sockets: which frames pass, where they go, and
// the scripted faults at their rates.
#include <gtest/gtest.h>

#include "hub_core.h"

namespace ipxnet {
namespace {

constexpr Node kA = {2, 0, 0, 0, 0, 2}, kB = {2, 0, 0, 0, 0, 3}, kC = {2, 0, 0, 0, 0, 4};

std::vector<std::uint8_t> Frame(const IpxAddress& from, const IpxAddress& to, std::size_t size = 4) {
  IpxPacket packet;
  packet.source = from;
  packet.destination = to;
  packet.payload.assign(size, 1);
  return WritePacket(packet);
}

// Registers an endpoint and insists on the hub's single confirming answer. A failed ASSERT leaves
// just this helper, not the test that called it.
void Bind(HubCore& hub, std::uint16_t port, const Node& node, std::uint16_t socket) {
  auto answer = hub.Handle(port, WriteControl(ControlMessage{kControlBind, 0, node, socket, 0}));
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(ReadControl(answer[0].bytes)->operation, kControlBound);
}

// Keeps the order of the sends, so the comparisons below also fix the order in which the hub lists
// its receivers.
std::vector<std::uint16_t> Ports(const std::vector<HubSend>& sends) {
  std::vector<std::uint16_t> ports;
  for (const auto& s : sends) ports.push_back(s.port);
  return ports;
}

TEST(HubCore, FramesWithABadShapeOrAForeignSourceAreDroppedAndCounted) {
  HubCore hub({0xC0DE});
  Bind(hub, 1000, kA, 0x5000);
  Bind(hub, 1001, kB, 0x5000);
  // Network 0 in the destination stands for the hub's own network, so these frames need no route.
  const IpxAddress a{0xC0DE, kA, 0x5000}, b{0, kB, 0x5000};
  auto bad_checksum = Frame(a, b);
  bad_checksum[0] = 0;
  auto bad_length = Frame(a, b);
  // The length field still counts the byte that was removed.
  bad_length.pop_back();
  EXPECT_TRUE(hub.Handle(1000, std::vector<std::uint8_t>(29, 0xFF)).empty());
  EXPECT_TRUE(hub.Handle(1000, bad_length).empty());
  EXPECT_TRUE(hub.Handle(1000, bad_checksum).empty());
  EXPECT_TRUE(hub.Handle(1000, Frame({0xC0DE, kC, 0x5000}, b)).empty()) << "another node";
  EXPECT_TRUE(hub.Handle(1000, Frame({0xC0DE, kA, 0x5001}, b)).empty()) << "a socket it did not bind";
  EXPECT_TRUE(hub.Handle(4242, Frame(a, b)).empty()) << "a peer that bound nothing";
  const auto& counts = hub.counts();
  EXPECT_EQ(counts.short_frames, 1u);
  EXPECT_EQ(counts.bad_length, 1u);
  EXPECT_EQ(counts.bad_checksum, 1u);
  // The other node, the unbound socket and the unknown peer all land in this one counter.
  EXPECT_EQ(counts.bad_source, 3u);
  EXPECT_EQ(counts.forwarded, 0u);
  // A correct frame at the end shows that the refused ones left the bindings as they were.
  EXPECT_EQ(Ports(hub.Handle(1000, Frame(a, b))), std::vector<std::uint16_t>{1001});
}

TEST(HubCore, WithAllowRawAForgedSourcePasses) {
  HubOptions options{0xC0DE};
  options.allow_raw = true;
  HubCore hub(options);
  // The sending port 4242 and the node kC are never bound here; the receiver still has to be,
  // since the hub looks it up to deliver.
  Bind(hub, 1001, kB, 0x5000);
  EXPECT_EQ(Ports(hub.Handle(4242, Frame({0xC0DE, kC, 0x1234}, {0, kB, 0x5000}))), std::vector<std::uint16_t>{1001});
}

TEST(HubCore, ABroadcastReachesEveryOtherEndpointOfTheSocket) {
  HubCore hub({0xC0DE});
  Bind(hub, 1000, kA, 0x5000);
  Bind(hub, 1001, kB, 0x5000);
  Bind(hub, 1002, kC, 0x5000);
  Bind(hub, 1003, kC, 0x5001);
  auto sends = hub.Handle(1000, Frame({0xC0DE, kA, 0x5000}, {0, kBroadcast, 0x5000}));
  // Port 1000 is left out as the sender, and port 1003 because it is bound to socket 5001.
  EXPECT_EQ(Ports(sends), (std::vector<std::uint16_t>{1001, 1002}));
}

TEST(HubCore, AFrameForAnotherNetworkGoesToItsRouterOrIsUnroutable) {
  HubCore hub({0xC0DE});
  Bind(hub, 1000, kA, 0x5000);
  auto routed = hub.Handle(2000, WriteControl(ControlMessage{kControlRoute, 0xBEEF, {}, 0, 1}));
  // From here on port 2000 counts as the router for network BEEF.
  ASSERT_EQ(routed.size(), 1u);
  EXPECT_EQ(ReadControl(routed[0].bytes)->operation, kControlRouted);
  EXPECT_EQ(Ports(hub.Handle(1000, Frame({0xC0DE, kA, 0x5000}, {0xBEEF, kB, 0x5000}))), std::vector<std::uint16_t>{2000});
  EXPECT_TRUE(hub.Handle(1000, Frame({0xC0DE, kA, 0x5000}, {0xFACE, kB, 0x5000})).empty());
  EXPECT_EQ(hub.counts().unroutable, 1u);
  // The router's frames carry other stations' sources.
  EXPECT_EQ(Ports(hub.Handle(2000, Frame({0xBEEF, kB, 0x5000}, {0xC0DE, kA, 0x5000}))), std::vector<std::uint16_t>{1000});
  // A route for the hub's own network, network 0 or the broadcast network is refused.
  for (std::uint32_t network : {0xC0DEu, 0u, 0xFFFFFFFFu}) {
    // The refusal is silent: no message comes back, not even one that says no.
    EXPECT_TRUE(hub.Handle(2000, WriteControl(ControlMessage{kControlRoute, network, {}, 0, 1})).empty());
  }
}

TEST(HubCore, ANodeAndSocketBelongToTheirLatestBinder) {
  HubCore hub({0xC0DE});
  Bind(hub, 1000, kA, 0x5000);
  Bind(hub, 1001, kB, 0x4000);
  Bind(hub, 1005, kA, 0x5000);  // a new process after the old one was killed
  EXPECT_EQ(Ports(hub.Handle(1001, Frame({0xC0DE, kB, 0x4000}, {0, kA, 0x5000}))), std::vector<std::uint16_t>{1005});
  // The later bind replaced the entry of port 1000 instead of adding a third.
  EXPECT_EQ(hub.bindings(), 2u);
}

TEST(HubCore, LossDuplicationAndDelayActAtTheirRates) {
  HubOptions options{0xC0DE};
  options.loss = 0.25;
  options.duplicate = 0.5;
  options.delay_min_ms = 10;
  options.delay_max_ms = 30;
  // The fixed seed makes the draws repeat from run to run.
  options.seed = 3;
  HubCore hub(options);
  Bind(hub, 1000, kA, 0x5000);
  Bind(hub, 1001, kB, 0x5000);
  std::size_t sent = 0;
  for (int i = 0; i < 4000; ++i) {
    for (const auto& send : hub.Handle(1000, Frame({0xC0DE, kA, 0x5000}, {0, kB, 0x5000}))) {
      EXPECT_GE(send.delay_ms, 10u);
      EXPECT_LE(send.delay_ms, 30u);
      ++sent;
    }
  }
  // With 4000 draws the standard deviation of the loss rate is about 0.007, so 0.03 leaves more
  // than four of them.
  EXPECT_NEAR(static_cast<double>(hub.counts().lost) / 4000, 0.25, 0.03);
  // Lost frames are never doubled, so the rate is taken over the survivors: about 1000 of 4000 are
  // lost, and about 1500 of the remaining 3000 get a second copy.
  EXPECT_NEAR(static_cast<double>(hub.counts().duplicated) / (4000 - hub.counts().lost), 0.5, 0.04);
  // Unlike the rates this holds exactly; in the example 4000 - 1000 + 1500 = 4500 sends.
  EXPECT_EQ(sent, 4000 - hub.counts().lost + hub.counts().duplicated);
}

}  // namespace
}  // namespace ipxnet
