// Object identifiers, the request builders and the reply parsers of SNMP,
// RIRO, QNPC and ZEV. Replies are written here with a small TLV writer of the
// test's own, apart from the codec under test.
#include <gtest/gtest.h>

#include "ber/request_counter.h"
#include "bytes/binary_data.h"
#include "codecs/object_ids.h"
#include "codecs/qnpc_codec.h"
#include "codecs/request_kinds.h"
#include "codecs/riro_codec.h"
#include "codecs/snmp_codec.h"
#include "codecs/zev_codec.h"

namespace ipxlink {
namespace {

// Checks object identifier encoding, the request builders and the reply parsers of the four
// protocols. Requests are compared with exact bytes. Replies come from tables of a reply, a kind
// and the expected payload and numbers. Hex puts both sides into one spelling, so expectations can
// mix digits and quoted text and a failure prints readable bytes. Tlv and Response assemble SNMP
// replies without the codec, so an error in its encoder cannot hide the same error in its parser;
// Qnpc only adds the leading letters.
std::string Hex(const BinaryData& data) { return data.HexText(0x7FFFFFFF, 1); }
std::string Hex(const char* text) { return Hex(BinaryData(text)); }

// Lengths from 128 up take the two-byte long form, so 200 becomes 82 00 C8. Content longer than
// 65535 bytes would lose its upper length bits, so this helper suits only smaller items.
BinaryData Tlv(std::uint8_t tag, const BinaryData& content) {
  BinaryData item;
  item.AppendByte(tag);
  const int n = content.length();
  if (n < 128) {
    item.AppendByte(static_cast<std::uint8_t>(n));
  } else {
    item.AppendByte(0x82);
    item.AppendByte(static_cast<std::uint8_t>(n >> 8));
    item.AppendByte(static_cast<std::uint8_t>(n));
  }
  item.Append(content);
  return item;
}

// A GetResponse with the error status and bindings (identifier text, value item).
BinaryData Response(std::uint8_t error_status, const std::vector<std::pair<const char*, BinaryData>>& bindings,
                    std::uint8_t request_id = 0x42) {
  BinaryData list;
  // The value arrives as a finished item with its own tag and is only joined to the identifier.
  // This lets a row give a value of the wrong type or size.
  for (const auto& [oid, value] : bindings) list.Append(Tlv(0x30, Tlv(0x06, BinaryData(oid)) + value));
  // The order is fixed by the protocol: request-id, error status, error index, then the list of
  // bindings. The index stays 0 even in the row that sets an error status.
  BinaryData pdu = Tlv(0x02, BinaryData(&request_id, 1)) + Tlv(0x02, BinaryData(&error_status, 1)) +
                   Tlv(0x02, BinaryData("00")) + Tlv(0x30, list);
  return Tlv(0x30, Tlv(0x02, BinaryData("00")) + Tlv(0x04, BinaryData("\"public\"")) + Tlv(0xA2, pdu));
}

// E = 1.3.6.1.4.1.32473
#define E "2B 06 01 04 01 81 FD 59 "

// Each byte carries seven bits, and the top bit marks that more follow. 32473 is 1 * 16384 + 125 *
// 128 + 89, giving 81 FD 59, and 200 is 128 + 72, giving 81 48. The powers of two 21 and 28 are
// the first values that need four and five bytes.
TEST(ObjectIdentifiers, EncodeTheEnterpriseNumberInBase128) {
  struct Case {
    std::uint32_t enterprise;
    const char* tail;
  } cases[] = {
      {9, "09"}, {200, "81 48"}, {32473, "81 FD 59"}, {1u << 21, "81 80 80 00"}, {1u << 28, "81 80 80 80 00"},
  };
  for (const Case& c : cases) {
    auto oid = EncodeObjectIdentifier("E.1.2", c.enterprise);
    ASSERT_TRUE(oid) << c.enterprise;
    EXPECT_EQ(Hex(*oid), Hex((std::string("2B 06 01 04 01 ") + c.tail + " 01 02").c_str())) << c.enterprise;
    // With nothing after the E, the last number of the identifier is the enterprise number itself,
    // so this reads back what was just encoded.
    EXPECT_EQ(LastSubIdentifier(EncodeObjectIdentifier("E", c.enterprise)->bytes()), c.enterprise);
    ObjectIds ids = MakeObjectIds(c.enterprise);
    EXPECT_EQ(Hex(ids.status_row), Hex((std::string("2B 06 01 04 01 ") + c.tail + " 01 02 02 01 01 01 04").c_str()));
  }
  EXPECT_EQ(Hex(BuildObjectIds().ip_ad_ent_addr_beyond_loopback), Hex("2B 06 01 02 01 04 14 01 01 7F 81 7F 81 7F 81 7F"));
  EXPECT_EQ(Hex(BuildObjectIds().hr_printer_status), Hex("2B 06 01 02 01 19 03 05 01 01"));
  // The refused texts cover missing numbers, stray dots, a letter, a first number above 2, a
  // second number of 40 under 1, a number one past 32 bits and an unknown leading letter.
  for (const char* bad : {"", "1", "1.", ".1.3", "1..3", "1.3.x", "3.1", "1.40", "1.3.4294967296", "F.1"})
    EXPECT_FALSE(EncodeObjectIdentifier(bad, 9)) << bad;
  // Under 2 the second number may exceed 39, so the first two join as 80 + 999 = 1079, which is 8
  // * 128 + 55 and needs two bytes, 88 37.
  EXPECT_EQ(Hex(*EncodeObjectIdentifier("2.999.4294967295", 9)), Hex("88 37 8F FF FF FF 7F"));
  EXPECT_EQ(LastSubIdentifier(BinaryData("2B 06 81 02").bytes()), 130u);
  EXPECT_EQ(LastSubIdentifier(BinaryData("2B 8F FF FF FF 7F").bytes()), 0xFFFFFFFFu);
  EXPECT_EQ(LastSubIdentifier({}), 0u);
}

// The buffer is both input and output. For pass-through and raw kinds it brings the caller's
// bytes, and for the other kinds its old content is replaced, so the order of the steps matters. A
// refused kind must leave it alone, which the AA BB check after kind 0 shows.
TEST(Builders, QnpcRiroAndZevPacketsHaveTheirLayouts) {
  BinaryData data;
  ASSERT_TRUE(BuildQnpcRequest(REQ_STATUS, 1, data));
  // The last header byte counts what follows it: 03 for the three status bytes here, and 04 for
  // the four passed-through bytes further down.
  EXPECT_EQ(Hex(data), Hex("51 55 41 52 4E 43 02 01 00 13 00 00 00 03 01 00 00"));
  ASSERT_TRUE(BuildQnpcRequest(13, 0x105, data));  // the unit is one byte
  // Unit 0x105 goes out as 05, only its low byte.
  EXPECT_EQ(Hex(data), Hex("\"QUARN\" 51 01 05 00 20 00 00 00 00"));
  data = BinaryData("AA BB CC DD");
  ASSERT_TRUE(BuildQnpcRequest(REQ_ZEV_PASSTHROUGH, 2, data));
  EXPECT_EQ(Hex(data), Hex("\"QUARNC\" 02 02 00 13 00 00 00 04 AA BB CC DD"));
  data = BinaryData("AA BB");
  ASSERT_TRUE(BuildQnpcRequest(REQ_RAW_DATA, 2, data));
  EXPECT_EQ(Hex(data), Hex("AA BB"));
  EXPECT_FALSE(BuildQnpcRequest(0, 1, data));
  EXPECT_EQ(Hex(data), Hex("AA BB"));

  ASSERT_TRUE(BuildRiroRequest(REQ_DEVICE_ID, data));
  EXPECT_EQ(Hex(data), Hex("48 42 4D 04 03 00 00 00 00"));
  ASSERT_TRUE(BuildRiroRequest(REQ_STATUS, data));
  EXPECT_EQ(Hex(data), Hex("\"HBM\" 04 03 00 01 00 00"));
  ASSERT_TRUE(BuildRiroRequest(8, data));
  EXPECT_EQ(Hex(data), Hex("\"HBM\" 01 00 00"));
  data = BinaryData::Filled(0x11, 300);
  ASSERT_TRUE(BuildRiroRequest(REQ_ZEV_PASSTHROUGH, data));
  // 300 is 0x012C and is written low byte first as 2C 01, while the other protocol's header has
  // its count at the high end of the offset, after zeros. The six header bytes bring the total to
  // 306.
  EXPECT_EQ(Hex(data.Left(6)), Hex("\"HBM\" 04 2C 01"));
  EXPECT_EQ(data.length(), 306);
  EXPECT_FALSE(BuildRiroRequest(1, data));

  data = BinaryData("01 02");
  ASSERT_TRUE(BuildZevPayload(REQ_RAW_DATA, data));
  EXPECT_EQ(Hex(data), Hex("01 02"));
  ASSERT_TRUE(BuildZevPayload(REQ_DEVICE_ID, data));
  EXPECT_EQ(Hex(data), Hex("00 00 00"));
  ASSERT_TRUE(BuildZevPayload(REQ_STATUS, data));
  EXPECT_EQ(Hex(data), Hex("01 00 00"));
  // Pass-through has no payload of its own to build at this level; the two outer builders above
  // frame the caller's bytes themselves.
  EXPECT_FALSE(BuildZevPayload(REQ_ZEV_PASSTHROUGH, data));
}

TEST(Builders, SnmpRequestsAskForTheKindsIdentifier) {
  // A fixed seed makes the ids predictable: the first request carries 33 and the next 34. A
  // request added before these shifts the expected bytes.
  ReseedSnmpRequestCounter(0x33);
  BinaryData data;
  ASSERT_TRUE(BuildSnmpRequest(REQ_STATUS, 2, data));
  // The row number 02 is the identifier's last byte, which makes it 16 bytes long (06 10). The
  // lengths around it, 14, 16, 21 and 2E, all depend on that.
  EXPECT_EQ(Hex(data), Hex("30 2E 02 01 00 04 06 \"public\" A0 21 02 01 33 02 01 00 02 01 00 30 16 30 14 06 10 " E
                           "01 02 02 01 01 01 04 02 05 00"));
  ASSERT_TRUE(BuildSnmpRequest(0, 7, data));  // GetNextRequest for sysDescr itself, no index
  EXPECT_EQ(Hex(data), Hex("30 25 02 01 00 04 06 \"public\" A1 18 02 01 34 02 01 00 02 01 00 30 0D 30 0B 06 07 "
                           "2B 06 01 02 01 01 01 05 00"));
  // The index goes in base 128: row 130 is 81 02, never the single byte 82.
  ASSERT_TRUE(BuildSnmpRequest(REQ_DEVICE_ID, 130, data));
  EXPECT_NE(Hex(data).find(Hex(E "01 02 02 01 01 01 01 81 02 05 00")), std::string::npos);
  ASSERT_TRUE(BuildSnmpRequest(1, 5, data));
  EXPECT_NE(Hex(data).find(Hex("A0")), std::string::npos);
  // The first 05 after 03 is the index for unit 5, and the 05 00 behind it is the NULL value.
  EXPECT_NE(Hex(data).find(Hex("2B 06 01 02 01 19 03 02 01 03 05 05 00")), std::string::npos);
  data = BinaryData("01 02 03");
  ASSERT_TRUE(BuildSnmpRequest(REQ_RAW_DATA, 0, data));
  EXPECT_EQ(Hex(data), Hex("01 02 03"));
  // These kinds have no SNMP request. The buffer still holds the raw bytes from the step above, so
  // the check shows that a refusal writes nothing.
  for (int kind : {6, 7, 9, 18, REQ_ZEV_PASSTHROUGH, 21, -1}) {
    EXPECT_FALSE(BuildSnmpRequest(kind, 1, data)) << kind;
    EXPECT_EQ(Hex(data), Hex("01 02 03"));
  }
}

// The parser looks for the binding whose identifier belongs to the kind. It reports the
// identifier's last number as the byte output, 130 for a tail of 81 02, and numeric values high
// byte first, so 01 02 gives 0x102. Of three addresses kind 9 takes the second, and an address
// value of two bytes is passed over in favour of the maker's own identifier. A reply with an error
// status gives nothing, even when its binding matches.
TEST(SnmpReplies, TakeTheBindingOfTheKindsIdentifier) {
  struct Case {
    const char* what;
    BinaryData reply;
    int kind;
    bool found;
    const char* payload;
    std::uint32_t byte;
    std::uint32_t number;
  } cases[] = {
      {"status row 1", Response(0, {{E "01 02 02 01 01 01 04 01", Tlv(0x04, BinaryData("41 00"))}}), REQ_STATUS, true,
       "41 00", 1, 0},
      {"status row 130", Response(0, {{E "01 02 02 01 01 01 04 81 02", Tlv(0x04, BinaryData("41"))}}), REQ_STATUS,
       true, "41", 130, 0},
      {"error status 2", Response(2, {{E "01 02 02 01 01 01 04 01", Tlv(0x04, BinaryData("41"))}}), REQ_STATUS, false,
       "", 0, 0},
      {"other identifier", Response(0, {{E "01 02 02 01 01 01 01 01", Tlv(0x04, BinaryData("41"))}}), REQ_STATUS,
       false, "", 0, 0},
      {"printer status", Response(0, {{"2B 06 01 02 01 19 03 05 01 01 01", Tlv(0x02, BinaryData("03"))}}), 18, true,
       "03", 1, 3},
      {"hardware version", Response(0, {{E "01 01 03 01 01 03 00", Tlv(0x02, BinaryData("01 02"))}}), 4, true,
       "01 02", 0, 0x102},
      {"second address",
       Response(0, {{"2B 06 01 02 01 04 14 01 01 7F 00 00 01", Tlv(0x40, BinaryData("7F 00 00 01"))},
                    {"2B 06 01 02 01 04 14 01 01 81 40 00 02 07", Tlv(0x40, BinaryData("C0 00 02 07"))},
                    {"2B 06 01 02 01 04 14 01 01 0A 00 00 01", Tlv(0x40, BinaryData("0A 00 00 01"))}}),
       9, true, "C0 00 02 07", 7, 0},
      {"first address", Response(0, {{"2B 06 01 02 01 04 14 01 01 0A 00 00 01", Tlv(0x40, BinaryData("0A 00 00 01"))}}),
       8, true, "0A 00 00 01", 1, 0},
      {"maker address when no ipAdEntAddr",
       Response(0, {{"2B 06 01 02 01 04 14 01 01 0A 00 00 01", Tlv(0x40, BinaryData("0A 00"))},
                    {E "01 01 03 01 01 16 00", Tlv(0x40, BinaryData("0A 00 00 02"))}}),
       8, true, "0A 00 00 02", 0, 0},
      {"maker address of 3 bytes", Response(0, {{E "01 01 03 01 01 16 00", Tlv(0x04, BinaryData("0A 00 00"))}}), 10,
       false, "", 0, 0},
      {"kind without a reply", Response(0, {{E "01 01 03 01 01 01 00", Tlv(0x04, BinaryData("41"))}}), 3, false, "",
       0, 0},
      {"not a message", BinaryData("04 02 41 42"), REQ_STATUS, false, "", 0, 0},
      {"raw data", BinaryData("04 02 41 42"), REQ_RAW_DATA, true, "04 02 41 42", 0, 0},
  };
  for (const Case& c : cases) {
    std::uint32_t byte = 0, number = 0;
    BinaryData payload;
    EXPECT_EQ(ParseSnmpReply(c.reply, c.kind, &byte, payload, &number), c.found) << c.what;
    // After a refusal the outputs have no promised content, so only the result is checked.
    if (!c.found) continue;
    EXPECT_EQ(Hex(payload), Hex(c.payload)) << c.what;
    // Raw data has no identifier to take a number from, so its byte output is left unchecked.
    if (c.kind != REQ_RAW_DATA) {
      EXPECT_EQ(byte, c.byte) << c.what;
    }
    EXPECT_EQ(number, c.number) << c.what;
  }
}

// The header tail is nine bytes; with the five letters it completes the 14-byte header, so offsets
// in the rest start at 14.
BinaryData Qnpc(const char* header_tail, const char* rest = "") {
  return BinaryData("\"QUARN\"") + BinaryData(header_tail) + BinaryData(rest);
}

// Fields sit at fixed offsets, and the bytes really present decide, not the length in the header.
// A name starts at byte 15 and holds at most 48 characters, so 60 are cut to 48, and the port
// follows at byte 63. An address occupies bytes 23 to 26; with the last one missing it is refused,
// although the header still claims 13 bytes. A name may be shorter than its field, but at least
// its first byte must be there.
TEST(QnpcReplies, ReadOnlyTheBytesThatArePresent) {
  const std::string name48(48, 'N');
  const std::string name60(60, 'N');
  struct Case {
    const char* what;
    BinaryData reply;
    int kind;
    bool found;
    std::string payload;
    std::uint32_t number;
  } cases[] = {
      {"address", Qnpc("71 00 03 00 10 00 00 00 0D", "00 00 00 00 00 00 00 00 00 C0 00 02 07"), 8, true,
       "C0 00 02 07", 0},
      {"address cut short", Qnpc("71 00 03 00 10 00 00 00 0D", "00 00 00 00 00 00 00 00 00 C0 00 02"), 8, false, "",
       0},
      {"mode", Qnpc("71 01 03 00 21 00 00 00 01", "05"), 12, true, "05", 5},
      {"mode with address code", Qnpc("71 01 03 00 10 00 00 00 01", "05"), 12, false, "", 0},
      {"name up to byte 62", Qnpc("71 01 03 00 20 00 00 00 40", ("05 \"" + name60 + "\"").c_str()), 13, true,
       "\"" + name48 + "\"", 0},
      {"name cut at a zero", Qnpc("71 01 03 00 22 00 00 00 05", "00 \"PS\" 00 \"X\""), 14, true, "\"PS\"", 0},
      {"name present in part", Qnpc("71 01 03 00 22 00 00 00 03", "00 \"PS\""), 14, true, "\"PS\"", 0},
      {"name without byte 15", Qnpc("71 01 03 00 22 00 00 00 01", "00"), 14, false, "", 0},
      {"port", Qnpc("71 01 03 00 22 00 00 00 32", ("05 \"" + name48 + "\" 07").c_str()), 15, true, "07", 7},
      {"port missing", Qnpc("71 01 03 00 22 00 00 00 01", "05"), 15, false, "", 0},
      {"device id", Qnpc("71 02 03 00 00 00 00 00 08", "00 00 00 00 03 \"ABC\""), REQ_DEVICE_ID, true, "\"ABC\"", 0},
      {"device id longer than the rest", Qnpc("71 02 03 00 00 00 00 00 08", "00 00 00 00 04 \"ABC\""),
       REQ_DEVICE_ID, false, "", 0},
      {"device id through ZEV", Qnpc("63 02 03 00 13 00 00 00 09", "00 40 00 05 00 05 \"MDL\""), REQ_DEVICE_ID,
       true, "\"MDL\"", 0},
      {"status through ZEV", Qnpc("63 02 03 00 13 00 00 00 06", "00 41 00 02 \"ok\""), REQ_STATUS, true, "\"ok\"",
       0},
      {"status with a non-zero word", Qnpc("63 02 03 00 13 00 01 00 06", "00 41 00 02 \"ok\""), REQ_STATUS, false,
       "", 0},
      {"pass-through", Qnpc("63 02 03 00 13 00 00 00 04", "00 41 00 00"), REQ_ZEV_PASSTHROUGH, true, "41 00 00", 0},
      {"no magic", BinaryData("\"QUARK\" 71 00 03 00 10 00 00 00 00"), 8, false, "", 0},
      {"raw", BinaryData("01 02"), REQ_RAW_DATA, true, "01 02", 0},
  };
  for (const Case& c : cases) {
    // 99 occurs in no expected result, so an output the parser left unwritten cannot pass for the
    // 3 checked below.
    std::uint32_t byte = 99, number = 0;
    BinaryData payload;
    EXPECT_EQ(ParseQnpcReply(c.reply, c.kind, &byte, payload, &number), c.found) << c.what;
    if (!c.found) continue;
    EXPECT_EQ(Hex(payload), Hex(c.payload.c_str())) << c.what;
    EXPECT_EQ(number, c.number) << c.what;
    if (c.kind != REQ_RAW_DATA) {
      // The unit is the eighth byte of the reply, and the found rows that reach this check carry
      // 03 there.
      EXPECT_EQ(byte, 3u) << c.what;
    }
  }
  // A bare 14-byte header answers no kind, whatever its codes say.
  for (const char* header : {"71 00 03 00 10 00 00 00 00", "71 01 03 00 20 00 00 00 00", "71 01 03 00 22 00 00 00 00",
                             "71 02 03 00 00 00 00 00 00", "63 02 03 00 13 00 00 00 00"}) {
    for (int kind : {8, 12, 13, 14, 15, 16, 17}) {
      BinaryData payload;
      // Both number outputs are null here, so a caller that wants only the payload may leave them
      // out.
      EXPECT_FALSE(ParseQnpcReply(Qnpc(header), kind, nullptr, payload, nullptr)) << header << " kind " << kind;
    }
  }
}

// A reply is a code, a two-byte count c and c bytes of body. For a device id the body starts with
// its own length L, which includes its two bytes, so L must lie between 2 and c: L of 6 gives four
// characters, L of 4 only MD. Bytes after the body are ignored. A status asked for but answered
// with another code counts as found with an empty payload, while a device id in that position is
// refused.
TEST(ZevReplies, RefuseLengthsThatDoNotFit) {
  struct Case {
    const char* what;
    const char* bytes;
    int kind;
    bool found;
    const char* payload;
  } cases[] = {
      {"device id", "40 00 06 00 06 \"MDL:\"", REQ_DEVICE_ID, true, "\"MDL:\""},
      {"device id shorter than its body", "40 00 06 00 04 \"MDL:\"", REQ_DEVICE_ID, true, "\"MD\""},
      {"body longer than the bytes", "40 00 07 00 06 \"MDL:\"", REQ_DEVICE_ID, false, ""},
      {"L of 0", "40 00 04 00 00 41 42", REQ_DEVICE_ID, false, ""},
      {"L of 1", "40 00 04 00 01 41 42", REQ_DEVICE_ID, false, ""},
      {"L of c + 1", "40 00 04 00 05 41 42", REQ_DEVICE_ID, false, ""},
      {"body of one byte", "40 00 01 00", REQ_DEVICE_ID, false, ""},
      {"status answer to device id", "41 00 02 00 02", REQ_DEVICE_ID, false, ""},
      {"status", "41 00 02 \"ok\" FF", REQ_STATUS, true, "\"ok\""},
      {"other code for status", "40 00 02 \"ok\"", REQ_STATUS, true, ""},
      {"two bytes", "41 00", REQ_STATUS, false, ""},
      {"two bytes raw", "41 00", REQ_RAW_DATA, false, ""},
      {"raw", "41 00 09", REQ_RAW_DATA, true, "41 00 09"},
      {"other kind", "41 00 00", 18, false, ""},
  };
  for (const Case& c : cases) {
    // The payload starts with a stray byte, so the row that expects an empty payload proves that
    // it is cleared and not merely left alone.
    BinaryData payload("EE");
    EXPECT_EQ(UnwrapZevReply(BinaryData(c.bytes), c.kind, payload), c.found) << c.what;
    if (c.found) {
      EXPECT_EQ(Hex(payload), Hex(c.payload)) << c.what;
    }
  }
}

// The first letters choose the form. An hbm reply is searched for the item of the kind, except
// that a status is the whole reply. A cfm reply only confirms. A qua reply carries a ZEV answer
// from byte 7 on, so replies of four or seven bytes hold none and are refused for the kinds
// tested.
TEST(RiroReplies, TakeItemsAndZevBodiesByForm) {
  // One reply serves several rows, with its items in no particular order. The last item has a zero
  // byte after PS, so the name must stop there and drop the Z, although the item's length is 4.
  const BinaryData hbm("\"hbm\" 01 04 C0 00 02 07 FA 0D \"MAKER X QUARN\" F6 06 \"LP-100\" 05 01 03 08 02 01 00 "
                       "FB 05 \"V1.20\" 15 04 \"PS\" 00 \"Z\"");
  // Found with an empty payload differs from not found: an hbm reply without the wanted item, or
  // with an item running past its end, was still an answer. A confirmation answers kind 0 in the
  // same way, but it cannot stand for a device id.
  struct Case {
    const char* what;
    BinaryData reply;
    int kind;
    bool found;
    const char* payload;
    std::uint32_t number;
  } cases[] = {
      {"manufacturer", hbm, 0, true, "\"MAKER X QUARN\"", 0},
      {"model", hbm, 1, true, "\"LP-100\"", 0},
      {"name cut at zero", hbm, 13, true, "\"PS\"", 0},
      {"firmware", hbm, 6, true, "\"V1.20\"", 0},
      {"address", hbm, 8, true, "C0 00 02 07", 0},
      {"mode", hbm, 12, true, "03", 3},
      {"port", hbm, 15, true, "01 00", 0x100},
      {"device id", BinaryData("\"hbm\" F6 01 \"M\" FA 07 \"X QUARN\""), REQ_DEVICE_ID, true, "\"MDL:M;MFG:QUARN;\"",
       0},
      {"device id missing", BinaryData("\"hbm\" F6 01 \"M\""), REQ_DEVICE_ID, true, "", 0},
      {"status is the whole reply", BinaryData("\"hbm\" 01 00"), REQ_STATUS, true, "\"hbm\" 01 00", 0},
      {"confirmation for kind 0", BinaryData("\"cfm\""), 0, true, "", 0},
      {"confirmation for device id", BinaryData("\"cfm\""), REQ_DEVICE_ID, false, "", 0},
      {"qua status", BinaryData("\"qua\" 04 00 00 00 41 00 02 \"ok\""), REQ_STATUS, true, "\"ok\"", 0},
      {"qua other code", BinaryData("\"qua\" 04 00 00 00 40 00 02 \"ok\""), REQ_STATUS, true, "", 0},
      {"qua device id", BinaryData("\"qua\" 04 00 00 00 40 00 04 00 04 \"ID\""), REQ_DEVICE_ID, true, "\"ID\"", 0},
      {"qua pass-through", BinaryData("\"qua\" 04 00 00 00 40 00 00"), REQ_ZEV_PASSTHROUGH, true, "40 00 00", 0},
      {"4-byte qua for device id", BinaryData("\"qua\" 04"), REQ_DEVICE_ID, false, "", 0},
      {"4-byte qua for status", BinaryData("\"qua\" 04"), REQ_STATUS, false, "", 0},
      {"4-byte qua for pass-through", BinaryData("\"qua\" 04"), REQ_ZEV_PASSTHROUGH, false, "", 0},
      {"7-byte qua for status", BinaryData("\"qua\" 04 00 00 00"), REQ_STATUS, false, "", 0},
      {"item beyond the reply", BinaryData("\"hbm\" FA 40 \"X QUARN\""), 0, true, "", 0},
      {"unknown form", BinaryData("\"xyz\" FA 01 41"), 0, true, "", 0},
      {"unknown form status", BinaryData("\"xyz\""), REQ_STATUS, false, "", 0},
      {"kind without parse", hbm, 18, false, "", 0},
  };
  for (const Case& c : cases) {
    // The starting 99 must be overwritten: a parsed reply of this protocol reports 0 here, checked
    // at the end of the loop.
    std::uint32_t byte = 99, number = 0;
    BinaryData payload("EE");
    EXPECT_EQ(ParseRiroReply(c.reply, c.kind, &byte, payload, &number), c.found) << c.what;
    if (!c.found) continue;
    EXPECT_EQ(Hex(payload), Hex(c.payload)) << c.what;
    // Numbers are read high byte first, so the port item 01 00 gives 0x100.
    EXPECT_EQ(number, c.number) << c.what;
    EXPECT_EQ(byte, 0u) << c.what;
  }
}

}  // namespace
}  // namespace ipxlink
