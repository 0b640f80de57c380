// Requests through the module to a QNPC print server found through SAP:
// device-ID queries as ZEV through QNPC, data, status, the receive with its
// kept reply, time-outs, a cancel during a wait and a forged datagram.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "provider_fixture.h"
#include "services.h"

namespace ipxlink {
namespace {

using provider_testing::ProviderOnSegmentTest;
using segment_testing::Arrival;
using segment_testing::Reply;

std::string Zeros(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += " 00";
  return text;
}

// A print server at 020000000040 on socket 8060 with ports 1 and 2. Every QNPC
// reply is the 14-byte header (the request's letter in lower case, sub-code,
// unit, code, two zero bytes, the body's length) and its body; a ZEV reply's
// body is 00 and the ZEV packet (code, length, data).
std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  char digits[4];
  for (std::uint8_t byte : bytes) {
    std::snprintf(digits, sizeof digits, " %02X", byte);
    text += digits;
  }
  return text;
}

std::string QnpcServerScript() {
  // A router: its RIP answer makes it the neighbour asked for services, and
  // its SAP answer names the print server.
  const ipxnet::Service server{0x9000, "PS1-QNPC", {segment_testing::kSegmentNetwork, {2, 0, 0, 0, 0, 0x40}, 0x8060}, 1};
  std::string script = "station router 021000000020\n";
  script += "answer 0453 00 01 =" + HexBytes(ipxnet::RipResponse({{0xBEEF, 1, 2}})) + "\n";
  script += "answer 0452 00 01 90 00 =" + HexBytes(ipxnet::SapResponses(2, {server}).front()) + "\n";
  script += "station server 020000000040\n";
  const auto answer = [&script](const std::string& request, const std::string& reply) {
    script += "answer 8060 \"QUARN\" " + request + " = \"QUARN\" " + reply + "\n";
  };
  answer("\"Q\" 00 00 00 10", "\"q\" 00 00 00 10 00 00 00 0D" + Zeros(9) + " C0 00 02 28");
  answer("\"Q\" 00 00 00 01", "\"q\" 00 00 00 00 00 00 00 06 02 01 02 02 02 03");
  answer("\"Q\" 01 00 00 20", "\"q\" 01 00 00 20 00 00 00 3C 01" + Zeros(59));
  answer("\"Q\" 01 00 00 22", "\"q\" 01 00 00 22 00 00 00 32 00 \"PSERVER\"" + Zeros(41) + " 04");
  // The device ID of port 1 (ZEV 40: total length, then the text).
  answer("\"C\" 02 01 00 13 00 00 00 03 00 00 00",
         "\"c\" 02 01 00 13 00 00 00 1C 00 40 00 18 00 18 \"MDL:Model 9;MFG:QUARN;\"");
  // Data through ZEV to port 1, answered by 40 bytes of ZEV.
  answer("\"C\" 02 01 00 13 00 00 00 0A \"ZEVDATA001\"",
         "\"c\" 02 01 00 13 00 00 00 29 00 \"0123456789012345678901234567890123456789\"");
  // Port status (ZEV 01 00 00, answered by ZEV 41) of both ports.
  answer("\"C\" 02 01 00 13 00 00 00 03 01 00 00", "\"c\" 02 01 00 13 00 00 00 13 00 41 00 0F \"@BDC ST\" 0D 0A \"ST:04;\"");
  answer("\"C\" 02 02 00 13 00 00 00 03 01 00 00", "\"c\" 02 02 00 13 00 00 00 13 00 41 00 0F \"@BDC ST\" 0D 0A \"ST:00;\"");
  return script;
}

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

}  // namespace
}  // namespace ipxlink
