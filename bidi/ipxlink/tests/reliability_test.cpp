// The request engine on a hub of the simulated internetwork whose faults
// (loss, duplication, delay, forged frames) act on every packet, against a
// device that the test plays on the same hub: one row per fault, each with
// the reports the engine must give, bounded in real time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ber/snmp_message.h"
#include "common/tracekit/trace_log.h"
#include "engine/broadcast_clock.h"
#include "hub_endpoint.h"
#include "hub_fixture.h"
#include "ipx/ipx_socket.h"
#include "platform/machine_root.h"
#include "platform/machine_settings.h"
#include "platform/testing/background_program.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "platform/ui/messages.h"
#include "sys_descr_message.h"
#include "wire.h"

namespace ipxlink::hub_fault_tests {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing_messages::SysDescrMessage;

// The destination text in the test spells this node out again, so the two must change together.
const ipxnet::Node kDevice = {0x02, 0x10, 0x00, 0x00, 0x00, 0x42};
const ipxnet::Node kOtherNode = {0x02, 0x10, 0x00, 0x00, 0x00, 0x43};
const ipxnet::Node kBroadcastNode = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr std::uint16_t kDeviceSocket = 0x4004;
constexpr std::uint16_t kSnmpSocket = 0x900F;

// Copies the characters without the terminating zero, which would otherwise travel as a payload
// byte.
Bytes Text(const char* text) { return Bytes(text, text + std::strlen(text)); }

// What the played device sends back for the n-th request it receives (from 0):
// packets whose source it chooses, forged ones included.
struct Answer {
  ipxnet::Node node;
  std::uint16_t socket;
  Bytes payload;
};
using Device = std::function<std::vector<Answer>(const Bytes& request, int nth)>;

// The socket defaults to the plain device socket. A row on another socket has to pass it or build
// its answers by hand, otherwise its genuine replies count as forged and leave through the other
// endpoint.
std::vector<Answer> Replies(std::initializer_list<Bytes> payloads, std::uint16_t socket = kDeviceSocket) {
  std::vector<Answer> answers;
  for (const Bytes& payload : payloads) answers.push_back({kDevice, socket, payload});
  return answers;
}

struct Report {
  std::uint32_t id;
  std::uint32_t status;
  Bytes data;
};

// The rows fill this by position, so a new field belongs at the end with a default, or every row
// shifts.
struct Row {
  const char* name;
  const char* behaviour;
  std::vector<std::string> hub_faults;
  std::uint16_t socket;  // the device's
  bool broadcast;
  Bytes request;
  int sends;
  int interval_ms;
  Device device;
  std::vector<std::uint32_t> statuses;  // the reports, in order
  Bytes answered_data = {};               // the data of the first status 4, when given
  int requests_seen = -1;                 // how many requests the device got, when given
  bool second_request = true;             // a unicast's second request to the device, queued behind the first
  const char* traced = nullptr;           // a line the engine's trace holds afterwards
};

// GoogleTest finds this by argument-dependent look-up and prints the sentence in place of the
// row's raw bytes.
void PrintTo(const Row& row, std::ostream* out) { *out << row.behaviour; }

class ReliabilityTest : public hub_testing::HubTest, public ::testing::WithParamInterface<Row> {};

TEST_P(ReliabilityTest, TheEngineReportsAsTheRowSays) {
  const Row& row = GetParam();
  platform::testing::InstallBuiltModules();  // the trace library, which the engine binds when it is made
  ForgetBroadcastSend();
  // A fixed seed makes the hub draw the same random faults in each run.
  std::vector<std::string> options = {"--seed", "7"};
  options.insert(options.end(), row.hub_faults.begin(), row.hub_faults.end());
  // A fatal failure inside a helper returns only from that helper; the wrapper ends the test as
  // well.
  ASSERT_NO_FATAL_FAILURE(StartHub(options));
  const auto hub_port = ipxnet::ReadReadyPort(ready);
  ASSERT_TRUE(hub_port);
  ipxnet::HubEndpoint device(*hub_port);
  ASSERT_TRUE(device.Bind(kDevice, row.socket));
  // Forged sources go out through an endpoint of their own.
  ipxnet::HubEndpoint forger(*hub_port);
  // The node and socket bound here are in no row's answers; each forged packet carries its own
  // source, and the rows that forge pass --allow-raw to the hub.
  ASSERT_TRUE(forger.Bind(kOtherNode, 0x4FFF));

  ASSERT_NO_FATAL_FAILURE(JoinSegment());
  std::vector<Report> reports;
  int requests_seen = 0;
  {
    // The inner scope destroys the engine before WSACleanup() takes the socket library away.
    IPXSocket engine;
    ASSERT_TRUE(CreateEngine(engine));
    const std::uint32_t channel = engine.OpenChannel(nullptr);
    BinaryData destination(row.broadcast ? "00000000 FFFFFFFFFFFF" : "00000000 021000000042");
    // The socket is appended high byte first, so 0x4004 becomes 40 04 and the destination has 12
    // bytes: network, node and socket.
    destination.AppendByte(static_cast<std::uint8_t>(row.socket >> 8));
    destination.AppendByte(static_cast<std::uint8_t>(row.socket));
    const std::uint32_t flags = kRequestExpectsReply | (row.broadcast ? kRequestBroadcast : 0);
    const BinaryData request(row.request.data(), static_cast<int>(row.request.size()));
    // Two requests to one destination: the second starts when the first ends.
    ASSERT_TRUE(engine.QueueRequest(channel, 1, flags, destination, request, row.sends, row.interval_ms));
    // A broadcast gets no second request, as it ends only with its time-out.
    const bool second = !row.broadcast && row.second_request;
    if (second) {
      ASSERT_TRUE(engine.QueueRequest(channel, 2, flags, destination, request, row.sends, row.interval_ms));
    }
    const std::size_t requests = second ? 2 : 1;
    // Until both requests ended and nothing more came for a while (really, at most 10 s).
    const auto start = std::chrono::steady_clock::now();
    auto quiet_since = start;
    std::size_t ended = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
      MSG message;
      while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
      // Only packets that can be read count as requests, and the count goes up after the device
      // has answered, so the first request is number 0.
      while (auto frame = device.ReceiveFrame()) {
        auto packet = ipxnet::ReadPacket(*frame);
        if (!packet) continue;
        for (const Answer& answer : row.device(packet->payload, requests_seen)) {
          ipxnet::IpxPacket reply;
          reply.source = {0x0000C0DE, answer.node, answer.socket};
          // Replies go to the source of the request, which is how they reach the engine without
          // the test knowing its socket.
          reply.destination = packet->source;
          reply.payload = answer.payload;
          // Either a foreign node or a foreign socket is enough, because the device endpoint is
          // bound to one pair of the two.
          const bool forged = answer.node != kDevice || answer.socket != row.socket;
          (forged ? forger : device).Send(reply);
        }
        ++requests_seen;
      }
      std::uint32_t id = 0, status = 0;
      BinaryData address, received;
      // A time-out of 0 takes what is there and returns, so the loop goes back to serving messages
      // and the device.
      while (engine.WaitReply(channel, &id, &status, &address, &received, 0)) {
        // Copied out at once, since the next turn reuses the same variable.
        reports.push_back({id, status, Bytes(received.bytes().begin(), received.bytes().end())});
        // Each report on a unicast ends its request. A broadcast reports replies and goes on, so
        // only its status 5 counts.
        if (status == kStatusTimedOut || !row.broadcast) ++ended;
        quiet_since = std::chrono::steady_clock::now();
      }
      // The quiet time catches reports that should not come. With every packet delayed by 500 ms,
      // the late reply arrives about 1000 ms after the send and the time-out at 200 ms, so the
      // wait until about 1700 ms covers it.
      if (ended >= requests && std::chrono::steady_clock::now() - quiet_since > std::chrono::milliseconds(1500)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    engine.Close();
  }
  WSACleanup();

  std::vector<std::uint32_t> statuses;
  for (const Report& report : reports) statuses.push_back(report.status);
  // The whole list is compared, so a surplus report fails the test just as a missing or misplaced
  // one does.
  EXPECT_EQ(statuses, row.statuses) << row.behaviour;
  if (!row.answered_data.empty()) {
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front().status, kStatusAnswered);
    EXPECT_EQ(reports.front().data, row.answered_data) << row.behaviour;
  }
  if (row.traced) {
    // Read after the engine has closed; binary mode leaves the line ends as they were written.
    std::ifstream in(platform::StateFolder() / "trace" / (tracekit::ProgramName() + ".log"), std::ios::binary);
    std::stringstream trace;
    trace << in.rdbuf();
    EXPECT_NE(trace.str().find(row.traced), std::string::npos) << row.behaviour << "\n" << trace.str();
  }
  // A row without a count holds -1, so an expected count of 0 is still checked.
  if (row.requests_seen >= 0) {
    EXPECT_EQ(requests_seen, row.requests_seen) << row.behaviour;
  }
}

// The prefix makes the reply match an HBM request, so that only its size decides what happens to
// it. Sizes below three stay without it, as the copy would run past the end.
Bytes Sized(std::size_t size, std::uint8_t fill) {
  Bytes bytes(size, fill);
  if (size >= 3) std::memcpy(bytes.data(), "hbm", 3);
  return bytes;
}

// Some counts follow from the faults. With each packet doubled, one broadcast reaches the device
// twice, and two answers doubled again give four replies before the time-out. In LostReplyResent
// requests 0 and 2 stay unanswered, so each of the two queued requests needs two sends, four in
// all. In SilentMidRequest the first is answered at once and the second uses up its three sends,
// again four. EverySendLost expects 0, as nothing gets through.
const Row kRows[] = {
    {"EverySendLost", "every send lost gives status 5", {"--loss", "1"}, kDeviceSocket, false, Text("HBM"), 3, 200,
     [](const Bytes&, int) { return Replies({Text("hbm")}); }, {5, 5}, {}, 0},
    {"LostReplyResent", "a lost reply is resent and answered on the next send", {}, kDeviceSocket, false, Text("HBM"),
     3, 300,
     [](const Bytes&, int nth) { return nth == 0 || nth == 2 ? std::vector<Answer>{} : Replies({Text("hbm1")}); },
     {4, 4}, Text("hbm1"), 4},
    {"LossyHub", "on a hub that loses half of all packets, resends get both requests answered",
     {"--loss", "0.5"}, kDeviceSocket, false, Text("HBM"), 20, 100,
     [](const Bytes&, int) { return Replies({Text("hbm")}); }, {4, 4}},
    {"DuplicatedUnicastReply", "a duplicated reply to a unicast is reported once", {"--duplicate", "1"}, kDeviceSocket,
     false, Text("HBM"), 3, 300, [](const Bytes&, int) { return Replies({Text("hbm")}); }, {4, 4}},
    {"DuplicatedBroadcastReplies", "a broadcast reports each copy and stays active", {"--duplicate", "1"},
     kDeviceSocket, true, Text("HBM"), 1, 3000, [](const Bytes&, int) { return Replies({Text("hbm")}); },
     {4, 4, 4, 4, 5}},
    {"ReplyAfterTimeOut", "a reply after status 5 is dropped", {"--delay", "500-500"}, kDeviceSocket, false,
     Text("HBM"), 1, 200, [](const Bytes&, int) { return Replies({Text("hbm")}); }, {5}, {}, 1, false},
    {"ForgedReplies", "forged replies are dropped (another node, another socket, another request-id) and the genuine one is taken",
     {"--allow-raw"}, kSnmpSocket, false, SysDescrMessage(kPduGetRequest, 0x21), 3, 300,
     [](const Bytes&, int nth) {
       // Silent from the second packet on, so the queued second request times out and the reports
       // are 4 and then 5.
       if (nth > 0) return std::vector<Answer>{};
       // The first two differ from the genuine reply only in their source, the third only in its
       // request-id. The genuine one comes last, so the engine meets every forgery while the
       // request is still open.
       return std::vector<Answer>{{kOtherNode, kSnmpSocket, SysDescrMessage(kPduGetResponse, 0x21)},
                                  {kDevice, 0x9010, SysDescrMessage(kPduGetResponse, 0x21)},
                                  {kDevice, kSnmpSocket, SysDescrMessage(kPduGetResponse, 0x22)},
                                  {kDevice, kSnmpSocket, SysDescrMessage(kPduGetResponse, 0x21)}};
     },
     {4, 5}, SysDescrMessage(kPduGetResponse, 0x21)},
    {"BroadcastNodeSender", "a reply claiming the broadcast node is dropped, even for a broadcast", {"--allow-raw"},
     kSnmpSocket, true, SysDescrMessage(kPduGetRequest, 0x21), 1, 500,
     [](const Bytes&, int) { return std::vector<Answer>{{kBroadcastNode, kSnmpSocket, SysDescrMessage(kPduGetResponse, 0x21)}}; },
     {5}, {}, -1, true, "\nin IPXSocket::ReceiveIsValid() = 0"},
    {"SilentMidRequest", "a device that goes silent mid-request gives status 5", {}, kDeviceSocket, false, Text("HBM"),
     3, 300, [](const Bytes&, int nth) { return nth == 0 ? Replies({Text("hbm")}) : std::vector<Answer>{}; }, {4, 5},
     {}, 4},
    {"DatagramSizes", "0 and 1 bytes match nothing, 1025 are not received (traced), 1024 arrive whole", {},
     kDeviceSocket, false, Text("HBM"), 3, 500,
     [](const Bytes&, int) { return Replies({Bytes{}, Text("h"), Sized(1025, 'X'), Sized(1024, 'Y')}); }, {4, 4},
     Sized(1024, 'Y'), -1, true, "in DGSocket::OnReceive ReceiveFrom() LastError is 10040"},
};

// The name becomes part of the test's name, so it has to be unique and made of letters, digits and
// underscores.
std::string RowName(const ::testing::TestParamInfo<Row>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(HubFaults, ReliabilityTest, ::testing::ValuesIn(kRows), RowName);

}  // namespace
}  // namespace ipxlink::hub_fault_tests
