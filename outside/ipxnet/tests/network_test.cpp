// The simulated internetwork as processes: hubs with their capture read by
// tshark, a router between two segments, scripted devices, and the hub's
// faults at their rates. Probes speak to the hubs through ipxnet's own code.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "byte_text.h"
#include "hub_endpoint.h"
#include "platform/testing/background_program.h"
#include "platform/testing/child_process.h"
#include "services.h"

namespace ipxnet {
namespace {

using platform::testing::BackgroundProgram;

constexpr Node kNodeA = {2, 0, 0, 0, 0, 2}, kNodeB = {2, 0, 0, 0, 0, 3}, kNodeC = {2, 0, 0, 0, 0, 4};
constexpr Node kRouter = {2, 0, 0, 0, 0, 0xFE}, kDevice = {2, 0, 0, 0, 0, 0x10};

// Runs ipxnet's commands as real processes under a root folder of the test's own. Start names a
// process, and that name leads to its ready and output files; Endpoint then finds a hub's port
// through the same name.
class NetworkTest : public ::testing::Test {
 protected:
  std::filesystem::path Path(const std::string& name) const { return root_.path() / name; }

  // A process of ipxnet, waited for through its ready file.
  BackgroundProgram& Start(const std::string& name, std::vector<std::string> args) {
    // The arguments are taken by value, so the ready option can be added without touching the
    // caller's list.
    args.push_back("--ready");
    args.push_back(Path(name + ".ready").string());
    programs_.push_back(std::make_unique<BackgroundProgram>(platform::testing::ToolBuildPath("ipxnet"), args,
                                                            Path(name + ".out")));
    // Waiting here lets the caller go straight on: once the file exists, the process can be spoken
    // to, and a later Start may depend on it.
    EXPECT_TRUE(platform::testing::WaitForFile(Path(name + ".ready"))) << programs_.back()->Output();
    return *programs_.back();
  }
  // A ready file that cannot be read gives port 0, which shows up as a failed Bind in Endpoint.
  std::uint16_t HubPort(const std::string& name) { return ReadReadyPort(Path(name + ".ready")).value_or(0); }

  std::unique_ptr<HubEndpoint> Endpoint(const std::string& hub, const Node& node, std::uint16_t socket) {
    auto endpoint = std::make_unique<HubEndpoint>(HubPort(hub));
    EXPECT_TRUE(endpoint->Bind(node, socket));
    return endpoint;
  }
  void Send(HubEndpoint& from, const IpxAddress& to, const std::string& bytes, std::uint8_t type = 0,
            std::uint8_t transport_control = 0) {
    IpxPacket packet;
    packet.type = type;
    packet.transport_control = transport_control;
    // The source is the address the endpoint bound, so frames sent this way pass the hub's check
    // for foreign sources.
    packet.source = from.address();
    packet.destination = to;
    packet.payload = BytesFromText(bytes);
    ASSERT_TRUE(from.Send(packet));
  }
  // The next packet within timeout_ms (really).
  std::optional<IpxPacket> Next(HubEndpoint& at, int timeout_ms = 3000) {
    // The deadline is fixed once, and each wait gets just what is left of it, so waking up without
    // a frame does not lengthen the total. A frame that arrives but does not read as a packet also
    // ends the call with nullopt.
    const std::uint64_t deadline = NowMilliseconds() + static_cast<std::uint64_t>(timeout_ms);
    for (;;) {
      if (auto frame = at.ReceiveFrame()) return ReadPacket(*frame);
      const std::uint64_t now = NowMilliseconds();
      if (now >= deadline) return std::nullopt;
      WaitReadable({&at.socket()}, static_cast<int>(deadline - now));
    }
  }
  std::size_t CountWithin(HubEndpoint& at, int timeout_ms) {
    // The timeout applies to each packet anew: counting ends after timeout_ms of quiet, not
    // timeout_ms after the call.
    std::size_t count = 0;
    while (Next(at, timeout_ms)) ++count;
    return count;
  }
  void WriteFile(const std::string& name, const std::string& text) { std::ofstream(Path(name)) << text; }

