// The datagram request engine and the IPX socket on an in-process segment
// under a virtual clock: send timing, scheduling rules, reports, matching.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "ber/snmp_message.h"
#include "ipx/ipx_socket.h"
#include "segment_fixture.h"
#include "sys_descr_message.h"

namespace ipxlink {
namespace {

using namespace ipxlink::segment_testing;

constexpr std::uint16_t kDeviceSocket = 0x2102;
// The engine does its timed work on this tick, so the timing checks below allow an event to come
// up to one tick late, but not early.
constexpr UINT kTick = 100;

// Returns a value whose bytes lie in memory high byte first on every host, as Create() gets them.
// For 0x2102 the bytes are 21 02, which a little-endian machine reads as 0x0221.
std::uint16_t Wire(std::uint16_t number) {
  std::uint16_t value;
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number)};
  std::memcpy(&value, bytes, 2);
  return value;
}

// Twelve bytes, high byte first throughout: network in 0 to 3, node in 4 to 9, socket in 10 and
// 11. Network 0x0000C0DE becomes 00 00 C0 DE through the shifts 24, 16, 8 and 0.
BinaryData IpxAddress(std::uint32_t network, const Node& node, std::uint16_t socket) {
  BinaryData address(kIpxAddressLength);
  for (int i = 0; i < 4; ++i) address.data()[i] = static_cast<std::uint8_t>(network >> (24 - 8 * i));
  std::memcpy(address.data() + 4, node.data(), 6);
  address.data()[10] = static_cast<std::uint8_t>(socket >> 8);
  address.data()[11] = static_cast<std::uint8_t>(socket);
  return address;
}

BinaryData Data(const std::string& text) { return BinaryData(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<int>(text.size())); }

Bytes SnmpWithId(std::uint8_t request_id) { return testing_messages::SysDescrMessage(kPduGetRequest, request_id); }

// The reply is captured by value because the responder outlives the argument. It gives one reply
// to each arrival.
Responder AnswerWith(const std::string& reply) {
  return [reply](const Arrival&) { return std::vector<Reply>{Reply{ToBytes(reply)}}; };
}

struct Report {
  std::uint32_t request_id = 0;
  std::uint32_t status = 0;
  BinaryData address;
  BinaryData data;
  std::uint64_t time = 0;
};

// Each test gets a fresh engine with one open channel, on a clock that moves only when the test
// moves it.
class EngineTest : public SegmentTest {
 protected:
  void SetUp() override {
    SegmentTest::SetUp();
    const std::uint16_t number = Wire(kDeviceSocket);
    engine_ = std::make_unique<IPXSocket>();  // after the trace library is in place
    ASSERT_TRUE(engine_->Create(&number, kTick, 8192, 24576));
    channel_ = engine_->OpenChannel(nullptr);
  }
  void TearDown() override {
    // The engine goes first, while the segment and the trace library it uses are still there.
    engine_->Close();
    engine_.reset();
    SegmentTest::TearDown();
  }
  bool Queue(std::uint32_t id, std::uint32_t flags, const BinaryData& to, const BinaryData& data, int sends,
             int interval) {
    return engine_->QueueRequest(channel_, id, flags, to, data, sends, interval);
  }
  // Runs time forward, collecting the channel's reports as they come.
  void RunCollecting(std::uint64_t milliseconds) {
    // Work already due at the present time runs before the clock moves, so RunCollecting(0)
    // settles and collects without any time passing.
    Settle();
    Collect();
    // Steps of 10 ms divide the 100 ms tick evenly and fix report times to within 10 ms.
    for (std::uint64_t done = 0; done < milliseconds; done += 10) {
      clock_.Advance(10);
      Settle();
      Collect();
    }
  }
  void Collect() {
    Report report;
    // A time limit of 0 only polls. The loop empties the channel, since several reports may have
    // come in one step.
    while (engine_->WaitReply(channel_, &report.request_id, &report.status, &report.address, &report.data, 0)) {
      report.time = Now();
      reports_.push_back(report);
    }
  }
  std::vector<std::uint32_t> Statuses() const {
    std::vector<std::uint32_t> statuses;
    for (const auto& report : reports_) statuses.push_back(report.status);
    return statuses;
  }

