// ipxnet's own readers and writers: frames, control messages, addresses, the
// byte-text notation, RIP, SAP, diagnostics and the SNMP request-id.
#include <gtest/gtest.h>

#include "byte_text.h"
#include "services.h"
#include "wire.h"

namespace ipxnet {
namespace {

// The default payload of 3 makes 33 bytes, 30 of them the IPX header, so the cases below can spoil
// single header bytes at known places.
std::vector<std::uint8_t> Packet(std::size_t payload = 3) {
  IpxPacket packet;
  packet.destination = {0xC0DE, {2, 0, 0, 0, 0, 3}, 0x2102};
  packet.source = {0xC0DE, {2, 0, 0, 0, 0, 2}, 0x4000};
  packet.payload.assign(payload, 0xAB);
  return WritePacket(packet);
}

TEST(Frames, TheHubsShapeChecksNameEachFault) {
  auto wrong_checksum = Packet();
  // An unused checksum is FFFF; changing its low byte alone gives FFFE, so a check of just the
  // first byte would not notice.
  wrong_checksum[1] = 0xFE;
  auto long_length = Packet();
  // Byte 3 is the low byte of the length field: it now says 34 while 33 bytes are there.
  long_length[3] += 1;
  auto extra_byte = Packet();
  extra_byte.push_back(0);
  const auto whole = Packet();
  // One byte short of a header. Its length field still says 33, so the expected kShort also shows
  // that the size is judged before the length field.
  const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + 29);
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    FrameFault fault;
  } cases[] = {
      {"a whole packet", Packet(), FrameFault::kNone},
      {"a header alone", Packet(0), FrameFault::kNone},
      {"29 bytes", cut, FrameFault::kShort},
      {"nothing", {}, FrameFault::kShort},
      {"a length field one more than the bytes", long_length, FrameFault::kLength},
      {"a byte more than the length field", extra_byte, FrameFault::kLength},
      {"checksum FFFE", wrong_checksum, FrameFault::kChecksum},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckFrame(c.bytes), c.fault) << c.what;
}

TEST(Frames, APacketReadsBackAsWritten) {
  auto packet = ReadPacket(Packet(5));
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->destination, (IpxAddress{0xC0DE, {2, 0, 0, 0, 0, 3}, 0x2102}));
  EXPECT_EQ(packet->source.socket, 0x4000);
  EXPECT_EQ(packet->payload.size(), 5u);
  EXPECT_EQ(AddressText(packet->destination), "0000C0DE:020000000003:2102");
  EXPECT_EQ(ParseAddress("0000c0de:020000000003:2102"), packet->destination);
  // In turn: a node of eleven digits, a wrong separator, a digit that is not hex, and no text at
  // all.
  for (const char* bad : {"0000C0DE:02000000003:2102", "0000C0DE-020000000003:2102", "0000C0DG:020000000003:2102", ""}) {
    EXPECT_FALSE(ParseAddress(bad)) << bad;
  }
}

TEST(ControlMessages, EachOperationRoundTripsAndWrongSizesAreRefused) {
  for (std::uint8_t op : {kControlBind, kControlUnbind, kControlBound, kControlRefused, kControlRoute, kControlRouted}) {
    // Every field that follows the operation is non-zero, so the message has something to write
    // whichever of them an operation carries.
    ControlMessage m{op, 0xBEEF, {2, 0, 0, 0, 0, 9}, 0x900F, 3};
    auto bytes = WriteControl(m);
    auto back = ReadControl(bytes);
    ASSERT_TRUE(back) << op;
    EXPECT_EQ(back->operation, op);
    bytes.push_back(0);
    EXPECT_FALSE(ReadControl(bytes)) << "one byte too many for " << op;
  }
  EXPECT_FALSE(ReadControl(std::vector<std::uint8_t>{'I', 'P', 'X', 'H', 'Z'}));
}

TEST(ByteText, HexPairsQuotedTextAndLoneDigits) {
  // Hex digits pair up where two stand together, and a digit without a neighbour is a byte of its
  // own. In 0x41 the x parts the digits, which gives 00 and 41 rather than one byte. Inside quotes
  // a doubled quote stands for one quote.
  const struct {
    const char* text;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"01 A0 \"AB\"", {0x01, 0xA0, 0x41, 0x42}},
      {"1 2", {0x01, 0x02}},
      {"F", {0x0F}},
      {"0x41", {0x00, 0x41}},
      {"\"a\"\"b\"", {'a', '"', 'b'}},
      {"30,26:02", {0x30, 0x26, 0x02}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(BytesFromText(c.text), c.bytes) << c.text;
}

TEST(Services, SapResponsesCarrySevenEntriesAPacket) {
  std::vector<Service> services;
  for (int i = 0; i < 9; ++i) {
    services.push_back(Service{0x9000, "PS-" + std::to_string(i), {0xC0DE, {2, 0, 0, 0, 0, 7}, 0x6001}, 1});
  }
  auto packets = SapResponses(2, services);
  ASSERT_EQ(packets.size(), 2u);
  // Two bytes of operation, then 64 an entry: type 2, name 48, network 4, node 6, socket 2 and
  // hops 2.
  EXPECT_EQ(packets[0].size(), 2u + 7 * 64);
  EXPECT_EQ(packets[1].size(), 2u + 2 * 64);
  EXPECT_EQ(packets[1][3], 0x00);
  // The name starts after the operation and the type. Its zero padding ends the C string, and PS-7
  // is the eighth service, the first that did not fit the first packet.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&packets[1][4])), "PS-7");
}

TEST(Services, DiagnosticsListTheComponentsAndNetworksWhereTheReaderLooks) {
  auto response = DiagnosticResponse({{0xC0DE, {2, 0, 0, 0, 0, 0xFE}}});
  ASSERT_EQ(response[4], 3);  // component count at byte 4
  EXPECT_EQ(response[7], 6);  // the file server or router component
  EXPECT_EQ(response[8], 1);  // one network, at 5 + n
  EXPECT_EQ(response[9], 0);  // a LAN board, from 6 + n
  // A network entry is 11 bytes: board type 1, network 4, node 6. The node therefore ends at byte
  // 19.
  EXPECT_EQ(response.size(), 9u + 11);
  EXPECT_EQ(response[19], 0xFE);
}

TEST(Services, AScriptedSnmpAnswerTakesTheRequestsOneByteRequestId) {
  const auto request = BytesFromText("30 26 02 01 00 04 06 \"public\" A1 19 02 01 C8 02 01 00 02 01 00 30 0E 30 0C 06 08 "
                                     "2B 06 01 02 01 01 01 00 05 00");
  const auto reply = BytesFromText("30 10 02 01 00 04 06 \"public\" A2 03 02 01 00");
  auto patched = WithRequestId(reply, request);
  // The offset adds up as sequence header 2, version 3, community 8, PDU header 2 and the id's own
  // tag and length 2, which makes 17.
  EXPECT_EQ(patched[17], 0xC8);
  EXPECT_EQ(SnmpRequestIdOffset(patched), 17u);
  // A two-byte request-id in the reply is left as it is: no one-byte field to take it.
  const auto wide = BytesFromText("30 11 02 01 00 04 06 \"public\" A2 04 02 02 00 05");
  EXPECT_EQ(WithRequestId(wide, request), wide);
  // The outer length fits, but the last item claims nine bytes with none left, so the walk stops
  // at the community.
  EXPECT_FALSE(SnmpRequestIdOffset(BytesFromText("30 05 02 01 00 04 09")));
}

}  // namespace
}  // namespace ipxnet
