// Independent judges of what the codec writes and reads: Debian's snmpd
// answers our requests over UDP on loopback (RFC 1420 carries the same bytes
// over IPX), and openssl's DER reader parses every request kind as its golden
// text dump says.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ber/request_counter.h"
#include "ber/snmp_message.h"
#include "codecs/object_ids.h"
#include "codecs/request_kinds.h"
#include "codecs/snmp_codec.h"
#include "platform/testing/child_process.h"
#include "snmp_agent.h"

namespace ipxlink {
namespace {

using platform::testing::ScopedMachineRoot;

// The closing FF lies outside ASCII, so a reply that matches shows the octets crossed snmpd and
// the parser unchanged.
const char kStatusRow1[] = "@BDC ST\r\nST:04;IQ:5A;\xFF";
const char kDeviceIdRow1[] = "MFG:QUARN;MDL:LP-100;CMD:ZEV;";
const char kStatusRow130[] = "@BDC ST\r\nST:01;\xFF";

// Takes the bytes up to the terminating zero and leaves that zero out, so a row's text must hold
// no zero byte of its own.
std::vector<std::uint8_t> Octets(const char* text) {
  return {reinterpret_cast<const std::uint8_t*>(text),
          reinterpret_cast<const std::uint8_t*>(text) + std::char_traits<char>::length(text)};
}

// The tail brings its own leading dot. The enterprise number is the build's, so the rows move with
// it: for 32473, ".1.2.2.1.1.1.4.1" gives 1.3.6.1.4.1.32473.1.2.2.1.1.1.4.1.
std::string Dotted(const char* tail) {
  return "1.3.6.1.4.1." + std::to_string(INKHOST_SNMP_ENTERPRISE) + tail;
}

// One snmpd serves the whole suite, and the tests only read from it, so their order doesn't
// matter. The request counter outlives a test: one that checks a particular ID sets it first.
class SnmpdPeer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new ScopedMachineRoot;
    snmpagent::AgentConfig config;
    config.community = SnmpCommunity();
    config.sys_descr = "Stand-in print server";
    // The last number of each OID is the row. Row 130 is there because it no longer fits in one
    // base-128 byte, and row 9 is left out so that a request for it fails.
    config.rows = {snmpagent::OctetRow(Dotted(".1.2.2.1.1.1.4.1"), Octets(kStatusRow1)),
                   snmpagent::OctetRow(Dotted(".1.2.2.1.1.1.1.1"), Octets(kDeviceIdRow1)),
                   snmpagent::OctetRow(Dotted(".1.2.2.1.1.1.4.130"), Octets(kStatusRow130)),
                   snmpagent::IntegerRow("1.3.6.1.2.1.25.3.5.1.1.1", 3)};
    std::string error;
    // A failed start leaves agent_ null and the reason in error. Both are kept, so that SetUp can
    // fail each test with the reason before Ask uses the pointer.
    agent_ = snmpagent::SnmpAgent::Start(root_->path() / "snmpd", config, error).release();
    start_error_ = new std::string(error);
  }
  static void TearDownTestSuite() {
    // The agent goes before root_, since it was started on a directory under that root.
    delete agent_;
    delete root_;
    delete start_error_;
  }
  void SetUp() override { ASSERT_NE(agent_, nullptr) << *start_error_; }

  // Sends the request and returns snmpd's answer (empty when none came).
  static BinaryData Ask(const BinaryData& request, int timeout_ms = 2000) {
    auto answer = agent_->Exchange({request.bytes().begin(), request.bytes().end()}, timeout_ms);
    if (!answer) return {};
    return BinaryData(answer->data(), static_cast<int>(answer->size()));
  }

  // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and can't
  // stand in a function that returns one.
  static BinaryData Request(int kind, std::uint32_t index) {
    BinaryData data;
    EXPECT_TRUE(BuildSnmpRequest(kind, index, data));
    return data;
  }

  static inline ScopedMachineRoot* root_ = nullptr;
  static inline snmpagent::SnmpAgent* agent_ = nullptr;
  static inline std::string* start_error_ = nullptr;
};

