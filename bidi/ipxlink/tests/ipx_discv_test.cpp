// The IPX discovery's reply handlers, driven directly: what each reply adds
// to the found devices, which step follows, and the results' texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ber/snmp_message.h"
#include "codecs/object_ids.h"
#include "devices/protocol_ids.h"
#include "discovery/discv_thread.h"
#include "ipxdiscv/discovery_steps.h"
#include "ipxdiscv/ipx_discv.h"
#include "platform/machine_root.h"
#include "platform/testing/child_process.h"

namespace ipxlink {
namespace {

// Drives the IPX discovery's reply handlers without a network. Helper functions build raw QNPC,
// hbm and SNMP replies byte by byte, and the fixture supplies a window, a device table and a
// started discovery. A test feeds replies to OnReply in the order of the steps they answer, then
// compares the queue of unsent steps, the result labels and the table's entries. The queue keeps
// earlier steps, so the expected lists hold the whole chain since Make. Tests that run several
// cases end the discovery and empty the table between them, because the cases use the same node.
const std::uint8_t kBridgeSource[12] = {0, 0, 0xC0, 0xDE, 2, 0, 0, 0, 0, 0x30, 0, 0};
// Must equal bytes 4 to 9 of kBridgeSource: the replies come from that source and the tests look
// the device up by this node.
const NodeAddress kBridgeNode = {2, 0, 0, 0, 0, 0x30};

// The 12 bytes are network 0000C0DE, node 020000000030 and socket 0000. The zero socket matters: a
// request that shows another socket must have taken it from elsewhere.
BinaryData BridgeSource() { return BinaryData(kBridgeSource, 12); }

// Builds "hbm" followed by items of one tag byte, one length byte and the text. The length is a
// single byte, so a text must stay under 256 characters. Nothing ends the list but the end of the
// reply.
BinaryData Hbm(std::vector<std::pair<std::uint8_t, std::string>> items) {
  BinaryData reply(reinterpret_cast<const std::uint8_t*>("hbm"), 3);
  for (const auto& [tag, text] : items) {
    reply.AppendByte(tag);
    reply.AppendByte(static_cast<std::uint8_t>(text.size()));
    for (char c : text) reply.AppendByte(static_cast<std::uint8_t>(c));
  }
  return reply;
}

// Lays out a 14-byte header and then the body: "QUARN" in bytes 0 to 4, 'q' in 5, the sub-code in
// 6, the unit in 7, the code with its high byte first in 8 and 9, and zeros in 10 to 13. Code
// 0x0022 thus becomes 00 22.
BinaryData Qnpc(std::uint8_t sub_code, std::uint8_t unit, std::uint16_t code, std::vector<std::uint8_t> rest) {
  BinaryData reply(reinterpret_cast<const std::uint8_t*>("QUARN"), 5);
  // The braces need one element type, and code >> 8 is already an int, so the other values are
  // widened to int and each is narrowed again when appended.
  for (int byte : {int{'q'}, int{sub_code}, int{unit}, code >> 8, code & 0xFF, 0, 0, 0, 0}) {
    reply.AppendByte(static_cast<std::uint8_t>(byte));
  }
  for (std::uint8_t byte : rest) reply.AppendByte(byte);
  return reply;
}

// One variable of an SNMP reply. The value holds the content bytes alone; tag and length are added
// when the message is encoded.
struct Binding {
  BinaryData oid;
  std::uint8_t tag;
  std::vector<std::uint8_t> value;
};

// Works on a copy, so the shared ObjectIds bases stay unchanged. In BER a sub-identifier of 128 or
// more, such as the 192 of an address row, takes more than one byte, which is why the tail is not
// appended as plain bytes.
BinaryData Oid(const BinaryData& base, std::initializer_list<std::uint32_t> tail) {
  BinaryData oid = base;
  for (std::uint32_t sub : tail) AppendSubIdentifier(oid, sub);
  return oid;
}

// Leaves out a terminating null, as an octet string carries its own length.
std::vector<std::uint8_t> TextBytes(const std::string& text) { return {text.begin(), text.end()}; }

// Encodes the bindings, in their order, as one GetResponse and returns the bytes as they would
// arrive in a datagram. A failed encoding is reported as a test failure here, though the function
// still returns.
BinaryData SnmpReply(const std::vector<Binding>& bindings) {
  SnmpMessage message;
  message.pdu_tag = kPduGetResponse;
  message.SetCommunity("public");
  for (const Binding& b : bindings) {
    message.AddVarbind(SnmpMessage::MakeVarbind(b.oid.data(), b.oid.length(), b.tag, b.value.data(),
                                                static_cast<int>(b.value.size())));
  }
  EXPECT_EQ(message.Encode(), 0);
  const auto bytes = message.encoded();
  return BinaryData(bytes.data(), static_cast<int>(bytes.size()));
}

// Holds what a discovery leans on. The discovery keeps to the window of thread_ and the address of
// table_, so both are declared before it and are destroyed after it.
class IpxDiscvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    thread_ = DiscvThread::Launch();
    ASSERT_TRUE(thread_);
    window_ = thread_->GetWindow();
    ASSERT_NE(window_, nullptr);
  }
  // The order matters: the discovery is ended and destroyed while the thread that owns its window
  // still runs. A test may have reset discovery_ itself, hence the check.
  void TearDown() override {
    if (discovery_) discovery_->End();
    discovery_.reset();
    thread_.reset();
  }
  // Replaces the previous discovery without calling End on it, so a test that calls this in a loop
  // ends the old one first. The returned reference is good until the next call or reset.
  IPXDiscv& Make(const char* key, ProviderSettings settings = {}) {
    discovery_ = std::make_unique<IPXDiscv>(nullptr, nullptr, &table_, &settings);
    EXPECT_EQ(discovery_->Begin(window_, key, 77, nullptr, nullptr), DISCV_OK);
    return *discovery_;
  }
  // Reads the results filed under 77, the number Make gives to Begin, until ReadResult returns
  // something other than DISCV_OK. What one call has read does not come back in the next, so a
  // test can check for no results and later for one.
  std::vector<std::string> Results() {
    std::vector<std::string> labels;
    DiscoveryResult result;
    while (Discovery::ReadResult(77, &result) == DISCV_OK) labels.push_back(result.label);
    return labels;
  }
  // Lists the codes in queue order. A test compares the full list, so an extra step fails it just
  // as a missing one does.
  std::vector<std::uint32_t> Steps() const {
    std::vector<std::uint32_t> codes;
    for (const auto& step : discovery_->unsent_steps()) codes.push_back(step.code);
    return codes;
  }

