// BER lengths, items and SNMP messages, and the process's request counter.
#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "ber/ber_length.h"
#include "ber/ber_node.h"
#include "ber/request_counter.h"
#include "ber/snmp_message.h"
#include "bytes/binary_data.h"
#include "codecs/request_kinds.h"
#include "codecs/snmp_codec.h"
#include "platform/clock.h"

namespace ipxlink {
namespace {

// Checks the BER length, tree and SNMP message classes, and the one-byte request counter, against
// byte strings written out by hand. Expected and actual bytes both pass through Bytes, so gtest
// compares and prints plain vectors. The decoding tables go through DecodeBytes and DecodeMessage,
// which load the input and return the decoder's own result code. The encoding tests build a tree
// or message, compare its exact bytes and decode them into a fresh object. The counter tests share
// process-wide state, so each sets the counter itself before relying on its values.
std::vector<std::uint8_t> Bytes(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }
// The text mixes hex digits with quoted characters. The temporary BinaryData lives until the end
// of the full expression, so the span into it is still valid while the vector copies it.
std::vector<std::uint8_t> Bytes(const char* text) { return Bytes(BinaryData(text).bytes()); }

// The table sits on the edges where the form changes. 127 is the last value that fits one byte;
// 128 needs 81 80, a count byte followed by the value, and 256 needs two value bytes, 82 01 00.
TEST(BerLengthTest, EncodesShortAndLongForms) {
  struct Case {
    int value;
    const char* bytes;
  } cases[] = {
      {0, "00"},           {127, "7F"},          {128, "81 80"},          {255, "81 FF"},
      {256, "82 01 00"},   {65535, "82 FF FF"},  {65536, "83 01 00 00"},  {16777216, "84 01 00 00 00"},
      {2147483647, "84 7F FF FF FF"},
  };
  for (const Case& c : cases) {
    BerLength length;
    EXPECT_TRUE(length.SetValue(c.value));
    EXPECT_EQ(Bytes({length.bytes(), length.used()}), Bytes(c.bytes)) << c.value;
    EXPECT_EQ(length.value(), c.value);
    // A fresh object decodes what was just encoded, so value and used can come only from the
    // bytes.
    BerLength decoded;
    EXPECT_TRUE(decoded.Decode(length.bytes(), length.used())) << c.value;
    EXPECT_EQ(decoded.value(), c.value);
    EXPECT_EQ(decoded.used(), length.used());
  }
  // Starting from 5 shows that refusing -1 also clears the earlier value: no stale length byte may
  // be left to be sent.
  BerLength negative(5);
  EXPECT_FALSE(negative.SetValue(-1));
  EXPECT_EQ(negative.used(), 0u);
  EXPECT_EQ(negative.value(), 0);
}

// The remaining count is passed apart from the text, so a row can offer fewer bytes than exist in
// memory. 84 01 02 03 04 needs five bytes but is offered three and must fail. Five value bytes
// after 85 are refused although six bytes are offered and would hold them.
TEST(BerLengthTest, DecodeRefusesWhatItCannotReadWithinItsBytes) {
  struct Case {
    const char* bytes;
    std::size_t remaining;
    bool ok;
    std::int32_t value;
    std::uint32_t used;
  } cases[] = {
      {"80", 1, false, 0, 0},              // indefinite form
      {"85 01 02 03 04 05", 6, false, 0, 0},
      {"82 01 00", 3, true, 256, 3},
      {"82 01 00 FF", 4, true, 256, 3},
      {"82 01", 2, false, 0, 0},           // second length byte missing
      {"84 01 02 03 04", 3, false, 0, 0},  // the bytes go on, but not for this item
      {"7F", 1, true, 127, 1},
      {"", 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    auto bytes = Bytes(c.bytes);
    // The object starts with a valid length of 300, so a refused decode has to reset both value
    // and used to 0 to pass.
    BerLength length(300);
    EXPECT_EQ(length.Decode(bytes.data(), c.remaining), c.ok) << c.bytes;
    EXPECT_EQ(length.value(), c.value) << c.bytes;
    EXPECT_EQ(length.used(), c.used) << c.bytes;
  }
}

// The byte vector dies when this returns, while callers go on to read the node's value and
// children, so these tests hold only while the node does not depend on the caller's buffer.
int DecodeBytes(const char* text, BerNode& node) {
  auto bytes = Bytes(text);
  node.SetEncoded(bytes.data(), static_cast<int>(bytes.size()));
  return node.Decode();
}

// A positive result is the number of bytes the item takes, header included. 0 means there are too
// few bytes for a tag and a length, and -1 means the item is malformed. In 30 05 02 01 01 02 02 05
// the parent's five content bytes end right after the second child's header, so that child's two
// bytes lie outside the parent even though another byte follows in the buffer.
TEST(BerNodeTest, DecodeReadsWellFormedItemsAndRefusesMalformedOnes) {
  struct Case {
    const char* bytes;
    int result;
  } cases[] = {
      {"", 0},
      {"05", 0},
      {"05 00", 2},
      {"30 00", 2},
      {"30 00 FF FF", 2},                     // bytes after the item are not looked at
      {"04 03 41 42 43", 5},
      {"04 04 41 42 43", -1},                 // content beyond the bytes
      {"30 05 02 01 01 02 02 05", -1},        // a child past its parent
      {"30 03 02 01", -1},                    // header bigger than its item
      {"30 01 02", -1},                       // a child without its length byte
      {"04 84 80 00 00 00", -1},              // length not a non-negative i32
      {"04 84 7F FF FF FF 00 00", -1},        // far beyond the bytes
      {"04 80 41 42 00 00", -1},              // indefinite form
      {"30 04 04 80 00 00", -1},              // indefinite form inside
      {"04 85 00 00 00 00 01 41", -1},        // five length bytes
      {"31 03 02 01 01", 5},                  // SET decodes as a primitive
      {"A2 05 30 03 40 01 7F", 7},
  };
  for (const Case& c : cases) {
    BerNode node;
    EXPECT_EQ(DecodeBytes(c.bytes, node), c.result) << c.bytes;
  }
}

TEST(BerNodeTest, LargeAndDeepTreesDecodeWhole) {
  // 200 bindings: more nodes than a small message needs.
  BinaryData message("30 82 05 78");
  // Each binding is 7 bytes, and 200 of them make 1400, which is the 0x0578 in the header above.
  // Changing the count or the binding means changing that header too.
  for (int i = 0; i < 200; ++i) message.Append(BinaryData("30 05 06 01 2B 05 00"));
  ASSERT_EQ(message.length(), 4 + 1400);
  BerNode root;
  root.SetEncoded(message.data(), message.length());
  ASSERT_EQ(root.Decode(), 1404);
  ASSERT_EQ(root.children().size(), 200u);
  EXPECT_EQ(root.children()[199].children().size(), 2u);
  EXPECT_EQ(root.children()[199].children()[1].tag(), kBerNull);
  // 300 levels of nesting around a NULL.
  std::vector<std::uint8_t> deep = {0x05, 0x00};
  // The nesting is built from the inside out: each pass measures what exists so far and puts a
  // SEQUENCE header in front of it.
  for (int level = 0; level < 300; ++level) {
    const std::size_t content = deep.size();
    std::vector<std::uint8_t> header = {0x30};
    // The first 63 passes use two-byte headers, taking the size from 2 to 128. The other 237 use
    // four-byte headers, so the finished item has 128 + 948 = 1076 bytes.
    if (content < 128) {
      header.push_back(static_cast<std::uint8_t>(content));
    } else {
      // Two length bytes are written even where one would do, so content of 128 becomes 82 00 80.
      // BER permits such padded lengths, and the decoder has to accept them here.
      header.insert(header.end(), {0x82, static_cast<std::uint8_t>(content >> 8), static_cast<std::uint8_t>(content)});
    }
    deep.insert(deep.begin(), header.begin(), header.end());
  }
  BerNode nested;
  nested.SetEncoded(deep.data(), static_cast<int>(deep.size()));
  ASSERT_EQ(nested.Decode(), static_cast<int>(deep.size()));
  const BerNode* node = &nested;
  int depth = 0;
  // Each SEQUENCE holds exactly one child, so following the first child reaches the NULL after 300
  // steps. The pointer leads into the tree owned by nested.
  while (!node->children().empty()) {
    node = &node->children()[0];
    ++depth;
  }
  EXPECT_EQ(depth, 300);
  EXPECT_EQ(node->tag(), kBerNull);
}

TEST(BerNodeTest, TreesEncodeAndDecodeBack) {
  // The nodes are given a length of 0 and the real lengths appear only in the encoded bytes, so
  // encoding must work them out from the contents.
  BerNode sequence(kBerSequence, BerLength(0), nullptr, 0);
  const std::uint8_t oid[] = {0x2B, 0x06, 0x01};
  const std::uint8_t text[] = {'h', 'i'};
  sequence.AddChild(BerNode(kBerObjectIdentifier, BerLength(0), oid, 3));
  sequence.AddChild(BerNode(kBerOctetString, BerLength(0), text, 2));
  sequence.AddChild(BerNode(kBerNull, BerLength(0), nullptr, 0));
  // The children take 5, 4 and 2 bytes; with the two-byte header of the SEQUENCE that makes 13.
  EXPECT_EQ(sequence.ComputeLength(), 13);
  ASSERT_EQ(sequence.Encode(), 13);
  EXPECT_EQ(Bytes(sequence.encoded()), Bytes("30 0B 06 03 2B 06 01 04 02 68 69 05 00"));
  // Encoding the parent also leaves each child with its own encoded bytes.
  EXPECT_EQ(Bytes(sequence.children()[1].encoded()), Bytes("04 02 68 69"));

  BerNode decoded;
  decoded.SetEncoded(sequence.encoded().data(), static_cast<int>(sequence.encoded().size()));
  ASSERT_EQ(decoded.Decode(), 13);
  ASSERT_EQ(decoded.children().size(), 3u);
  EXPECT_EQ(decoded.children()[0].tag(), kBerObjectIdentifier);
  EXPECT_EQ(Bytes(decoded.children()[0].value()), Bytes("2B 06 01"));
  EXPECT_EQ(Bytes(decoded.children()[2].encoded()), Bytes("05 00"));

  // An IpAddress decodes, but a tree holding one does not encode.
  BerNode address;
  ASSERT_EQ(DecodeBytes("40 04 C0 00 02 07", address), 6);
  EXPECT_EQ(address.tag(), 0x40);
  EXPECT_EQ(Bytes(address.value()), Bytes("C0 00 02 07"));
  const std::uint8_t ip[] = {192, 0, 2, 7};
  BerNode unencodable(0x40, BerLength(0), ip, 4);
  EXPECT_EQ(unencodable.Encode(), -1);
  sequence.AddChild(BerNode(0x40, BerLength(0), ip, 4));
  // The sequence encoded well before this child was added, so one child that cannot be encoded
  // fails the whole tree.
  EXPECT_EQ(sequence.Encode(), -1);

  sequence.Free();
  EXPECT_EQ(sequence.tag(), 0);
  EXPECT_TRUE(sequence.children().empty());
  EXPECT_TRUE(sequence.encoded().empty());
}

// The worked example of a GetNextRequest for sysDescr.0.
constexpr const char* kCommunity = "secret";
// The lengths nest: the binding holds 10 + 2 = 12 bytes (0C), the list 14 (0E), the PDU 9 + 16 =
// 25 (19) and the message 3 + 8 + 27 = 38 (26). A change to any field has to be carried outwards
// through these.
const char* const kWorkedExample =
    "30 26 02 01 00 04 06 \"secret\" A1 19 02 01 17 02 01 00 02 01 00 30 0E 30 0C 06 08 2B 06 01 02 01 01 01 00 05 00";
// The first byte packs the first two numbers as 1 * 40 + 3 = 43, which is 2B.
const std::uint8_t kSysDescr0[] = {0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00};

void BuildWorkedExample(SnmpMessage& message) {
  message.Init();
  message.version = 0;
  message.pdu_tag = kPduGetNextRequest;
  message.request_id = 0x17;
  message.SetCommunity(kCommunity);
  message.AddVarbind(SnmpMessage::MakeVarbind(kSysDescr0, 8, kBerNull, nullptr, 0));
}

TEST(SnmpMessageTest, TheWorkedExampleEncodesExactlyAndDecodesBack) {
  SnmpMessage message;
  BuildWorkedExample(message);
  // A message reports success as 0, unlike a node, whose Encode returns a byte count.
  ASSERT_EQ(message.Encode(), 0);
  EXPECT_EQ(Bytes(message.encoded()), Bytes(kWorkedExample));

  SnmpMessage reply;
  auto bytes = Bytes(kWorkedExample);
  reply.SetEncoded(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  ASSERT_EQ(reply.Decode(), 0);
  EXPECT_EQ(reply.version, 0);
  EXPECT_EQ(reply.community(), kCommunity);
  EXPECT_EQ(reply.pdu_tag, kPduGetNextRequest);
  EXPECT_EQ(reply.request_id, 0x17);
  EXPECT_EQ(reply.error_status, 0);
  EXPECT_EQ(reply.error_index, 0);
  ASSERT_EQ(reply.VarbindCount(), 1);
  const BerNode* binding = reply.GetVarbind(0);
  EXPECT_EQ(Bytes(SnmpMessage::GetVarbindOid(binding)->value()), Bytes("2B 06 01 02 01 01 01 00"));
  EXPECT_EQ(SnmpMessage::GetVarbindValue(binding)->tag(), kBerNull);
  EXPECT_TRUE(SnmpMessage::GetVarbindValue(binding)->value().empty());
  EXPECT_EQ(reply.GetVarbind(1), nullptr);
}

// A request-id of 200 goes out as the single byte C8, without the leading zero a signed INTEGER
// would need. The 130-character community needs the long form 81 82, and it also pushes the outer
// content to 3 + 133 + 27 = 163 bytes, so the outer header grows to three bytes.
TEST(SnmpMessageTest, NumbersAndCommunitiesTakeTheirEncodedSizes) {
  SnmpMessage message;
  BuildWorkedExample(message);
  message.request_id = 200;
  message.SetCommunity(std::string(130, 'c'));
  ASSERT_EQ(message.Encode(), 0);
  auto encoded = Bytes(message.encoded());
  // 30 81 L, 02 01 00, then the community's header.
  EXPECT_EQ(std::vector<std::uint8_t>(encoded.begin() + 6, encoded.begin() + 9), Bytes("04 81 82"));
  const auto id = Bytes("02 01 C8");
  EXPECT_NE(std::search(encoded.begin(), encoded.end(), id.begin(), id.end()), encoded.end());

  SnmpMessage empty;
  EXPECT_EQ(empty.Encode(), -1);  // nothing to send without a binding
  const std::uint8_t ip[] = {10, 0, 0, 1};
  // With a binding present the refusal can come only from the value's tag 0x40, and no half-built
  // message may be left behind.
  empty.AddVarbind(SnmpMessage::MakeVarbind(kSysDescr0, 8, 0x40, ip, 4));
  EXPECT_EQ(empty.Encode(), -1);
  EXPECT_TRUE(empty.encoded().empty());
}

// Init runs before the bytes are set, so a message that was used before starts empty.
int DecodeMessage(const char* text, SnmpMessage& message) {
  auto bytes = Bytes(text);
  message.Init();
  message.SetEncoded(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  return message.Decode();
}

// A refused message must also show no bindings, so a caller that ignores the result finds nothing
// half decoded. A PDU with just its three numbers is accepted as having none. The outer length row
// claims 17 bytes where 16 follow. A two-byte request-id is refused even when it holds 200, the
// value the encoder writes in one byte.
TEST(SnmpMessageTest, DecodeRefusesMessagesOfTheWrongShape) {
  struct Case {
    const char* what;
    const char* bytes;
    int result;
    int bindings;
  } cases[] = {
      {"request-id of two bytes", "30 11 02 01 00 04 00 A2 0A 02 02 00 C8 02 01 00 02 01 00", -1, 0},
      {"outer SET", "31 10 02 01 00 04 00 A2 09 02 01 01 02 01 00 02 01 00", -1, 0},
      {"no items", "30 00", -1, 0},
      {"one item", "30 03 02 01 00", -1, 0},
      {"two items", "30 05 02 01 00 04 00", -1, 0},
      {"PDU not constructed", "30 10 02 01 00 04 00 04 09 02 01 01 02 01 00 02 01 00", -1, 0},
      {"community not a string", "30 10 02 01 00 02 00 A2 09 02 01 01 02 01 00 02 01 00", -1, 0},
      {"two PDU numbers", "30 0D 02 01 00 04 00 A2 06 02 01 01 02 01 00", -1, 0},
      {"bindings not a SEQUENCE", "30 12 02 01 00 04 00 A2 0B 02 01 01 02 01 00 02 01 00 04 00", -1, 0},
      {"three PDU numbers", "30 10 02 01 00 04 00 A2 09 02 01 01 02 01 00 02 01 00", 0, 0},
      {"empty bindings", "30 12 02 01 00 04 00 A2 0B 02 01 01 02 01 00 02 01 00 30 00", 0, 0},
      {"outer length beyond the bytes", "30 11 02 01 00 04 00 A2 09 02 01 01 02 01 00 02 01 00", -1, 0},
      {"IpAddress past its binding",
       "30 1C 02 01 00 04 00 A2 15 02 01 01 02 01 00 02 01 00 30 0A 30 08 06 02 2B 06 40 04 C0 00", -1, 0},
      {"IpAddress binding",
       "30 1E 02 01 00 04 00 A2 17 02 01 01 02 01 00 02 01 00 30 0C 30 0A 06 02 2B 06 40 04 C0 00 02 07", 0, 1},
  };
  for (const Case& c : cases) {
    SnmpMessage message;
    EXPECT_EQ(DecodeMessage(c.bytes, message), c.result) << c.what;
    EXPECT_EQ(message.VarbindCount(), c.bindings) << c.what;
    EXPECT_EQ(message.GetVarbind(0) != nullptr, c.bindings > 0) << c.what;
  }
  SnmpMessage message;
  // Index 13 is the table's last row, the well-formed IpAddress binding. A row inserted before it
  // shifts this index.
  ASSERT_EQ(DecodeMessage(cases[13].bytes, message), 0);
  const BerNode* value = SnmpMessage::GetVarbindValue(message.GetVarbind(0));
  EXPECT_EQ(value->tag(), 0x40);
  EXPECT_EQ(Bytes(value->value()), Bytes("C0 00 02 07"));
}

TEST(SnmpMessageTest, BindingAccessorsLookAtTheBindingsOwnChildren) {
  BerNode single;
  ASSERT_EQ(DecodeBytes("30 03 02 01 07", single), 5);
  EXPECT_EQ(SnmpMessage::GetVarbindOid(&single), nullptr);  // first child is no identifier
  // The addresses are compared, not the contents: the accessor returns the binding's own child,
  // which lives as long as the binding does.
  EXPECT_EQ(SnmpMessage::GetVarbindValue(&single), &single.children()[0]);
  BerNode none;
  ASSERT_EQ(DecodeBytes("30 00", none), 2);
  EXPECT_EQ(SnmpMessage::GetVarbindOid(&none), nullptr);
  EXPECT_EQ(SnmpMessage::GetVarbindValue(&none), nullptr);
}

TEST(SnmpMessageTest, AHostileOuterLengthReadsNothingPastTheBuffer) {
  // 40 bytes whose outer length claims 2^31 - 1; the buffer is exactly 40 bytes
  // long, so the sanitizer sees any read past it.
  auto bytes = Bytes("30 84 7F FF FF FF 02 01 00 04 06 \"secret\" A1 19 02 01 17 02 01 00 02 01 00 30 0E 30 0C 06 08");
  // The text gives 34 bytes; six zeros bring it to the 40 passed below.
  bytes.resize(40, 0);
  SnmpMessage message;
  message.SetEncoded(bytes.data(), 40);
  EXPECT_EQ(message.Decode(), -1);
  EXPECT_EQ(message.VarbindCount(), 0);
}

TEST(RequestCounter, SeedsFromTheWallClockAndWraps) {
  {
    platform::VirtualClock clock;  // 2000-01-01: 0x386D4380 seconds since 1970
    // The counter may already be seeded by an earlier test. Unseeding it after the virtual clock
    // is in place makes the next request take its start from that clock.
    UnseedSnmpRequestCounter();
    BinaryData request;
    ASSERT_TRUE(BuildSnmpRequest(REQ_STATUS, 1, request));
    // The seed is the low byte of the clock's seconds, 0x80. Building the request uses that value
    // up, so the next take gives 0x81.
    EXPECT_NE(request.HexText(0x7FFFFFFF, 1).find("A0 21 02 01 80 "), std::string::npos);  // the first request-id
    EXPECT_EQ(TakeSnmpRequestId(), 0x81);
  }
  ReseedSnmpRequestCounter(254);
  EXPECT_EQ(TakeSnmpRequestId(), 254);
  EXPECT_EQ(TakeSnmpRequestId(), 255);
  EXPECT_EQ(TakeSnmpRequestId(), 0);
}

// Eight threads take 8192 values each, 65536 in total, which is 256 full rounds of the 256 values.
// A lost or doubled step would make some total differ from 256.
TEST(RequestCounter, ConcurrentTakesGiveEveryValueEquallyOften) {
  ReseedSnmpRequestCounter(0);
  std::array<std::array<int, 256>, 8> counts{};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&counts, t] {
      // Each thread counts in its own row, so the counter is the only thing the threads contend
      // for. The value indexes a row of 256, so it must stay within one byte.
      for (int i = 0; i < 8192; ++i) ++counts[t][TakeSnmpRequestId()];
    });
  // The totals may be read only after the joins, which also keep counts alive for as long as the
  // threads refer to it.
  for (auto& thread : threads) thread.join();
  for (int value = 0; value < 256; ++value) {
    int total = 0;
    for (const auto& per_thread : counts) total += per_thread[value];
    EXPECT_EQ(total, 256) << value;
  }
}

}  // namespace
}  // namespace ipxlink