  std::unique_ptr<IPXSocket> engine_;
  std::uint32_t channel_ = 0;
  std::vector<Report> reports_;
};

TEST_F(EngineTest, UnansweredRequestIsSentAtOnceThenEachIntervalAndTimesOutAfterTheLast) {
  Station& device = AddStation(StationNode(1), kDeviceSocket);
  const std::uint64_t start = Now() + 30;  // between two ticks
  Run(30);
  ASSERT_TRUE(Queue(7, kRequestExpectsReply, IpxAddress(0, device.node(), kDeviceSocket), Data("HBM?"), 3, 1000));
  RunCollecting(4000);
  const auto times = device.Times();
  ASSERT_EQ(times.size(), 3u);
  EXPECT_EQ(times[0], start) << "the wake-up sends at once, not at the next tick";
  // The bounds are counted from the first send, so lateness must not add up: the third send lies
  // between 2000 and 2100 ms after it.
  for (int i = 1; i < 3; ++i) {
    EXPECT_GE(times[i], times[0] + 1000u * i);
    EXPECT_LE(times[i], times[0] + 1000u * i + kTick);
  }
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].status, kStatusTimedOut);
  EXPECT_EQ(reports_[0].request_id, 7u);
  // A time-out hands back the request's own data and address, with network 0 as it was queued.
  EXPECT_EQ(reports_[0].data, Data("HBM?"));
  EXPECT_EQ(reports_[0].address, IpxAddress(0, device.node(), kDeviceSocket));
  // The last send also gets its full interval to be answered before the time-out is reported.
  EXPECT_GE(reports_[0].time, times[2] + 1000);
  EXPECT_LE(reports_[0].time, times[2] + 1000 + kTick);
}

TEST_F(EngineTest, AnAnswerEndsTheRequestWithStatusFourAndNoMoreSends) {
  Station& device = AddStation(StationNode(1), kDeviceSocket, AnswerWith("hbm!"));
  ASSERT_TRUE(Queue(9, kRequestExpectsReply, IpxAddress(0, device.node(), kDeviceSocket), Data("HBM?"), 3, 1000));
  RunCollecting(4000);
  EXPECT_EQ(device.arrivals().size(), 1u);
  ASSERT_EQ(Statuses(), std::vector<std::uint32_t>{kStatusAnswered});
  EXPECT_EQ(reports_[0].request_id, 9u);
  EXPECT_EQ(reports_[0].data, Data("hbm!"));
  // The address is now the sender's, with the real network in place of the 0 that was asked for.
  EXPECT_EQ(reports_[0].address, IpxAddress(kSegmentNetwork, device.node(), kDeviceSocket));
  EXPECT_EQ(engine_->CountOutstanding(channel_), 0);
}

TEST_F(EngineTest, OneRequestPerDestinationAtATime) {
  Station& device = AddStation(StationNode(1), kDeviceSocket);
  const BinaryData to = IpxAddress(0, device.node(), kDeviceSocket);
  ASSERT_TRUE(Queue(1, kRequestExpectsReply, to, Data("HBM1"), 2, 500));
  ASSERT_TRUE(Queue(2, kRequestExpectsReply, to, Data("HBM2"), 2, 500));
  RunCollecting(2500);
  std::vector<std::string> payloads;
  for (const auto& arrival : device.arrivals()) payloads.emplace_back(arrival.payload.begin(), arrival.payload.end());
  // All sends of the first request come before any of the second: a destination holds one active
  // request, whatever the payload.
  ASSERT_EQ(payloads, (std::vector<std::string>{"HBM1", "HBM1", "HBM2", "HBM2"}));
  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_GE(device.arrivals()[2].time, reports_[0].time) << "the second starts after the first's report";
}