  platform::testing::ScopedMachineRoot root_;
  DiscvThreadPtr thread_;
  HWND window_ = nullptr;
  DeviceTable table_;
  std::unique_ptr<IPXDiscv> discovery_;
};

// The key holds two places to search, Local and network 0000BEEF, with the switch RIRO=0 between
// them. The switch also covers the place named before it: each of the two gets an SNMP probe and
// neither gets a RIRO probe.
TEST_F(IpxDiscvTest, FirstTurnProbesEveryKeyBySwitch) {
  IPXDiscv& discovery = Make("Local;RIRO=0;0000BEEF");
  discovery.Turn(0);
  // The switch changes the discovery's copy for every key.
  EXPECT_EQ(Steps(), (std::vector<std::uint32_t>{DISCV_REQ_SNMP_PROBE, DISCV_REQ_SNMP_PROBE}));
  // Index 1 is the probe for 0000BEEF. Its address reads as network 0000BEEF, node FFFFFFFFFFFF
  // for every station there, and socket 900F.
  const auto& broadcast = discovery.unsent_steps()[1].destination;
  EXPECT_EQ(broadcast.HexText(0, 0), "0000BEEFFFFFFFFFFFFF900F");
}

// Firmware below 5.05 reports the printer straight from the probe's reply; from 5.05 on a status
// request comes first. So "V4.20" and "4" report at once, while "5.05" itself, "5.10" and "9"
// wait.
TEST_F(IpxDiscvTest, RiroFirmwareDecidesWhenThePrinterIsReported) {
  struct Case {
    const char* firmware;
    bool waits_for_status;
  };
  // IWversion 5.05; a text under four characters is read whole.
  const Case cases[] = {{"V4.20", false}, {"5.10", true}, {"5.05", true}, {"9", true}, {"4", false}};
  for (const Case& c : cases) {
    IPXDiscv& discovery = Make("Local");
    // Tag 0xFA carries the model, 0xFB the firmware text and 0x01 the four address bytes C0 00 02
    // 07, which are 192.0.2.7. The address needs an explicit length of 4, as its second byte is
    // zero and would end a plain C string.
    discovery.OnReply(DISCV_REQ_RIRO_PROBE, kStatusAnswered, BridgeSource(),
                      Hbm({{0xFA, "Model 7"}, {0xFB, c.firmware}, {0x01, std::string("\xC0\x00\x02\x07", 4)}}));
    // The firmware text goes into the label as it was received, "V" included, although the
    // comparison looks only at the number.
    const std::string label = std::string("[Stelvar]=[RIRO:RWSN]Model 7(FirmV:") + c.firmware +
                              ")[NW=00, PS=, Port=0]";
    // The waiting firmware must show the status step and no result yet. A time-out of that step,
    // with an empty reply, then still reports the printer with the very same label.
    if (c.waits_for_status) {
      EXPECT_EQ(Results(), std::vector<std::string>{}) << c.firmware;
      EXPECT_EQ(Steps(), std::vector<std::uint32_t>{DISCV_REQ_RIRO_STATUS}) << c.firmware;
      discovery.OnReply(DISCV_REQ_RIRO_STATUS, kStatusTimedOut, BridgeSource(), BinaryData());
    }
    EXPECT_EQ(Results(), std::vector<std::string>{label}) << c.firmware;
    table_.Lock();
    DeviceEntry* printer = table_.Find(kBridgeNode, kDevicePrinter, 1, false);
    ASSERT_NE(printer, nullptr);
    EXPECT_EQ(printer->ip_address, (std::array<std::uint8_t, 4>{0xC0, 0, 2, 7}));
    table_.Unlock();
    // The next case uses the same node. Without the Clear, the printer of this case could satisfy
    // the lookup of the next one.
    discovery_->End();
    table_.Clear();
  }
}