  // Declared before the programs and so destroyed after them; the folder outlives the processes
  // that write into it.
  platform::testing::ScopedMachineRoot root_;
  std::vector<std::unique_ptr<BackgroundProgram>> programs_;
};

// A SAP general response for one print server, as byte text.
std::string SapResponseText() {
  auto packets = SapResponses(2, {Service{0x9000, "PS-TEST-QNPC", {0xC0DE, kNodeB, 0x6001}, 1}});
  return HexBytes(packets[0]);
}

TEST_F(NetworkTest, TsharkDecodesTheCaptureAsIpxRipSapAndSnmp) {
  const std::filesystem::path tshark = "/usr/bin/tshark";
  if (!std::filesystem::exists(tshark)) GTEST_SKIP() << "tshark is missing: run scripts/install-deps";
  // The five frames sent below are the five rows expected from tshark, in the same order, so
  // neither may change alone.
  auto& hub = Start("hub", {"hub", "--network", "0000C0DE", "--pcap", Path("capture.pcap").string()});
  auto a = Endpoint("hub", kNodeA, 0x4000);
  auto rip = Endpoint("hub", kNodeA, 0x0453);
  auto sap = Endpoint("hub", kNodeA, 0x0452);
  auto snmp = Endpoint("hub", kNodeA, 0x4002);  // tshark takes some low sockets for other protocols
  Send(*a, {0, kBroadcast, 0x0453}, "00 01 FF FF FF FF FF FF FF FF");
  // The RIP and SAP answers go out from their well-known sockets to a neutral one, so the source
  // socket is what tells tshark the protocol.
  Send(*rip, {0xC0DE, kNodeB, 0x4002}, "00 02 0000C0DE 0001 0002 0000BEEF 0002 0003");
  Send(*a, {0xC0DE, kNodeB, 0x0452}, "00 01 90 00");
  Send(*sap, {0xC0DE, kNodeB, 0x4002}, SapResponseText());
  Send(*snmp, {0xC0DE, kNodeB, 0x900F},
       "30 26 02 01 00 04 06 \"public\" A1 19 02 01 C8 02 01 00 02 01 00 30 0E 30 0C 06 08 2B 06 01 02 01 01 01 00 05 00",
       4);
  // Gives the hub time to take in the last datagram; a stop before that would cost a frame in both
  // the count and the capture.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(hub.Stop(), 0);
  EXPECT_NE(hub.Output().find("5 frames forwarded"), std::string::npos) << hub.Output();
  auto run = platform::testing::RunProgram(
      tshark, {"-r", Path("capture.pcap").string(), "-T", "fields", "-E", "separator=|", "-e", "ipxrip.packet_type",
               "-e", "ipxrip.route_vector", "-e", "ipxrip.hops", "-e", "ipxsap.packet_type", "-e",
               "ipxsap.server.type", "-e", "ipxsap.server.name", "-e", "ipxsap.server.socket", "-e", "ipx.packet_type",
               "-e", "snmp.request_id", "-e", "snmp.name"});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  std::vector<std::string> rows;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    // Rows of fields always hold the separator, so this drops other lines that tshark prints.
    if (line.find('|') != std::string::npos) rows.push_back(line);
  }
  ASSERT_EQ(rows.size(), 5u) << run.output;
  // The columns follow the order of the -e options, and an empty one means the frame lacks that
  // field. The request's FFFF in the hops place prints as 65535.
  EXPECT_EQ(rows[0], "1|0xffffffff|65535|||||0x00||");
  // Several values of one field come joined by a comma, here the two routes of one response.
  EXPECT_EQ(rows[1], "2|0x0000c0de,0x0000beef|1,2|||||0x00||");
  EXPECT_EQ(rows[2], "|||1|0x9000|||0x00||");
  EXPECT_EQ(rows[3], "|||2|0x9000|PS-TEST-QNPC|0x6001|0x00||");
  // The request-id is the single byte C8. BER integers are signed, so it prints as 200 - 256 =
  // -56.
  EXPECT_EQ(rows[4], "|||||||0x04|-56|1.3.6.1.2.1.1.1.0");
}

class RouterTest : public NetworkTest {
 protected:
  // Both hubs come first, since the router finds its two segments through their ready files. No
  // hub serves network FACE; it exists in the script alone, so that RIP has a distant network to
  // list.
  void SetUp() override {
    Start("c0de", {"hub", "--network", "0000C0DE"});
    Start("beef", {"hub", "--network", "0000BEEF"});
    WriteFile("router.script",
              "network 0000FACE hops 2\n"
              "sap 0004 \"FS1\" 0000BEEF:020000000020:0451 hops 1\n"
              "sap 9000 \"PS-TEST-QNPC\" 0000BEEF:020000000010:6001 hops 1\n");
    Start("router", {"router", "--node", "0200000000FE", "--attach", Path("c0de.ready").string(),
                     Path("beef.ready").string(), "--script", Path("router.script").string()});
  }
};

TEST_F(RouterTest, AFrameCrossesWithItsTransportControlRaisedAndDiesAtSixteen) {
  auto a = Endpoint("c0de", kNodeA, 0x5000);
  auto b = Endpoint("beef", kNodeB, 0x5000);
  Send(*a, {0xBEEF, kNodeB, 0x5000}, "01 02");
  auto crossed = Next(*b);
  ASSERT_TRUE(crossed);
  // Sent with 0, it arrives with 1, and the source still names the sender's own network, not the
  // router.
  EXPECT_EQ(crossed->transport_control, 1);
  EXPECT_EQ(crossed->source, (IpxAddress{0xC0DE, kNodeA, 0x5000}));
  // At 14 the frame still crosses. It is read here so that the later silence can be blamed on the
  // next frame alone.
  Send(*a, {0xBEEF, kNodeB, 0x5000}, "03", 0, 14);
  ASSERT_TRUE(Next(*b));
  // At 15 the crossing would raise the count to 16, which is one too many.
  Send(*a, {0xBEEF, kNodeB, 0x5000}, "04", 0, 15);
  EXPECT_FALSE(Next(*b, 300)) << "a frame at 15 hops reached the other segment";
}

TEST_F(RouterTest, ABroadcastToTheOtherNetworkIsBroadcastThere) {
  auto a = Endpoint("c0de", kNodeA, 0x5000);
  auto b = Endpoint("beef", kNodeB, 0x5000);
  auto c = Endpoint("beef", kNodeC, 0x5000);
  Send(*a, {0xBEEF, kBroadcast, 0x5000}, "05");
  // Both stations share the socket number, so each must get its own copy from the hub of the other
  // segment.
  EXPECT_TRUE(Next(*b));
  EXPECT_TRUE(Next(*c));
}

TEST_F(RouterTest, RipListsTheNetworksOneHopFurtherAndSapAndDiagnosticsAnswer) {
  auto a = Endpoint("c0de", kNodeA, 0x4000);
  Send(*a, {0, kBroadcast, 0x0453}, "00 01 FF FF FF FF FF FF FF FF");
  auto rip = Next(*a);
  ASSERT_TRUE(rip);
  EXPECT_EQ(rip->source, (IpxAddress{0xC0DE, kRouter, 0x0453}));
  // After the operation 2 come entries of network, hops and ticks. The script's 2 hops for FACE
  // are announced as 3, and ticks are one more than hops in both entries. The asker's own network
  // is not listed.
  EXPECT_EQ(HexBytes(rip->payload), "0002" "0000BEEF00010002" "0000FACE00030004");

  Send(*a, {0, kRouter, 0x0452}, "00 03 00 04");
  auto nearest = Next(*a);
  ASSERT_TRUE(nearest);
  // The script advertises two services, but only one has type 4, so a single 64-byte entry proves
  // that the type was honoured.
  ASSERT_EQ(nearest->payload.size(), 2u + 64);
  EXPECT_EQ(HexBytes(std::span(nearest->payload).subspan(0, 4)), "00040004");

  Send(*a, {0, kRouter, 0x0452}, "00 01 90 00");
  auto general = Next(*a);
  ASSERT_TRUE(general);
  // A general query, operation 1, is answered with 2, while the nearest query above, operation 3,
  // got 4.
  EXPECT_EQ(HexBytes(std::span(general->payload).subspan(0, 4)), "00029000");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&general->payload[4])), "PS-TEST-QNPC");

  Send(*a, {0, kRouter, 0x0456}, "00 00");
  auto diagnostics = Next(*a);
  ASSERT_TRUE(diagnostics);
  EXPECT_EQ(diagnostics->payload[4], 3);
  // Byte 8 is the network count: 5 bytes up to the component count, then the 3 components.
  EXPECT_EQ(diagnostics->payload[8], 2) << "both segments listed";
}

