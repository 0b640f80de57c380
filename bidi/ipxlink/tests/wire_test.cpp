// The provider's sockets on a hub of the simulated internetwork, judged by
// tshark from the hub's capture: packet types per destination socket and
// the RIP and SAP client's RIP request.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "ber/snmp_message.h"
#include "hub_fixture.h"
#include "ipx/ipx_socket.h"
#include "platform/machine_settings.h"
#include "platform/testing/background_program.h"
#include "platform/testing/child_process.h"
#include "platform/ui/messages.h"
#include "ripsap/rip_sap_manager.h"

namespace ipxlink {
namespace {

// Dispatches this thread's window messages while the test waits; with a plain sleep they would
// stay queued. PeekMessageA returns at once on an empty queue, so the loop ends on time even when
// nothing arrives, and the 5 ms sleep keeps it from spinning.
void PumpFor(int milliseconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < until) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Network, node and socket, with the socket's high byte first: 0x900F is appended as 90, then 0F.
// Network zero means the local segment in IPX, so no route is needed.
BinaryData Destination(std::uint16_t socket) {
  BinaryData address("00000000 021000000042");
  address.AppendByte(static_cast<std::uint8_t>(socket >> 8));
  address.AppendByte(static_cast<std::uint8_t>(socket));
  return address;
}

// A hub on network 0000C0DE that captures what it carries, in a machine root
// of the test's own; skipped where tshark cannot read the capture.
class WireTest : public hub_testing::HubTest {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(tshark)) GTEST_SKIP() << "tshark is missing: run scripts/install-deps";
    // A fatal failure inside StartHub only leaves StartHub; the macro carries it out of SetUp too.
    ASSERT_NO_FATAL_FAILURE(StartHub({"--pcap", capture.string()}));
  }

  const std::filesystem::path tshark = "/usr/bin/tshark";
  // The base class is constructed first, so root already exists when this initializer runs.
  const std::filesystem::path capture = root.path() / "capture.pcap";
};

TEST_F(WireTest, TsharkSeesPacketTypeFourOnlyTowardTheSnmpSocketAndTheRipRequest) {
  ASSERT_NO_FATAL_FAILURE(JoinSegment());
  {
    // The inner block destroys the socket and the manager before WSACleanup runs.
    IPXSocket engine;
    ASSERT_TRUE(CreateEngine(engine));
    const std::uint32_t channel = engine.OpenChannel(nullptr);
    SnmpMessage message;
    message.SetCommunity("public");
    message.pdu_tag = kPduGetRequest;
    // tshark prints the id in decimal, so 0x21 comes back as 33 in the first expected row.
    message.request_id = 0x21;
    // The first byte packs two arcs as 40 * 1 + 3 = 43 = 0x2B, which makes this 1.3.6.1.2.1.1.1.0.
    const std::uint8_t oid[] = {0x2B, 6, 1, 2, 1, 1, 1, 0};
    message.AddVarbind(SnmpMessage::MakeVarbind(oid, sizeof oid, kBerNull, nullptr, 0));
    ASSERT_EQ(message.Encode(), 0);
    ASSERT_TRUE(engine.QueueRequest(channel, 1, kRequestExpectsReply, Destination(0x900F),
                                    BinaryData(message.encoded().data(), static_cast<int>(message.encoded().size())),
                                    1, 1000));
    // Same engine, channel and flag as the request above, so the differing packet type comes from
    // the destination or the payload.
    ASSERT_TRUE(engine.QueueRequest(channel, 2, kRequestExpectsReply, Destination(0x4004), BinaryData("\"HBM\""), 1, 1000));
    // The rows are compared in capture order, so both requests have to be out before the manager
    // starts sending.
    PumpFor(300);
    RipSapManager manager;
    const std::uint16_t types[] = {0x0004};
    ASSERT_TRUE(manager.Start(types, 1, 120, 60));
    PumpFor(800);
    manager.Stop();
    engine.Close();
  }
  WSACleanup();
  // The capture is read only after the hub has ended.
  ASSERT_EQ(hub_->Stop(), 0);
  auto run = platform::testing::RunProgram(
      tshark, {"-r", capture.string(), "-T", "fields", "-E", "separator=|", "-e", "ipx.dst.socket", "-e",
               "ipx.packet_type", "-e", "snmp.request_id", "-e", "ipxrip.packet_type", "-e", "ipxrip.route_vector"});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  std::vector<std::string> rows;
  std::istringstream lines(run.output);
  // Each frame's line carries the separators even where its fields are empty; a line without one
  // is other output and is dropped.
  for (std::string line; std::getline(lines, line);)
    if (line.find('|') != std::string::npos) rows.push_back(line);
  // No display filter is set, so one more captured frame, such as a repeated request or a SAP
  // query to 0x0452, fails the comparison. The RIP row has no SNMP id, operation 1 (request) and
  // network 0xffffffff.
  EXPECT_EQ(rows, (std::vector<std::string>{"0x900f|0x04|33||", "0x4004|0x00|||", "0x0453|0x00||1|0xffffffff"}))
      << run.output;
}