// Follows one server through its chain: address, ports, NetWare mode, print server, then one
// status request for each printer.
TEST_F(IpxDiscvTest, QnpcServerReportsOnePrinterPerPortPair) {
  IPXDiscv& discovery = Make("Local");
  DeviceEntry server;
  server.node = kBridgeNode;
  server.server_name = "PS1-QNPC";
  // Copies network and node only. The server's socket is given separately as an attribute, so the
  // 8060 at the end of the expected destination can only stem from there, the reply's source
  // having socket 0000.
  for (int i = 0; i < 10; ++i) server.ipx_address[static_cast<std::size_t>(i)] = kBridgeSource[i];
  const std::uint16_t socket = 0x8060;
  server.protocols.Set(PROTOCOL_QNPC, 0x8003);
  server.SetAttribute(PROTOCOL_QNPC, 0, &socket);
  // The server is put in by hand, so its state is set to the step whose reply comes first; the
  // following replies then find the state left by the one before.
  server.interrogation_state = DISCV_REQ_QNPC_ADDRESS;
  discovery.found_devices().Add(server);

  std::vector<std::uint8_t> address(13, 0);
  address[9] = 10, address[10] = 0, address[11] = 0, address[12] = 5;
  discovery.OnReply(DISCV_REQ_QNPC_ADDRESS, kStatusAnswered, BridgeSource(), Qnpc(0, 0, 0x0010, address));
  // Pairs (2,1), (2,2) and (2,3): three ports, the last pair included.
  discovery.OnReply(DISCV_REQ_QNPC_PORTS, kStatusAnswered, BridgeSource(), Qnpc(0, 0, 0, {2, 1, 2, 2, 2, 3}));
  std::vector<std::uint8_t> netware(60, 0);
  netware[0] = 1;  // mode bit 0: the name and port come next
  discovery.OnReply(DISCV_REQ_QNPC_NETWARE, kStatusAnswered, BridgeSource(), Qnpc(1, 0, 0x0020, netware));
  // The body has the name from byte 1 on, padded with zeros, and the port in byte 49. They appear
  // in the label as PS=PSERVER and Port=4, and NW=01 is the mode byte of the reply before.
  std::vector<std::uint8_t> print_server(50, 0);
  const std::string name = "PSERVER";
  std::copy(name.begin(), name.end(), print_server.begin() + 1);
  print_server[49] = 4;
  discovery.OnReply(DISCV_REQ_QNPC_PRINT_SERVER, kStatusAnswered, BridgeSource(), Qnpc(1, 0, 0x0022, print_server));
  // Each of the first three codes was queued by the reply to the step before it, and the
  // print-server reply queues three status requests at once, one for each pair.
  EXPECT_EQ(Steps(), (std::vector<std::uint32_t>{DISCV_REQ_QNPC_PORTS, DISCV_REQ_QNPC_NETWARE,
                                                 DISCV_REQ_QNPC_PRINT_SERVER, DISCV_REQ_QNPC_PORT_STATUS,
                                                 DISCV_REQ_QNPC_PORT_STATUS, DISCV_REQ_QNPC_PORT_STATUS}));
  // Requests go to the server's own socket.
  EXPECT_EQ(discovery.unsent_steps()[0].destination.HexText(0, 0), "0000C0DE0200000000308060");
  EXPECT_EQ(Results(), std::vector<std::string>{});
  // A time-out of a port's status still reports its printer (port from the request's unit byte).
  discovery.OnReply(DISCV_REQ_QNPC_PORT_STATUS, kStatusTimedOut, BridgeSource(), Qnpc(0, 2, 0x0013, {}));
  discovery.OnReply(DISCV_REQ_QNPC_PORT_STATUS, kStatusTimedOut, BridgeSource(), Qnpc(0, 1, 0x0013, {}));
  discovery.OnReply(DISCV_REQ_QNPC_PORT_STATUS, kStatusTimedOut, BridgeSource(), Qnpc(0, 3, 0x0013, {}));
  // All three labels are equal because Port=4 is the port on the print server, not the port from
  // the printer's own pair.
  const std::string label = "[Morvane]=[QNPC:RW-N][NW=01, PS=PSERVER, Port=4]";
  EXPECT_EQ(Results(), (std::vector<std::string>{label, label, label}));
  table_.Lock();
  EXPECT_EQ(table_.size(), 4);  // the server and its three printers
  table_.Unlock();
}