class DevicesTest : public NetworkTest {
 protected:
  void SetUp() override { Start("hub", {"hub", "--network", "0000C0DE"}); }
  // Kept apart from SetUp, because a test may write a script of its own instead. The extra text
  // lands after the fileserver line.
  void Script(const std::string& extra = "") {
    WriteFile("devices.script", "station " + Path("hub.ready").string() +
                                    " 020000000010\n"
                                    "answer 2102 \"HBM\" = \"hbm\" 01\n"
                                    "repeat 2\n"
                                    "answer 2102 \"QUA\" = \"qua\" 02\n"
                                    "delay 150\n"
                                    "answer 900F 30 = 30 10 02 01 00 04 06 \"public\" A2 03 02 01 00\n"
                                    "fileserver \"FS1\"\n" + extra);
  }
};

TEST_F(DevicesTest, ScriptedAnswersRepeatWaitAndTakeTheRequestId) {
  Script();
  Start("devices", {"devices", Path("devices.script").string()});
  auto a = Endpoint("hub", kNodeA, 0x2102);
  // The message is longer than the scripted prefix; the trailing 04 must not keep it from
  // matching.
  Send(*a, {0, kDevice, 0x2102}, "\"HBM\" 04");
  for (int copy = 0; copy < 2; ++copy) {
    auto reply = Next(*a);
    ASSERT_TRUE(reply) << "copy " << copy;
    EXPECT_EQ(HexBytes(reply->payload), "68626D01");
    EXPECT_EQ(reply->source, (IpxAddress{0xC0DE, kDevice, 0x2102}));
  }
  // Taken before the send, so the measured time covers the whole delay and the lower bound of 150
  // cannot fail through a slow start.
  const std::uint64_t sent = NowMilliseconds();
  Send(*a, {0, kDevice, 0x2102}, "\"QUA\"");
  ASSERT_TRUE(Next(*a));
  EXPECT_GE(NowMilliseconds() - sent, 150u);

  auto snmp = Endpoint("hub", kNodeA, 0x4000);
  Send(*snmp, {0, kDevice, 0x900F}, "30 15 02 01 00 04 06 \"public\" A1 08 02 01 C8 02 01 00 02 01 00 30 00", 4);
  auto reply = Next(*snmp);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->type, 4);
  // Byte 17 is the request-id in the scripted reply, where the script says 00; C8 comes from the
  // request just sent.
  EXPECT_EQ(reply->payload[17], 0xC8);

  auto fs = Endpoint("hub", kNodeA, 0x4001);
  // The question is broadcast, as a client does that does not know a server yet; a station with a
  // fileserver line has to answer it.
  Send(*fs, {0, kBroadcast, 0x0452}, "00 03 00 04");
  auto nearest = Next(*fs);
  ASSERT_TRUE(nearest);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&nearest->payload[4])), "FS1");
}