TEST_F(EngineTest, TheTwentyFirstRequestWaitsUntilOneOfTwentyEnds) {
  std::vector<Station*> devices;
  for (std::uint8_t i = 1; i <= 21; ++i) devices.push_back(&AddStation(StationNode(i), kDeviceSocket));
  const std::uint32_t twenty = 20;
  std::uint32_t length = 4;
  ASSERT_TRUE(engine_->SetOption(kOptionRequestsActive, &twenty, &length));
  const std::uint64_t start = Now();
  for (std::uint32_t i = 0; i < 21; ++i)
    ASSERT_TRUE(Queue(i, kRequestExpectsReply, IpxAddress(0, devices[i]->node(), kDeviceSocket), Data("HBM"), 1, 1000));
  EXPECT_EQ(engine_->CountOutstanding(channel_), 21);
  RunCollecting(2500);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(devices[i]->Times(), std::vector<std::uint64_t>{start}) << i;
  // The twenty end together after their single interval of 1000 ms, and the last request starts
  // then, at most one tick late.
  ASSERT_EQ(devices[20]->arrivals().size(), 1u);
  EXPECT_GE(devices[20]->arrivals()[0].time, start + 1000);
  EXPECT_LE(devices[20]->arrivals()[0].time, start + 1000 + kTick);
  EXPECT_EQ(reports_.size(), 21u);
}

// An answer does not end a broadcast, as more stations may reply; the interval after the last send
// does. Four stations thus give four answers and one time-out.
TEST_F(EngineTest, ABroadcastReportsEveryAnswerThenTimesOut) {
  for (std::uint8_t i = 1; i <= 4; ++i) AddStation(StationNode(i), kDeviceSocket, AnswerWith("hbm"));
  ASSERT_TRUE(Queue(3, kRequestExpectsReply | kRequestBroadcast,
                    IpxAddress(0, platform::ipx::kBroadcastNode, kDeviceSocket), Data("HBM"), 1, 1000));
  RunCollecting(1500);
  EXPECT_EQ(Statuses(), (std::vector<std::uint32_t>{kStatusAnswered, kStatusAnswered, kStatusAnswered,
                                                    kStatusAnswered, kStatusTimedOut}));
  std::vector<BinaryData> senders;
  for (int i = 0; i < 4; ++i) senders.push_back(reports_[i].address);
  // Stations answer in no promised order. Their addresses differ just in the node, so sorting the
  // bytes puts them in station order.
  std::sort(senders.begin(), senders.end(), [](const BinaryData& a, const BinaryData& b) {
    return std::lexicographical_compare(a.bytes().begin(), a.bytes().end(), b.bytes().begin(), b.bytes().end());
  });
  for (std::uint8_t i = 1; i <= 4; ++i) EXPECT_EQ(senders[i - 1], IpxAddress(kSegmentNetwork, StationNode(i), kDeviceSocket));
}

TEST_F(EngineTest, AnEqualBroadcastWaitsAndOneWithOtherDataStarts) {
  Station& device = AddStation(StationNode(1), kDeviceSocket);
  const BinaryData everyone = IpxAddress(0, platform::ipx::kBroadcastNode, kDeviceSocket);
  // Without spacing between broadcasts, just the rule on equal requests can hold a send back.
  const std::uint32_t spacing = 0;
  std::uint32_t length = 4;
  ASSERT_TRUE(engine_->SetOption(kOptionBroadcastSpacing, &spacing, &length));
  const std::uint64_t start = Now();
  ASSERT_TRUE(Queue(1, kRequestExpectsReply | kRequestBroadcast, everyone, Data("HBM"), 1, 1000));
  ASSERT_TRUE(Queue(2, kRequestExpectsReply | kRequestBroadcast, everyone, Data("HBM"), 1, 1000));
  ASSERT_TRUE(Queue(3, kRequestExpectsReply | kRequestBroadcast, everyone, Data("HBX"), 1, 1000));
  RunCollecting(2500);
  const auto times = device.Times();
  ASSERT_EQ(times.size(), 3u);
  // Requests 1 and 3 leave at start; request 2, queued before 3, is overtaken because it equals
  // request 1 in both destination and data.
  EXPECT_EQ(times[0], start);
  EXPECT_EQ(times[1], start) << "other data starts beside it";
  EXPECT_GE(times[2], start + 1000) << "equal destination and data waits";
}