// The port pairs of a 0x204 reply start after the 14-byte maker header and
// run to the datagram's end: every whole pair (2, port) names a printer, and
// no header byte is read as a pair.
TEST_F(IpxDiscvTest, QnpcPortsReplyGivesOnePrinterPerWholePairAfterTheHeader) {
  const struct {
    const char* what;
    // Lands in byte 6 of the header, next to the unit in byte 7. Sub-code 2 with unit 5 looks like
    // the pair (2, 5), so a reader that started too early would make a printer on port 5.
    std::uint8_t sub_code;
    std::uint8_t unit;
    // The field does not limit the reading. 0x0207 claims 519 bytes over a body of two and its own
    // bytes look like the pair (2, 7), yet only the pair (2, 1) after the header counts.
    std::uint16_t length_field;  // header bytes 12-13
    std::vector<std::uint8_t> body;
    std::vector<std::uint32_t> ports;
  } cases[] = {
      {"three pairs give three printers", 0, 0, 6, {2, 1, 2, 2, 2, 3}, {1, 2, 3}},
      {"a single pair is read", 0, 0, 2, {2, 9}, {9}},
      {"a length whose high byte is 2 is no port", 0, 0, 0x0207, {2, 1}, {1}},
      {"a sub-code of 2 is no port", 2, 5, 2, {2, 4}, {4}},
      {"a half pair at the end is not read", 0, 0, 3, {2, 1, 2}, {1}},
      {"pairs not starting with 2 name no port", 0, 0, 4, {1, 5, 2, 6}, {6}},
      {"a reply with no pairs makes no printer", 0, 0, 0, {}, {}},
  };
  for (const auto& c : cases) {
    IPXDiscv& discovery = Make("Local");
    DeviceEntry server;
    server.node = kBridgeNode;
    server.server_name = "PS1-QNPC";
    for (int i = 0; i < 10; ++i) server.ipx_address[static_cast<std::size_t>(i)] = kBridgeSource[i];
    server.protocols.Set(PROTOCOL_QNPC, 0x8003);
    // Starts the server directly at the ports step, as no address reply is fed here.
    server.interrogation_state = DISCV_REQ_QNPC_PORTS;
    discovery.found_devices().Add(server);
    BinaryData reply = Qnpc(c.sub_code, c.unit, 0, c.body);
    BinaryData framed;
    // Qnpc leaves bytes 12 and 13 zero, so the reply is copied with the case's length put there,
    // high byte first.
    for (int i = 0; i < reply.length(); ++i) {
      std::uint8_t byte = reply[i];
      if (i == 12) byte = static_cast<std::uint8_t>(c.length_field >> 8);
      if (i == 13) byte = static_cast<std::uint8_t>(c.length_field & 0xFF);
      framed.AppendByte(byte);
    }
    discovery.OnReply(DISCV_REQ_QNPC_PORTS, kStatusAnswered, BridgeSource(), framed);
    std::vector<std::uint32_t> ports;
    // The cursor starts at -1, before the first unit, and NextUnit moves it on until no printer of
    // this node is left. With no printers the loop body never runs and the port list stays empty.
    std::int32_t cursor = -1;
    while (DeviceEntry* printer = discovery.found_devices().NextUnit(kBridgeNode, kDevicePrinter, &cursor)) {
      std::uint32_t port = 0;
      printer->GetAttribute(PROTOCOL_QNPC, &port, nullptr);
      ports.push_back(port);
    }
    EXPECT_EQ(ports, c.ports) << c.what;
    discovery_->End();
    table_.Clear();
  }
}