TEST_F(DevicesTest, AfterKillMinusNineANewProcessAnswersOnTheSameSocketsAtOnce) {
  Script();
  // A killed process cannot release its sockets, so the hub still holds bindings to a port where
  // nobody listens, and the new process has to take them over.
  Start("devices", {"devices", Path("devices.script").string()}).Kill();
  // Start waits for this file. If the old one stayed, the wait would end at once, before the new
  // process had bound anything.
  std::filesystem::remove(Path("devices.ready"));
  Start("devices", {"devices", Path("devices.script").string()});
  auto a = Endpoint("hub", kNodeA, 0x2102);
  Send(*a, {0, kDevice, 0x2102}, "\"HBM\"");
  EXPECT_TRUE(Next(*a, 1000));
}

TEST_F(DevicesTest, AnAnswerFallsSilentAfterItsTime) {
  WriteFile("devices.script", "station " + Path("hub.ready").string() +
                                  " 020000000010\nanswer 2102 00 = 01\nsilent-after 300\n");
  Start("devices", {"devices", Path("devices.script").string()});
  auto a = Endpoint("hub", kNodeA, 0x2102);
  Send(*a, {0, kDevice, 0x2102}, "00");
  EXPECT_TRUE(Next(*a));
  // After 350 ms both the start of the process and its first answer lie further back than the 300
  // ms of the script, so silence is due counted from either.
  std::this_thread::sleep_for(std::chrono::milliseconds(350));
  Send(*a, {0, kDevice, 0x2102}, "00");
  EXPECT_FALSE(Next(*a, 300));
}