TEST_F(EngineTest, BroadcastSendsKeepTheSpacingOfOptionThree) {
  Station& device = AddStation(StationNode(1), kDeviceSocket);
  const std::uint32_t spacing = 500;
  std::uint32_t length = 4;
  ASSERT_TRUE(engine_->SetOption(kOptionBroadcastSpacing, &spacing, &length));
  const BinaryData everyone = IpxAddress(0, platform::ipx::kBroadcastNode, kDeviceSocket);
  // Each request asks for 2 sends 100 ms apart, but the spacing of 500 wins and counts across
  // requests: six sends need at least 2500 ms, within the 4000 run below. No reply is expected, so
  // no report is looked for.
  for (std::uint32_t i = 0; i < 3; ++i)
    ASSERT_TRUE(Queue(i, kRequestBroadcast, everyone, Data("HBM" + std::to_string(i)), 2, 100));
  RunCollecting(4000);
  const auto times = device.Times();
  ASSERT_EQ(times.size(), 6u);
  for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], 500u) << i;
}

TEST_F(EngineTest, WaitsOnEmptyOrClosedChannelsAndBadArgumentsAreFalseAtOnce) {
  std::uint32_t id = 0, status = 0;
  BinaryData address, data;
  EXPECT_FALSE(engine_->WaitReply(channel_, &id, &status, &address, &data, 0));
  // Channel 99 was never opened, and the call answers false instead of waiting out its 5000 ms.
  EXPECT_FALSE(engine_->WaitReply(99, &id, &status, &address, &data, 5000));
  // Id, address and data outputs are each required; one null among them makes the call fail.
  EXPECT_FALSE(engine_->WaitReply(channel_, nullptr, &status, &address, &data, 0));
  EXPECT_FALSE(engine_->WaitReply(channel_, &id, &status, nullptr, &data, 0));
  EXPECT_FALSE(engine_->WaitReply(channel_, &id, &status, &address, nullptr, 0));
  EXPECT_FALSE(engine_->QueueRequest(99, 1, kRequestExpectsReply, IpxAddress(0, StationNode(1), 1), Data("x"), 1, 1));
  EXPECT_TRUE(engine_->CloseChannel(channel_));
  EXPECT_FALSE(engine_->CloseChannel(channel_));
  EXPECT_FALSE(engine_->WaitReply(channel_, &id, &status, &address, &data, 5000));
}

TEST_F(EngineTest, ChannelIdsAreTheLowestFree) {
  // The fixture's own channel has id 1. Ids are reused, so one kept after CloseChannel() may later
  // name another user's channel.
  EXPECT_EQ(engine_->OpenChannel(nullptr), 2u);
  EXPECT_EQ(engine_->OpenChannel(nullptr), 3u);
  ASSERT_TRUE(engine_->CloseChannel(2));
  EXPECT_EQ(engine_->OpenChannel(nullptr), 2u);
  EXPECT_EQ(engine_->CloseAllChannels(), 3);
}

TEST_F(EngineTest, ClosingAChannelStopsItsSendsAndReportsNothing) {
  Station& device = AddStation(StationNode(1), kDeviceSocket);
  const std::uint32_t other = engine_->OpenChannel(nullptr);
  ASSERT_TRUE(Queue(1, kRequestExpectsReply, IpxAddress(0, device.node(), kDeviceSocket), Data("HBM"), 5, 500));
  // Goes to the same destination, so it must wait behind the request of the first channel.
  ASSERT_TRUE(engine_->QueueRequest(other, 2, kRequestExpectsReply, IpxAddress(0, device.node(), kDeviceSocket),
                                   Data("HBN"), 1, 500));
  RunCollecting(600);
  EXPECT_EQ(device.arrivals().size(), 2u);
  ASSERT_TRUE(engine_->CloseChannel(channel_));
  // Long enough for the three sends the closed channel still had open; any of them would raise the
  // count above 3.
  Run(4000);
  // The other channel's request to the same destination starts at once.
  ASSERT_EQ(device.arrivals().size(), 3u);
  EXPECT_EQ(device.arrivals()[2].payload, ToBytes("HBN"));
  EXPECT_EQ(engine_->CountOutstanding(channel_), 0);
  EXPECT_TRUE(reports_.empty());
}

TEST_F(EngineTest, SetOptionWantsFourBytesAndAKnownOption) {
  const std::uint32_t value = 3;
  std::uint32_t length = 2;
  EXPECT_FALSE(engine_->SetOption(kOptionRequestsActive, &value, &length));
  // The refused call wrote the wanted length back, so the next call fails for the unknown option 4
  // alone and the last one succeeds with 4 bytes.
  EXPECT_EQ(length, 4u);
  EXPECT_FALSE(engine_->SetOption(4, &value, &length));
  EXPECT_TRUE(engine_->SetOption(kOptionBroadcastsActive, &value, &length));
}