TEST_F(WireTest, TsharkDecodesTheSweepsRipRequestNearestQueryAndThreeSapQueries) {
  // The temporary stream is closed at the end of this statement, so the script is complete on disk
  // before the router starts.
  std::ofstream(root.path() / "router.script") << "network 0000BEEF hops 1\n"
                                                  "sap 9000 \"PSRV1\" 0000BEEF:020000000031:8060 hops 1\n";
  platform::testing::BackgroundProgram router(
      platform::testing::ToolBuildPath("ipxnet"),
      {"router", "--node", "0200000000FE", "--attach", ready.string(), "--script", (root.path() / "router.script").string(),
       "--ready", (root.path() / "router.ready").string()},
      root.path() / "router.out");
  // Without this wait the client's first request could go out before the router is there to
  // answer.
  ASSERT_TRUE(platform::testing::WaitForFile(root.path() / "router.ready")) << router.Output();
  ASSERT_NO_FATAL_FAILURE(JoinSegment());
  {
    RipSapManager manager;
    const std::uint16_t types[] = {0x0004, 0x9000, 0x090B};
    ASSERT_TRUE(manager.Start(types, 3, 120, 60));
    // The whole sweep has to fit in this time, as the test pumps no more before it checks the
    // results.
    PumpFor(3800);
    EXPECT_TRUE(manager.WaitReady(0));
    std::list<SapEntry> saps;
    manager.GetSapEntries(saps, 0x9000);
    // Must be fatal: front() on an empty list is undefined.
    ASSERT_EQ(saps.size(), 1u);
    EXPECT_STREQ(saps.front().server_name, "PSRV1");
    manager.Stop();
  }
  WSACleanup();
  ASSERT_EQ(router.Stop(), 0);
  ASSERT_EQ(hub_->Stop(), 0);
  // What the client sent: everything toward the well-known sockets.
  auto run = platform::testing::RunProgram(
      tshark, {"-r", capture.string(), "-Y", "ipx.dst.socket == 0x0452 || ipx.dst.socket == 0x0453", "-T", "fields",
               "-E", "separator=|", "-e", "ipx.dst.socket", "-e", "ipxrip.packet_type", "-e", "ipxsap.packet_type", "-e",
               "ipxsap.server.type"});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  std::vector<std::string> rows;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);)
    if (line.find('|') != std::string::npos) rows.push_back(line);
  // The filter looks at the destination only, so a router frame sent to either socket would show
  // up here as well. SAP operation 3 is the nearest-server query, sent for the first type alone;
  // the operation 1 queries follow in the order of the types array.
  EXPECT_EQ(rows, (std::vector<std::string>{"0x0453|1||", "0x0452||3|0x0004", "0x0452||1|0x0004", "0x0452||1|0x9000",
                                            "0x0452||1|0x090b"}))
      << run.output;
}

}  // namespace
}  // namespace ipxlink