// The probe's reply leads to the maker request, a reply to that without a maker object leads to
// the printer walk, and each new row asks for the next one.
TEST_F(IpxDiscvTest, GeneralSnmpDeviceWalksItsPrinters) {
  const ObjectIds& ids = BuildObjectIds();
  IPXDiscv& discovery = Make("Local");
  discovery.OnReply(DISCV_REQ_SNMP_PROBE, kStatusAnswered, BridgeSource(),
                    SnmpReply({{Oid(ids.sys_descr, {0}), kBerOctetString, TextBytes("Agent box")},
                               {Oid(ids.ip_ad_ent_addr, {127, 0, 0, 1}), kBerOctetString, {127, 0, 0, 1}},
                               {Oid(ids.ip_ad_ent_addr, {192, 0, 2, 7}), kBerOctetString, {192, 0, 2, 7}}}));
  // No maker object: a general device.
  discovery.OnReply(DISCV_REQ_SNMP_MAKER_INFO, kStatusAnswered, BridgeSource(),
                    SnmpReply({{Oid(ids.sys_descr, {0}), kBerOctetString, TextBytes("Agent box")}}));
  discovery.OnReply(DISCV_REQ_SNMP_PRINTER_WALK, kStatusAnswered, BridgeSource(),
                    SnmpReply({{Oid(ids.hr_device_descr, {1}), kBerOctetString, TextBytes("Simulated printer")},
                               {Oid(ids.hr_printer_status, {1}), kBerInteger, {3}}}));
  // The table wrapped: row 1 again ends the walk.
  discovery.OnReply(DISCV_REQ_SNMP_PRINTER_WALK, kStatusAnswered, BridgeSource(),
                    SnmpReply({{Oid(ids.hr_device_descr, {1}), kBerOctetString, TextBytes("Simulated printer")},
                               {Oid(ids.hr_printer_status, {1}), kBerInteger, {3}}}));
  // The first walk step comes from the maker reply and the second from row 1. The repeated row 1
  // adds neither a third step nor a second result.
  EXPECT_EQ(Steps(), (std::vector<std::uint32_t>{DISCV_REQ_SNMP_MAKER_INFO, DISCV_REQ_SNMP_PRINTER_WALK,
                                                 DISCV_REQ_SNMP_PRINTER_WALK}));
  EXPECT_EQ(Results(),
            std::vector<std::string>{"[General]=[SNMP:RW-N] hrDevice[1]=Simulated printer  hrStatus[1]=3 "});
  table_.Lock();
  DeviceEntry* printer = table_.Find(kBridgeNode, kDevicePrinter, 0, false);
  ASSERT_NE(printer, nullptr);
  EXPECT_EQ(printer->ip_address, (std::array<std::uint8_t, 4>{192, 0, 2, 7}));
  table_.Unlock();
}