// A report counts as outstanding until WaitReply() takes it, so the total stays at 2 while the
// requests end one after the other.
TEST_F(EngineTest, CountOutstandingCountsReportsWaitingAndActiveRequests) {
  Station& device = AddStation(StationNode(1), kDeviceSocket);
  const BinaryData to = IpxAddress(0, device.node(), kDeviceSocket);
  ASSERT_TRUE(Queue(1, kRequestExpectsReply, to, Data("HBM"), 1, 200));
  ASSERT_TRUE(Queue(2, kRequestExpectsReply, to, Data("HBM"), 1, 200));
  EXPECT_EQ(engine_->CountOutstanding(channel_), 2);  // one active, one waiting
  Run(300);
  EXPECT_EQ(engine_->CountOutstanding(channel_), 2);  // one report, one active
  Run(300);
  EXPECT_EQ(engine_->CountOutstanding(channel_), 2);  // two reports
  RunCollecting(0);
  EXPECT_EQ(engine_->CountOutstanding(channel_), 0);
}

TEST_F(EngineTest, FailedSendsCountAndARequestWithoutReplyEndsSilently) {
  Station& device = AddStation(StationNode(1), kDeviceSocket);
  // 1500 bytes never fit an IPX packet: every send fails.
  ASSERT_TRUE(Queue(1, kRequestExpectsReply, IpxAddress(0, device.node(), kDeviceSocket), BinaryData(1500), 2, 200));
  // Flags 0 asks for no reply: after its 2 sends the request goes away without a report, though no
  // station has that node.
  ASSERT_TRUE(Queue(2, 0, IpxAddress(0, StationNode(2), kDeviceSocket), Data("HBM"), 2, 200));
  RunCollecting(1000);
  EXPECT_TRUE(device.arrivals().empty());
  EXPECT_EQ(Statuses(), std::vector<std::uint32_t>{kStatusTimedOut});
  EXPECT_EQ(engine_->CountOutstanding(channel_), 0);
  // The caller sees the failed sends just as a time-out; the error itself goes to the trace.
  EXPECT_NE(TraceLog().find("in DGSocket::OnTurn SendTo() LastError is 10040"), std::string::npos);
}

TEST_F(EngineTest, EveryReportPostsTheChannelsNotification) {
  Station& device = AddStation(StationNode(1), kDeviceSocket, AnswerWith("hbm"));
  // A null window makes the notification a thread message, which the loop below finds by its null
  // hwnd. 11 and 22 come back as wParam and lParam.
  const DGNotify notify{nullptr, WM_USER + 7, 11, 22};
  const std::uint32_t channel = engine_->OpenChannel(&notify);
  ASSERT_TRUE(engine_->QueueRequest(channel, 1, kRequestExpectsReply, IpxAddress(0, device.node(), kDeviceSocket),
                                    Data("HBM"), 1, 100));
  // No station has this node, so the request times out.
  ASSERT_TRUE(engine_->QueueRequest(channel, 2, kRequestExpectsReply, IpxAddress(0, StationNode(2), kDeviceSocket),
                                    Data("HBM"), 1, 100));
  std::vector<std::pair<WPARAM, LPARAM>> posted;
  // Thirty steps of 10 ms cover the interval of 100 ms and its tick. The test pumps messages
  // itself to see the notifications, and still dispatches what it reads so that windows get
  // theirs.
  for (int step = 0; step < 30; ++step) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.hwnd == nullptr && message.message == WM_USER + 7) posted.emplace_back(message.wParam, message.lParam);
      DispatchMessageA(&message);
    }
    device.Flush();
    clock_.Advance(10);
  }
  EXPECT_EQ(posted, (std::vector<std::pair<WPARAM, LPARAM>>{{11, 22}, {11, 22}}));  // an answer and a time-out
  // Notifications take nothing out of the channel: both reports still wait there.
  EXPECT_EQ(engine_->CountOutstanding(channel), 2);
}

