// Requests through the module to a QNPC print server found through SAP:
// device-ID queries as ZEV through QNPC, data, status, the receive with its
// kept reply, time-outs, a cancel during a wait and a forged datagram; and a
// reply to a request on the provider channel that has no pending request.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/dg_request.h"
#include "provider/ipxlink_app.h"
#include "provider_fixture.h"

namespace ipxlink {
namespace {

using provider_testing::ProviderOnSegmentTest;
using segment_testing::Arrival;
using segment_testing::Reply;

using provider_testing::QnpcServerScript;

constexpr char kServerPath[] = "\\\\\\QUARN_IPX_Printers\\0000C0DE020000000040";
const std::string kDeviceId = "MDL:Model 9;MFG:QUARN;";

class ProviderRequestsTest : public ProviderOnSegmentTest {
 protected:
  void SetUp() override {
    ProviderOnSegmentTest::SetUp();
    AttachDevices(QnpcServerScript().c_str());
  }
  // Loads the provider and connects to the server's first printer (port 1).
  ProviderInfo* LoadAndConnect() {
    ProviderInfo* info = LoadProvider();
    if (!info) return nullptr;
    StopDriver();
    return Connect(info);
  }
  ProviderInfo* Connect(ProviderInfo* info) {
    const std::string printer = "192.0.2.40;0000C0DE020000000040;020000000040;";
    EXPECT_EQ(DiscoverFromRouter(info, "Local"), (std::vector<std::string>{printer, printer}));
    ProtocolEntry entries[8];
    EXPECT_EQ(ConnectFromRouter(info, kServerPath, &address_, entries), 2);
    EXPECT_EQ(entries[0].protocol_id, PROTOCOL_QNPC);
    EXPECT_EQ(entries[0].flags, 0x8007);
    EXPECT_EQ(entries[1].protocol_id, PROTOCOL_ZEV);
    EXPECT_EQ(entries[1].flags, 0x8007);
    return info;
  }
  struct Received {
    int result;
    std::uint32_t id;
    int length;
    std::string data;
  };
  // KLPReceive on a router thread while this thread runs time.
  Received ReceiveFromRouter(ProviderInfo* info, int buffer_size, std::uint64_t limit_ms = 10000) {
    Received received{kNotYet, 0xFFFFFFFF, buffer_size, {}};
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(buffer_size) + 1);
    std::atomic<bool> done = false;
    std::thread router([&] {
      received.result = info->receive(&received.id, buffer.data(), &received.length);
      done = true;
    });
    EXPECT_TRUE(RunUntil([&] { return done.load(); }, limit_ms, 1));
    router.join();
    if (received.result > 0) received.data.assign(reinterpret_cast<char*>(buffer.data()), received.result);
    return received;
  }
  DeviceAddress address_{};
};

TEST_F(ProviderRequestsTest, DeviceIdGoesAsZevThroughQnpcAndStaysPendingUntilReceived) {
  ProviderInfo* info = LoadAndConnect();
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->device_id_request(5, &address_), 0);
  EXPECT_EQ(info->device_id_request(5, &address_), PROV_RET_BAD_ARGUMENT);
  EXPECT_EQ(info->status_request(5, &address_, PROTOCOL_QNPC), PROV_RET_BAD_ARGUMENT);
  // Only the request with the device-ID payload 00 00 00 is answered with it.
  const Received received = ReceiveFromRouter(info, 64);
  EXPECT_EQ(received.result, static_cast<int>(kDeviceId.size()));
  EXPECT_EQ(received.id, 5u);
  EXPECT_EQ(received.data, kDeviceId);
  // Returned: the ID is free again.
  EXPECT_EQ(info->status_request(5, &address_, PROTOCOL_QNPC), 0);
  const Received status = ReceiveFromRouter(info, 64);
  EXPECT_EQ(status.id, 5u);
  EXPECT_EQ(status.data, "@BDC ST\r\nST:04;");
}