TEST_F(NetworkTest, TheHubsLossDuplicationAndDelayActAtTheirRates) {
  // Fixed seeds make the hubs' draws repeat; the tolerances below then cover what the sockets
  // themselves add.
  Start("lossy", {"hub", "--network", "0000C0DE", "--loss", "0.5", "--seed", "11"});
  Start("doubling", {"hub", "--network", "0000BEEF", "--duplicate", "0.5", "--seed", "12"});
  Start("slow", {"hub", "--network", "0000FACE", "--delay", "60-90"});
  for (const char* hub : {"lossy", "doubling"}) {
    auto from = Endpoint(hub, kNodeA, 0x5000);
    auto to = Endpoint(hub, kNodeB, 0x5000);
    std::size_t arrived = 0;
    for (int i = 0; i < 400; ++i) {
      Send(*from, {0, kNodeB, 0x5000}, "01");
      // Read as we go, so the receiving socket's buffer never overflows.
      if (i % 25 == 24) arrived += CountWithin(*to, 20);
    }
    // Collects what is still on its way after the last batch, ending after 300 ms of quiet.
    arrived += CountWithin(*to, 300);
    if (std::string(hub) == "lossy") {
      // Half of 400 frames is 200 with a standard deviation of 10, so the margin is four of them.
      EXPECT_NEAR(static_cast<double>(arrived), 200.0, 40.0);
    } else {
      // All 400 arrive and about half come twice, 400 + 200 = 600, with the same spread.
      EXPECT_NEAR(static_cast<double>(arrived), 600.0, 40.0);
    }
  }
  auto from = Endpoint("slow", kNodeA, 0x5000);
  auto to = Endpoint("slow", kNodeB, 0x5000);
  for (int i = 0; i < 5; ++i) {
    const std::uint64_t sent = NowMilliseconds();
    Send(*from, {0, kNodeB, 0x5000}, "01");
    ASSERT_TRUE(Next(*to));
    const std::uint64_t took = NowMilliseconds() - sent;
    EXPECT_GE(took, 60u);
    // The longest delay is 90 ms; the other 100 allow for process scheduling on a busy machine.
    EXPECT_LE(took, 190u);
  }
}