// How a device answers, and what the client hears of it.
struct DeliveryCase {
  const char* sentence;
  bool broadcast;
  // The replies the device gives to its n-th arrival (from 0).
  std::function<std::vector<Reply>(std::size_t)> answers;
  std::uint64_t late_reply_at;  // 0: none; else a reply sent this long after the start
  std::vector<std::uint32_t> statuses;
  std::size_t sends;
};

TEST_F(EngineTest, LostDuplicatedAndLateRepliesAreHandledAsTheRequestStands) {
  // The cases share 3 sends at 1000 ms. A unicast ends at its first answer, so the second copy
  // finds no request any more; a broadcast stays open until the last interval has passed and
  // reports both.
  const std::vector<DeliveryCase> cases = {
      {"a lost reply is resent and answered on the next send", false,
       [](std::size_t n) { return n == 0 ? std::vector<Reply>{} : std::vector<Reply>{Reply(ToBytes("hbm"))}; }, 0,
       {kStatusAnswered}, 2},
      {"every send lost gives status 5", false, [](std::size_t) { return std::vector<Reply>{}; }, 0, {kStatusTimedOut}, 3},
      {"a duplicated reply to a unicast is reported once", false,
       [](std::size_t) { return std::vector<Reply>{Reply(ToBytes("hbm")), Reply(ToBytes("hbm"))}; }, 0, {kStatusAnswered}, 1},
      {"a broadcast reports each copy", true,
       [](std::size_t n) { return n == 0 ? std::vector<Reply>{Reply(ToBytes("hbm")), Reply(ToBytes("hbm"))} : std::vector<Reply>{}; }, 0,
       {kStatusAnswered, kStatusAnswered, kStatusTimedOut}, 3},
      {"a reply after status 5 is dropped", false, [](std::size_t) { return std::vector<Reply>{}; }, 3500, {kStatusTimedOut}, 3},
  };
  std::uint8_t node = 0x50;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    std::size_t seen = 0;
    Station& device = AddStation(StationNode(++node), kDeviceSocket, [&](const Arrival&) { return c.answers(seen++); });
    reports_.clear();
    const BinaryData to = c.broadcast ? IpxAddress(0, platform::ipx::kBroadcastNode, kDeviceSocket)
                                      : IpxAddress(0, device.node(), kDeviceSocket);
    ASSERT_TRUE(Queue(1, kRequestExpectsReply | (c.broadcast ? kRequestBroadcast : 0), to, Data("HBM"), 3, 1000));
    if (c.late_reply_at) {
      // The sends leave near 0, 1000 and 2000 and the time-out comes by 3200 at the latest, so a
      // reply at 3500 finds no request. With or without it the case runs 4000 ms in all.
      RunCollecting(c.late_reply_at);
      device.SendTo({kSegmentNetwork, kOwnNode, kDeviceSocket}, ToBytes("hbm"));
    }
    RunCollecting(4000 - c.late_reply_at);
    EXPECT_EQ(Statuses(), c.statuses);
    EXPECT_EQ(device.arrivals().size(), c.sends);
    // The responder refers to seen and c, which end with this turn of the loop, so the station
    // must go first. It also must not answer the broadcast of a later case.
    stations_.pop_back();
  }
}

// A request and the datagram that arrives for it, and whether they match.
struct MatchCase {
  const char* sentence;
  std::uint32_t flags;
  std::uint32_t request_network;
  Node request_node;
  std::uint16_t request_socket;
  Bytes request;
  // Without a source node in it, the reply comes from the device itself.
  Reply reply;
  std::uint16_t reply_socket;
  bool matches;
};

Bytes Text(const std::string& text) { return ToBytes(text); }