TEST_F(ProviderRequestsTest, RequestsAreRefusedByTheirRules) {
  ProviderInfo* info = LoadAndConnect();
  ASSERT_NE(info, nullptr);
  const std::uint8_t data[10] = {'Z', 'E', 'V', 'S', 'I', 'L', 'E', 'N', 'T', '1'};
  DeviceAddress unknown = address_;
  unknown.bytes[5] = 0x41;
  DeviceAddress third_unit = address_;
  third_unit.bytes[13] = 3;
  struct Case {
    const char* name;
    int result;
    int expected;
  };
  const Case cases[] = {
      {"data of length 0", info->send(1, &address_, PROTOCOL_ZEV, data, 0), PROV_RET_BAD_ARGUMENT},
      {"an unknown node", info->send(1, &unknown, PROTOCOL_ZEV, data, 10), PROV_RET_UNKNOWN_DEVICE},
      {"a unit the node lacks", info->device_id_request(1, &third_unit), PROV_RET_UNKNOWN_DEVICE},
      {"status over a protocol it lacks", info->status_request(1, &address_, PROTOCOL_SNMP), PROV_RET_NO_QUERY_PROTOCOL},
      {"data for a protocol without a builder", info->send(1, &address_, 0x12345678, data, 10), PROV_RET_FAILED},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
  // Nothing of that was queued: the ID is free.
  EXPECT_EQ(info->send(1, &address_, PROTOCOL_ZEV, data, 10), 10 + 14);
}

TEST_F(ProviderRequestsTest, AReplyLongerThanTheBufferIsKeptForTheNextReceive) {
  ProviderInfo* info = LoadAndConnect();
  ASSERT_NE(info, nullptr);
  const std::uint8_t data[] = {'Z', 'E', 'V', 'D', 'A', 'T', 'A', '0', '0', '1'};
  ASSERT_EQ(info->send(9, &address_, PROTOCOL_ZEV, data, 10), 24);  // the data and the QNPC header
  const Received first = ReceiveFromRouter(info, 10);
  EXPECT_EQ(first.result, PROV_RET_BUFFER_TOO_SMALL);
  EXPECT_EQ(first.length, 40);
  EXPECT_EQ(first.id, 9u);
  // The next call takes the kept reply at once, without any time passing.
  const std::uint64_t before = Now();
  std::uint32_t id = 0;
  std::uint8_t buffer[40];
  int length = sizeof buffer;
  ASSERT_EQ(info->receive(&id, buffer, &length), 40);
  EXPECT_EQ(Now(), before);
  EXPECT_EQ(id, 9u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 40), "0123456789012345678901234567890123456789");
}

TEST_F(ProviderRequestsTest, AnUnansweredRequestEndsAsATimeOutWithItsId) {
  SettingsKey().SetDword("UcastTimeout", 700);
  ProviderInfo* info = LoadAndConnect();
  ASSERT_NE(info, nullptr);
  const std::uint8_t data[] = {'Z', 'E', 'V', 'S', 'I', 'L', 'E', 'N', 'T', '1'};
  ASSERT_EQ(info->send(12, &address_, PROTOCOL_ZEV, data, 10), 24);
  const std::uint64_t sent = Now();
  const Received received = ReceiveFromRouter(info, 64);
  EXPECT_EQ(received.result, PROV_RET_FAILED);
  EXPECT_EQ(received.length, 0);
  EXPECT_EQ(received.id, 12u);
  // Three sends 700 ms apart, the last one waited out too.
  EXPECT_GE(Now() - sent, 3u * 700);
  EXPECT_LE(Now() - sent, 3u * 700 + 400);
  EXPECT_NE(TraceLog().find("in CIpxlinkApp::APIReceive() Timeout !"), std::string::npos);
  // The request is gone with its report.
  EXPECT_EQ(info->send(12, &address_, PROTOCOL_ZEV, data, 10), 24);
}

TEST_F(ProviderRequestsTest, ACancelEndsAWaitingReceiveWithinASlice) {
  ProviderInfo* info = LoadAndConnect();
  ASSERT_NE(info, nullptr);
  std::atomic<int> result = kNotYet;
  std::thread router([&] {
    std::uint32_t id = 0;
    std::uint8_t buffer[16];
    int length = sizeof buffer;
    result = info->receive(&id, buffer, &length);
  });
  RunUntil([] { return false; }, 1000, 1);  // waiting, with nothing to come
  EXPECT_EQ(result, kNotYet);
  const std::uint64_t cancelled = Now();
  EXPECT_EQ(info->receive_cancel(), 0);
  EXPECT_TRUE(RunUntil([&] { return result != kNotYet; }, 2000, 1));
  router.join();
  EXPECT_EQ(result, PROV_RET_CANCELLED);
  EXPECT_LE(Now() - cancelled, 310u);
  // Requests have no channel now; a new table call opens one.
  EXPECT_EQ(info->device_id_request(1, &address_), PROV_RET_FAILED);
}