TEST_F(SnmpdPeer, AnswersTheWorkedExample) {
  SnmpMessage request;
  request.pdu_tag = kPduGetNextRequest;
  request.request_id = 0x17;
  request.SetCommunity(SnmpCommunity());
  // 2B packs the first two numbers, 1 * 40 + 3 = 43; the rest follow one byte each, giving
  // 1.3.6.1.2.1.1.1.0.
  const std::uint8_t sys_descr_0[] = {0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00};
  request.AddVarbind(SnmpMessage::MakeVarbind(sys_descr_0, 8, kBerNull, nullptr, 0));
  ASSERT_EQ(request.Encode(), 0);
  BinaryData answer = Ask(BinaryData(request.encoded().data(), static_cast<int>(request.encoded().size())));
  ASSERT_FALSE(answer.empty());
  SnmpMessage reply;
  reply.SetEncoded(answer.data(), static_cast<std::uint32_t>(answer.length()));
  ASSERT_EQ(reply.Decode(), 0);
  EXPECT_EQ(reply.pdu_tag, kPduGetResponse);
  EXPECT_EQ(reply.request_id, 0x17);
  EXPECT_EQ(reply.error_status, 0);
  EXPECT_EQ(reply.community(), SnmpCommunity());
  // Tag 02, length 01, value 17: the request ID as it stands in the reply's raw bytes, checked
  // apart from our own decoder.
  EXPECT_NE(answer.HexText(0x7FFFFFFF, 0).find("020117"), std::string::npos);
  // GetNext of sysDescr.0 answers the object after it.
  ASSERT_EQ(reply.VarbindCount(), 1);
  auto oid = SnmpMessage::GetVarbindOid(reply.GetVarbind(0))->value();
  // Hex text of equal case sorts as its bytes do, so the string comparison shows the OID moved
  // forward: 2B06010201010200, for instance, is greater at its seventh byte.
  EXPECT_GT(BinaryData(oid.data(), static_cast<int>(oid.size())).HexText(0x7FFFFFFF, 0), "2B06010201010100");
}

TEST_F(SnmpdPeer, RowsComeBackThroughTheParsers) {
  struct Case {
    const char* what;
    int request_kind;
    std::uint32_t index;
    int parse_kind;
    bool found;
    std::vector<std::uint8_t> payload;
    // The row number read back from the reply's OID. For row 130 it must be 130, not the 2 that
    // the last byte of 81 02 would give.
    std::uint32_t byte;
  } cases[] = {
      {"status of row 1", REQ_STATUS, 1, REQ_STATUS, true, Octets(kStatusRow1), 1},
      {"device ID of row 1", REQ_DEVICE_ID, 1, REQ_DEVICE_ID, true, Octets(kDeviceIdRow1), 1},
      {"status of a missing row", REQ_STATUS, 9, REQ_STATUS, false, {}, 0},
      {"status of row 130", REQ_STATUS, 130, REQ_STATUS, true, Octets(kStatusRow130), 130},
  };
  for (const Case& c : cases) {
    BinaryData answer = Ask(Request(c.request_kind, c.index));
    ASSERT_FALSE(answer.empty()) << c.what;
    std::uint32_t byte = 0;
    BinaryData payload;
    EXPECT_EQ(ParseSnmpReply(answer, c.parse_kind, &byte, payload, nullptr), c.found) << c.what;
    // The parser's false alone could also mean an unreadable reply. Decoding it here shows that
    // snmpd did answer, and with an error.
    if (!c.found) {
      SnmpMessage reply;
      reply.SetEncoded(answer.data(), static_cast<std::uint32_t>(answer.length()));
      ASSERT_EQ(reply.Decode(), 0) << c.what;
      EXPECT_EQ(reply.error_status, 2) << c.what;  // noSuchName
      continue;
    }
    EXPECT_EQ(std::vector<std::uint8_t>(payload.bytes().begin(), payload.bytes().end()), c.payload) << c.what;
    EXPECT_EQ(byte, c.byte) << c.what;
  }
}

TEST_F(SnmpdPeer, ARowAbove127NeedsItsIndexInBase128) {
  // The index as a single byte 82 is no identifier at all: snmpd drops the request.
  SnmpMessage request;
  request.pdu_tag = kPduGetRequest;
  request.request_id = 0x55;
  request.SetCommunity(SnmpCommunity());
  BinaryData oid = BuildObjectIds().status_row;
  // 82 has its high bit set, which says another byte follows, but the OID ends there.
  oid.AppendByte(0x82);
  request.AddVarbind(SnmpMessage::MakeVarbind(oid.data(), oid.length(), kBerNull, nullptr, 0));
  ASSERT_EQ(request.Encode(), 0);
  // Silence is the expected result, so the whole time-out is waited out; 500 ms keeps that short.
  EXPECT_TRUE(Ask(BinaryData(request.encoded().data(), static_cast<int>(request.encoded().size())), 500).empty());
  // In base 128 (81 02) the row answers.
  BinaryData payload;
  // Also shows that snmpd is still running and has the row, so the silence above came from the
  // encoding. 130 = 1 * 128 + 2, hence 81 02.
  EXPECT_TRUE(ParseSnmpReply(Ask(Request(REQ_STATUS, 130)), REQ_STATUS, nullptr, payload, nullptr));
}