TEST_F(NetworkTest, TheHubPrintsWhatItDroppedAndTheProbesRefuseBadWords) {
  auto& hub = Start("hub", {"hub", "--network", "0000C0DE"});
  auto a = Endpoint("hub", kNodeA, 0x5000);
  // Ten bytes are less than a header, so this frame counts as short.
  a->SendBytes(std::vector<std::uint8_t>(10, 0xFF));
  // The source names kNodeC, while the endpoint that sends it is bound as kNodeA.
  auto forged = WritePacket(IpxPacket{0, 0, {0, kNodeB, 0x5000}, {0xC0DE, kNodeC, 0x5000}, {1}});
  a->SendBytes(forged);
  a->SendBytes(std::vector<std::uint8_t>(1501, 0xFF));
  // The same forged frame once more, this time through the send command. The command succeeds
  // because the hub drops the frame without telling the sender.
  auto run = platform::testing::RunProgram(platform::testing::ToolBuildPath("ipxnet"),
                                           {"send", Path("hub.ready").string(), "--raw", HexBytes(forged)});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  // The datagrams must have reached the hub before it stops and prints its counts.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(hub.Stop(), 0);
  EXPECT_NE(hub.Output().find("1 short"), std::string::npos) << hub.Output();
  // One came from the endpoint and one from the send command.
  EXPECT_NE(hub.Output().find("2 with a foreign source"), std::string::npos) << hub.Output();
  EXPECT_NE(hub.Output().find("1 oversized"), std::string::npos) << hub.Output();

  // Creates the file with nothing in it; it is needed for the last check of this test.
  std::ofstream(Path("empty.script")).flush();
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"hub"}, "usage"},
      {{"hub", "--network", "00000000"}, "invalid network"},
      {{"hub", "--network", "0000C0DE", "--loss", "1.5"}, "invalid probability"},
      {{"hub", "--network", "0000C0DE", "--delay", "90-60"}, "invalid delay"},
      {{"send", Path("missing.ready").string(), "--from", "0000C0DE:020000000002:4000", "--to",
        "00000000:020000000003:4000", "01"},
       "cannot read a hub's port"},
      {{"send", Path("hub.ready").string(), "--from", "0000C0DE:02000000002:4000", "--to",
        "00000000:020000000003:4000", "01"},
       "invalid address"},
      {{"listen", Path("hub.ready").string(), "FFFFFFFFFFFF", "4000"}, "invalid node"},
      {{"devices", Path("missing.script").string()}, "cannot read the script"},
      {{"devices", root_.path().string()}, "cannot read the script '" + root_.path().string() + "': it is a folder, not a file"},
      {{"router", "--node", "0200000000FE", "--attach", Path("hub.ready").string(), "--script", root_.path().string()},
       "cannot read the script '" + root_.path().string() + "': it is a folder, not a file"},
      {{"hub", "--network", "0000C0DE", "--pcap", root_.path().string()},
       "cannot create the capture file '" + root_.path().string() + "': it is a folder, not a file"},
      {{"frobnicate"}, "unknown command"},
  };
  // A failure must show twice, in a non-zero exit code and in a message that names the cause, so a
  // crash without words does not pass.
  for (const auto& c : cases) {
    auto bad = platform::testing::RunProgram(platform::testing::ToolBuildPath("ipxnet"), c.args);
    EXPECT_NE(bad.exit_code, 0) << c.args[0];
    EXPECT_NE(bad.output.find(c.says), std::string::npos) << bad.output;
  }
  // A devices script without a station is refused at once, never run silently
  // for ever (timeout ends such a run with 124 after 20 s).
  auto empty = platform::testing::RunProgram(
      "/usr/bin/timeout", {"20", platform::testing::ToolBuildPath("ipxnet").string(), "devices", Path("empty.script").string()});
  // Exactly 1 is expected, because a mere non-zero check would also accept the 124 of a run that
  // had to be timed out.
  EXPECT_EQ(empty.exit_code, 1) << empty.output;
  EXPECT_NE(empty.output.find("empty.script: the script has no stations"), std::string::npos) << empty.output;
}

}  // namespace
}  // namespace ipxnet