// Each reply names a new row, so the repeated-row check never ends this walk and only the row
// limit can.
TEST_F(IpxDiscvTest, AWalkThatNeverEndsStopsAfterItsRows) {
  const ObjectIds& ids = BuildObjectIds();
  IPXDiscv& discovery = Make("Local");
  discovery.OnReply(DISCV_REQ_SNMP_PROBE, kStatusAnswered, BridgeSource(),
                    SnmpReply({{Oid(ids.sys_descr, {0}), kBerOctetString, TextBytes("Endless")}}));
  discovery.OnReply(DISCV_REQ_SNMP_MAKER_INFO, kStatusAnswered, BridgeSource(),
                    SnmpReply({{Oid(ids.sys_descr, {0}), kBerOctetString, TextBytes("Endless")}}));
  // The count must stay above kMaxWalkRows, or the loop would finish before the limit is reached.
  for (std::uint32_t row = 1; row <= 400; ++row) {
    discovery.OnReply(DISCV_REQ_SNMP_PRINTER_WALK, kStatusAnswered, BridgeSource(),
                      SnmpReply({{Oid(ids.hr_printer_status, {row}), kBerInteger, {1}}}));
  }
  int walks = 0;
  for (std::uint32_t code : Steps()) walks += code == DISCV_REQ_SNMP_PRINTER_WALK;
  // One request comes from the maker reply, and each of the first kMaxWalkRows - 1 rows asks for
  // another. The row that reaches the limit asks for nothing, and neither do those after it.
  EXPECT_EQ(walks, 1 + IPXDiscv::kMaxWalkRows - 1);
}

// A maker's interface found by the SNMP probe: one whose print-server name
// ends in neither "QNSN" nor "SNMP" goes into the provider's table but gives
// no result and no further step; an "SNMP" one walks its port rows next.
TEST_F(IpxDiscvTest, MakerInterfacesFoundBySnmpAreTabledAndOnlySomeWalk) {
  const ObjectIds& ids = BuildObjectIds();
  struct Case {
    const char* name;
    std::vector<std::uint32_t> steps;
    const char* label;
  };
  const Case cases[] = {
      {"PSRV-DORSK", {DISCV_REQ_SNMP_MAKER_INFO}, "[Plinter/Dorsk]=(HardV:01.02)(FirmV:03.04)Agent box[NW=00, PS=, Port=0]"},
      {"PSRV-SNMP", {DISCV_REQ_SNMP_MAKER_INFO, DISCV_REQ_SNMP_PORT_WALK}, "Agent box[NW=00, PS=, Port=0]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases use the same node, so the first case's interface has to go before the second is
    // looked up.
    table_.Clear();
    IPXDiscv& discovery = Make("Local");
    discovery.OnReply(DISCV_REQ_SNMP_PROBE, kStatusAnswered, BridgeSource(),
                      SnmpReply({{Oid(ids.sys_descr, {0}), kBerOctetString, TextBytes("Agent box")}}));
    // The version values are two bytes each and are shown as two-digit numbers: 01 02 becomes
    // HardV:01.02 and 03 04 becomes FirmV:03.04. Only the PSRV-DORSK label shows them.
    discovery.OnReply(DISCV_REQ_SNMP_MAKER_INFO, kStatusAnswered, BridgeSource(),
                      SnmpReply({{Oid(ids.server_name, {0}), kBerOctetString, TextBytes(c.name)},
                                 {Oid(ids.hardware_version, {0}), kBerInteger, {0x01, 0x02}},
                                 {Oid(ids.firmware_version, {0}), kBerInteger, {0x03, 0x04}}}));
    EXPECT_EQ(Steps(), c.steps);
    EXPECT_EQ(Results(), std::vector<std::string>{});
    table_.Lock();
    const DeviceEntry* interface = table_.Find(kBridgeNode, kDeviceInterface, 0, false);
    ASSERT_NE(interface, nullptr);
    EXPECT_EQ(interface->label, c.label);
    // The device is tabled as an interface only; a printer entry for the same node would be wrong
    // at this stage.
    EXPECT_EQ(table_.Find(kBridgeNode, kDevicePrinter, 0, false), nullptr);
    table_.Unlock();
    discovery_->End();
    discovery_.reset();
  }
}

// QUARN stands inside the description, not at its start, and is still recognised: the reply queues
// no maker request and leaves no device behind.
TEST_F(IpxDiscvTest, MakerDescriptionsAreLeftToTheMakersProtocols) {
  const ObjectIds& ids = BuildObjectIds();
  IPXDiscv& discovery = Make("Local");
  discovery.OnReply(DISCV_REQ_SNMP_PROBE, kStatusAnswered, BridgeSource(),
                    SnmpReply({{Oid(ids.sys_descr, {0}), kBerOctetString, TextBytes("X QUARN print server")}}));
  EXPECT_EQ(Steps(), std::vector<std::uint32_t>{});
  EXPECT_EQ(discovery.found_devices().size(), 0);
}

}  // namespace
}  // namespace ipxlink