// Address and content must both match. A network of 0 on either side fits the own network, and the
// broadcast node in a request lets another node answer, but a unicast refuses the right node on a
// different socket.
TEST_F(EngineTest, RepliesMatchByAddressAndProtocolBytes) {
  const Node device = StationNode(1);
  const Node other = StationNode(2);
  const std::uint32_t unicast = kRequestExpectsReply;
  const std::uint32_t broadcast = kRequestExpectsReply | kRequestBroadcast;
  const Node all = platform::ipx::kBroadcastNode;
  const std::vector<MatchCase> cases = {
      {"a reply from network 0 to a request for the own network matches", unicast, kSegmentNetwork, device, 0x2102,
       Text("HBM"), {Text("hbm"), 0}, 0x2102, true},
      {"a broadcast matches another node on its socket", broadcast, 0, all, 0x2102, Text("HBM"), {Text("hbm"), kSegmentNetwork, other}, 0x2102, true},
      {"the right node on another socket never matches", unicast, 0, device, 0x2102, Text("HBM"), {Text("hbm")}, 0x2103, false},
      {"another node never matches a unicast", unicast, 0, device, 0x2102, Text("HBM"), {Text("hbm"), kSegmentNetwork, other}, 0x2102, false},
      {"another network never matches", unicast, 0x1234, device, 0x2102, Text("HBM"), {Text("hbm")}, 0x2102, false},
      {"the broadcast node as sender is dropped", broadcast, 0, all, 0x2102, Text("HBM"), {Text("hbm"), kSegmentNetwork, all}, 0x2102, false},
      {"SNMP with the same request-id matches", unicast, 0, device, 0x900F, SnmpWithId(5), {SnmpWithId(5)}, 0x900F, true},
      {"SNMP with another request-id does not", unicast, 0, device, 0x900F, SnmpWithId(5), {SnmpWithId(6)}, 0x900F, false},
      {"a malformed SNMP reply does not", unicast, 0, device, 0x900F, SnmpWithId(5), {Bytes{0x30, 0x03, 0x02, 0x01}}, 0x900F, false},
      {"QUARN Q matches q", unicast, 0, device, 0x2102, Text("QUARNQ..."), {Text("QUARNq!")}, 0x2102, true},
      {"QUARN Q does not match s", unicast, 0, device, 0x2102, Text("QUARNQ..."), {Text("QUARNs!")}, 0x2102, false},
      {"QUARN X is no letter of the header packets", unicast, 0, device, 0x2102, Text("QUARNX"), {Text("QUARNx")}, 0x2102, false},
      {"HBM matches hbm", unicast, 0, device, 0x2102, Text("HBM\x01"), {Text("hbm\x02")}, 0x2102, true},
      {"HBM 04 matches qua 04", unicast, 0, device, 0x2102, Text("HBM\x04"), {Text("qua\x04")}, 0x2102, true},
      {"HBM 05 does not match qua 05", unicast, 0, device, 0x2102, Text("HBM\x05"), {Text("qua\x05")}, 0x2102, false},
      {"an empty datagram matches nothing", unicast, 0, device, 0x2102, Text("HBM"), {Bytes{}}, 0x2102, false},
      {"a one-byte datagram matches nothing", unicast, 0, device, 0x2102, Text("HBM"), {Bytes{'h'}}, 0x2102, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    // A channel per case, closed at its end, removes an unmatched request before the next case
    // asks the same destination.
    const std::uint32_t channel = engine_->OpenChannel(nullptr);
    ASSERT_TRUE(engine_->QueueRequest(channel, 1, c.flags, IpxAddress(c.request_network, c.request_node, c.request_socket),
                                     BinaryData(c.request.data(), static_cast<int>(c.request.size())), 1, 500));
    // The request must be active before the datagram comes, or there is nothing to match.
    Settle();
    const Node from = c.reply.source_node.value_or(device);
    DWORD error = 0;
    auto port = segment_.Attach(from, c.reply_socket, [](std::span<const std::uint8_t>) {}, error);
    ASSERT_TRUE(port) << error;
    // Encoding the frame by hand lets the source address in it be anything, such as network 0 or
    // the broadcast node.
    port->Send(platform::ipx::EncodeFrame(0, {kSegmentNetwork, kOwnNode, kDeviceSocket},
                                          {c.reply.source_network, from, c.reply_socket}, c.reply.payload));
    Settle();
    std::uint32_t id = 0, status = 0;
    BinaryData address, data;
    // The clock stands still, so no time-out can turn up here; a request without a match simply
    // has no report.
    const bool answered = engine_->WaitReply(channel, &id, &status, &address, &data, 0) && status == kStatusAnswered;
    EXPECT_EQ(answered, c.matches);
    engine_->CloseChannel(channel);
  }
  EXPECT_NE(TraceLog().find("\nin IPXSocket::ReceiveIsValid() = 0"), std::string::npos);
}

TEST_F(EngineTest, DatagramsUpTo1024BytesAreReceivedAndLongerOnesAreTracedAndSkipped) {
  Station& device = AddStation(StationNode(1), kDeviceSocket);
  const Address to{kSegmentNetwork, kOwnNode, kDeviceSocket};
  Bytes whole = ToBytes("hbm");
  // Filling up after hbm keeps the start that the matching looks at.
  whole.resize(1024, 0xAB);
  Bytes too_long = whole;
  too_long.push_back(0xCD);
  ASSERT_TRUE(Queue(1, kRequestExpectsReply, IpxAddress(0, device.node(), kDeviceSocket), Data("HBM"), 1, 1000));
  ASSERT_TRUE(engine_->QueueRequest(engine_->OpenChannel(nullptr), 2, kRequestExpectsReply,
                                   IpxAddress(0, StationNode(9), kDeviceSocket), Data("HBM"), 1, 1000));
  Settle();
  // The long one goes first: reception must carry on past it to reach the other. Its first 1024
  // bytes are the same, so the trace check below is what shows that it failed to be read.
  device.SendTo(to, too_long);
  device.SendTo(to, whole);
  RunCollecting(0);
  ASSERT_EQ(Statuses(), std::vector<std::uint32_t>{kStatusAnswered});
  EXPECT_EQ(reports_[0].data.length(), 1024);
  EXPECT_EQ(reports_[0].data, BinaryData(whole.data(), 1024));
  EXPECT_NE(TraceLog().find("in DGSocket::OnReceive ReceiveFrom() LastError is 10040"), std::string::npos);
}

TEST_F(EngineTest, PacketTypeIsFourForTheSnmpSocketAndZeroElsewhere) {
  Station& agent = AddStation(StationNode(1), kSnmpAgentSocket);
  // Same node as the agent: the destination socket alone decides the packet type.
  Station& device = AddStation(StationNode(1), kDeviceSocket);
  ASSERT_TRUE(Queue(1, kRequestExpectsReply, IpxAddress(0, agent.node(), kSnmpAgentSocket), BinaryData(SnmpWithId(1).data(), static_cast<int>(SnmpWithId(1).size())), 1, 100));
  ASSERT_TRUE(Queue(2, kRequestExpectsReply, IpxAddress(0, device.node(), kDeviceSocket), Data("HBM"), 1, 100));
  // 50 ms is below the interval of 100, so each request has been sent just once.
  Run(50);
  ASSERT_EQ(agent.arrivals().size(), 1u);
  ASSERT_EQ(device.arrivals().size(), 1u);
  EXPECT_EQ(agent.arrivals()[0].packet_type, 4);
  EXPECT_EQ(device.arrivals()[0].packet_type, 0);
}

TEST_F(EngineTest, AddressTextsAndASecondBindOfTheSameSocket) {
  std::string text;
  ASSERT_TRUE(engine_->LocalAddressText(&text));
  // Hexadecimal network, node and socket, padded to 8, 12 and 4 digits.
  EXPECT_EQ(text, "0000C0DE:020000000001:2102");
  EXPECT_EQ(IPXSocket::AddressText(ToSocketAddress(IpxAddress(0, kOwnNode, 0x2102))), "00000000:020000000001:2102");
  // Different bytes in the network and socket would show a swapped order on the way there and
  // back.
  EXPECT_EQ(ToIpxAddress(ToSocketAddress(IpxAddress(0x01020304, StationNode(5), 0x900F))),
            IpxAddress(0x01020304, StationNode(5), 0x900F));
  EXPECT_TRUE(engine_->MatchAddressBytes(IpxAddress(0, platform::ipx::kBroadcastNode, 0x2102),
                                        IpxAddress(kSegmentNetwork, StationNode(3), 0x2102)));
  IPXSocket second;
  const std::uint16_t number = Wire(kDeviceSocket);
  // The fixture's engine still holds this number; with null as the number, Create() below does not
  // clash with it.
  EXPECT_FALSE(second.Create(&number, kTick, 8192, 24576));
  IPXSocket dynamic;
  EXPECT_TRUE(dynamic.Create(nullptr, kTick, 8192, 24576));
  dynamic.Close();
}

}  // namespace
}  // namespace ipxlink