TEST_F(ProviderRequestsTest, AForgedDatagramNeverReachesTheReceive) {
  ProviderInfo* info = LoadAndConnect();
  ASSERT_NE(info, nullptr);
  // A station that sends the provider's socket a reply nobody asked for, from the server's address too.
  segment_testing::Station& forger = AddStation(segment_testing::StationNode(0x66), 0x8060);
  const platform::ipx::Address provider{segment_testing::kSegmentNetwork, segment_testing::kOwnNode, 0x2102};
  forger.SendTo(provider, segment_testing::ToBytes("QUARNc\x02\x01"));
  Settle();
  ASSERT_EQ(info->device_id_request(7, &address_), 0);
  const Received received = ReceiveFromRouter(info, 64);
  EXPECT_EQ(received.id, 7u);
  EXPECT_EQ(received.data, kDeviceId);
}

// The application object in this process (the module's is out of reach)
// with its socket and provider channel, as the library's load makes them.
class ProviderChannelTest : public ProviderRequestsTest {
 protected:
  void TearDown() override {
    if (loaded_) {
      StartDriver();
      app_.ExitInstance();
      StopDriver();
    }
    ProviderRequestsTest::TearDown();
  }
  ProviderInfo* Load() {
    // The module loaded and unloaded first: what it leaves in the process
    // (its window classes above all) must not reach this object.
    if (!LoadProvider()) return nullptr;
    Unload();
    loaded_ = app_.InitInstance() != FALSE;
    if (!loaded_) return nullptr;
    ProviderInfo* info = TakeTable([this](ProviderInfo** table) { return app_.APIGetProviderInfo(table); });
    StopDriver();
    return info;
  }

  CIpxlinkApp app_;
  bool loaded_ = false;
};

TEST_F(ProviderChannelTest, AReplyToARequestWithoutAPendingRequestComesBackRawWithIdZero) {
  ProviderInfo* info = Load();
  ASSERT_NE(info, nullptr);
  // The print server's list of ports, asked on the provider channel straight
  // through the engine: no operation queued it, so nothing is pending for 31.
  BinaryData server;
  for (std::uint8_t byte : {0x00, 0x00, 0xC0, 0xDE, 0x02, 0x00, 0x00, 0x00, 0x00, 0x40, 0x80, 0x60})
    server.AppendByte(byte);
  const std::string request("QUARNQ\x00\x00\x00\x01", 10);
  ASSERT_TRUE(app_.socket()->QueueRequest(app_.provider_channel(), 31, kRequestExpectsReply, server,
                                          BinaryData(reinterpret_cast<const std::uint8_t*>(request.data()), 10), 3,
                                          1000));
  const Received received = ReceiveFromRouter(info, 64);
  const std::string reply("QUARNq\x00\x00\x00\x00\x00\x00\x00\x04\x02\x01\x02\x02", 18);
  EXPECT_EQ(received.result, 18);
  EXPECT_EQ(received.id, 0u);
  EXPECT_EQ(received.data, reply);  // the whole datagram, untouched
  // Beside a request the operations queued, each reply keeps its own form and ID.
  ASSERT_EQ(Connect(info), info);
  const std::uint8_t data[] = {'Z', 'E', 'V', 'D', 'A', 'T', 'A', '0', '0', '1'};
  ASSERT_EQ(info->send(9, &address_, PROTOCOL_ZEV, data, 10), 24);
  ASSERT_TRUE(app_.socket()->QueueRequest(app_.provider_channel(), 10, kRequestExpectsReply, server,
                                          BinaryData(reinterpret_cast<const std::uint8_t*>(request.data()), 10), 3,
                                          1000));
  std::vector<std::pair<std::uint32_t, std::string>> replies;
  for (int i = 0; i < 2; ++i) {
    const Received next = ReceiveFromRouter(info, 64);
    replies.emplace_back(next.id, next.data);
  }
  std::sort(replies.begin(), replies.end());
  const std::vector<std::pair<std::uint32_t, std::string>> expected = {
      {0, reply}, {9, "0123456789012345678901234567890123456789"}};
  EXPECT_EQ(replies, expected);
}

}  // namespace
}  // namespace ipxlink