TEST_F(SnmpdPeer, AnswersARequestIdAbove127AsItWasSent) {
  // C8 is 200. In a single content byte its high bit is the sign, so BER reads -56; snmpd must
  // echo that byte and our decoder must still give 200.
  ReseedSnmpRequestCounter(0xC8);
  BinaryData request = Request(REQ_STATUS, 1);
  EXPECT_NE(request.HexText(0x7FFFFFFF, 0).find("0201C8"), std::string::npos);
  BinaryData answer = Ask(request);
  ASSERT_FALSE(answer.empty());
  EXPECT_NE(answer.HexText(0x7FFFFFFF, 0).find("0201C8"), std::string::npos);
  SnmpMessage reply;
  reply.SetEncoded(answer.data(), static_cast<std::uint32_t>(answer.length()));
  ASSERT_EQ(reply.Decode(), 0);
  EXPECT_EQ(reply.request_id, 0xC8);
}

TEST_F(SnmpdPeer, WalksThePrinterStatusWithGetNext) {
  SnmpMessage request;
  request.pdu_tag = kPduGetNextRequest;
  request.request_id = TakeSnmpRequestId();
  request.SetCommunity(SnmpCommunity());
  // The GetNext starts from hr_printer_status and must land on the one integer row seeded, row 1
  // with value 3. The parser gives the row in byte and the value in number.
  ASSERT_TRUE(SnmpAddNullBinding(request, BuildObjectIds().hr_printer_status));
  ASSERT_EQ(request.Encode(), 0);
  BinaryData answer = Ask(BinaryData(request.encoded().data(), static_cast<int>(request.encoded().size())));
  std::uint32_t byte = 0, number = 0;
  BinaryData payload;
  ASSERT_TRUE(ParseSnmpReply(answer, 18, &byte, payload, &number));
  EXPECT_EQ(number, 3u);
  EXPECT_EQ(byte, 1u);
}

// The first of these directories that holds openssl wins; otherwise the bare name is left for
// RunProgram to resolve.
std::filesystem::path Openssl() {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"})
    if (std::filesystem::exists(std::filesystem::path(dir) / "openssl")) return std::filesystem::path(dir) / "openssl";
  return "openssl";
}

TEST(OpensslReader, ParsesEveryRequestKindAsItsGoldenSays) {
  ScopedMachineRoot root;
  // Both values are part of the encoded requests, so a build with others would differ from the
  // goldens in every such field.
  if (INKHOST_SNMP_ENTERPRISE != 32473 || std::string(SnmpCommunity()) != "public")
    GTEST_SKIP() << "the goldens hold the default enterprise number and community";
  // IPXLINK_WRITE_GOLDENS=1 rewrites the goldens from openssl's output.
  const bool write = std::getenv("IPXLINK_WRITE_GOLDENS") != nullptr;
  for (int kind : {0, 1, 2, 3, 4, 5, 8, 10, 11, 12, 13, 14, 15, 16, 17}) {
    // Reseeded for each kind, so that a golden's request ID doesn't depend on the kinds or tests
    // run before it.
    ReseedSnmpRequestCounter(0x17);
    BinaryData request;
    ASSERT_TRUE(BuildSnmpRequest(kind, 130, request)) << kind;
    const auto der = root.path() / ("kind" + std::to_string(kind) + ".der");
    {
      // The inner block closes the stream, so the bytes are on disk before openssl opens the file.
      std::ofstream out(der, std::ios::binary);
      out.write(reinterpret_cast<const char*>(request.data()), request.length());
    }
    auto run = platform::testing::RunProgram(Openssl(), {"asn1parse", "-inform", "DER", "-i", "-in", der.string()});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const std::string golden =
        std::string(IPXLINK_TEST_DATA) + "/snmp_request_kind_" + std::to_string(kind) + ".txt";
    if (write) {
      // In this mode nothing is compared, so a passing run says only that openssl could parse each
      // request.
      std::ofstream(golden, std::ios::binary) << run.output;
      continue;
    }
    std::ifstream in(golden, std::ios::binary);
    ASSERT_TRUE(in) << golden;
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(run.output, expected.str()) << "kind " << kind;
  }
}

}  // namespace
}  // namespace ipxlink
