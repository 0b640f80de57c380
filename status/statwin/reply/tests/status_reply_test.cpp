/*
 * Feeds crafted printer replies to the parser and checks what comes out at each stage. Replies
 * pass through one helper that returns the parse result together with the filled record; the
 * status number is then computed from that record, and the ink flags from the record and that
 * number. Failed parses go the same way, because a record keeps what was read before the failure.
 * Hexadecimal pairs and the binary form are tested apart from this path.
 */
#include "status/statwin/reply/status_reply.h"

#include <gtest/gtest.h>

#include <string>

namespace statwin {
namespace {

const std::string kHeader = "@BDC ST\r\n";

struct Parsed {
  int result;
  PrinterStatus record;
};

Parsed Parse(const std::string& reply) {
  Parsed parsed{};
  parsed.result = ParseStatusReply(reinterpret_cast<const BYTE*>(reply.data()), reply.size(), parsed.record);
  return parsed;
}

// A reply with the header and the end byte around the fields.
std::string Reply(const std::string& fields, char end = '\x0C') { return kHeader + fields + end; }

// status and flags are expected even where result is -1, since both are computed from whatever the
// record holds after the parse.
struct ReplyCase {
  const char* what;
  std::string reply;
  int result;
  WORD status;
  WORD flags;
};

// In the second case 00323C gives levels 0, 50 and 60, and the three unsent places stay 0. The
// first ink then equals the lowest other one, so the number is 2 rather than 3. Level places 0, 3,
// 4 and 5 set 0x0040, 0x0200, 0x0400 and 0x0800, together 0x0E40. Too many list items fail the
// parse and discard that list: the eleventh warning leaves status 11, as if no warning had been
// sent.
TEST(StatusReply, RepliesGiveTheirStatusNumberAndInkFlags) {
  const ReplyCase cases[] = {
      {"printing idle", Reply("ST:04;"), 0, 1, 0},
      {"first ink out with places past the count", Reply("ST:00;ER:05;IQ:00323C;"), 0, 2, 0x0E40},
      {"first ink lowest", Reply("ST:00;ER:05;IQ:1E3C4B5A6432;", '\xFF'), 0, 3, 0},
      {"warning 10 then 12", Reply("ST:02;WR:10,12;"), 0, 20, 0x0005},
      {"warnings ignored with st 0", Reply("ST:00;ER:00;WR:10,12;"), 0, 14, 0},
      {"unknown field passed over, last ST wins", Reply("ST:02;XY:1234;ST:04;"), 0, 1, 0},
      {"field names in any case", Reply("st:04;"), 0, 1, 0},
      {"no ST field", Reply("ER:00;"), -1, 0, 0},
      {"header in another case", "@bdc st\r\nST:04;\x0C", -1, 0, 0},
      {"eleven bytes", kHeader + "ST", -1, 0, 0},
      {"cut before the end byte", kHeader + "ST:04;ER:00;", -1, 1, 0},
      {"seventh ink item", Reply("ST:00;ER:05;IQ:01020304050607;"), -1, 2, 0x1000},
      {"eleventh warning", Reply("ST:02;WR:10,11,12,13,14,15,10,11,12,13,14;"), -1, 11, 0},
      {"bad hex digit", Reply("ST:0G;"), -1, 0, 0},
      {"missing semicolon", Reply("ST:04,"), -1, 0, 0},
      {"warning list without end", kHeader + "ST:02;WR:10,", -1, 11, 0},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.what);
    Parsed parsed = Parse(c.reply);
    EXPECT_EQ(parsed.result, c.result);
    const WORD status = GetStatusNumber(parsed.record);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(GetInkFlags(parsed.record, status), c.flags);
  }
}

// FF reads as 255 and is held to 100, so a stored 0xFF can come only from "na" and never from a
// number. 64 is already 100 in hexadecimal, and the fourth place stays 0 because three items were
// sent.
TEST(StatusReply, InkLevelsAreHeldTo100AndNotAvailableIsFF) {
  Parsed parsed = Parse(Reply("ST:00;ER:05;IQ:FFna64;"));
  ASSERT_EQ(parsed.result, 0);
  EXPECT_EQ(parsed.record.inkCount, 3);
  EXPECT_EQ(parsed.record.ink[0], 100);
  EXPECT_EQ(parsed.record.ink[1], 0xFF);
  EXPECT_EQ(parsed.record.ink[2], 100);
  EXPECT_EQ(parsed.record.ink[3], 0);
}

TEST(StatusReply, SmallFieldsAndTheFieldsReadBeforeAFailureAreKept) {
  Parsed parsed = Parse(Reply("ST:03;TC:01A0;RV:7;"));
  ASSERT_EQ(parsed.result, 0);
  EXPECT_EQ(parsed.record.tc, 0x01A0);
  EXPECT_EQ(parsed.record.rv, 7);

  // Built without the end byte and cut inside TC: the complete fields before it stay in the
  // record, while tc keeps its initial 0xFFFF instead of a half-read value.
  parsed = Parse(kHeader + "ST:02;ER:05;IQ:3232;WR:10;TC:00");
  EXPECT_EQ(parsed.result, -1);
  EXPECT_EQ(parsed.record.st, 2);
  EXPECT_EQ(parsed.record.er, 5);
  EXPECT_EQ(parsed.record.inkCount, 2);
  EXPECT_EQ(parsed.record.warnCount, 1);
  EXPECT_EQ(parsed.record.tc, 0xFFFF);

  // A failed ink list leaves no count and no levels behind.
  parsed = Parse(Reply("ST:00;ER:05;IQ:01020304050607;"));
  EXPECT_EQ(parsed.record.inkCount, 0);
  for (BYTE level : parsed.record.ink) EXPECT_EQ(level, 0);

  // The record is reset by every parse.
  parsed = Parse(Reply("ER:01;"));
  // ER alone does not make a valid reply, yet its value is stored; st keeps 0xFF, which marks that
  // no ST field was read.
  EXPECT_EQ(parsed.record.st, 0xFF);
  EXPECT_EQ(parsed.record.er, 1);
}

TEST(StatusReply, HexPairs) {
  struct {
    char high, low;
    int result;
    BYTE value;
  } const cases[] = {{'0', '0', 1, 0x00}, {'f', 'F', 1, 0xFF}, {'A', '9', 1, 0xA9}, {'G', '0', 0, 0}, {'0', ' ', 0, 0}};
  for (const auto& c : cases) {
    BYTE value = 0;
    EXPECT_EQ(HexPairToByte(c.high, c.low, value), c.result) << c.high << c.low;
    // The output byte is compared only after success; what it holds after a rejected pair is left
    // open.
    if (c.result == 1) {
      EXPECT_EQ(value, c.value);
    }
  }
}

TEST(StatusReply, TheBinaryFormIsRecognisedNotParsed) {
  // The pieces are joined one by one because in a single literal the escape \x02 would take the
  // following "ab" as further hexadecimal digits.
  const std::string binary = std::string("HbM") + '\x01' + '\x02' + "ab" + '\xFF';
  EXPECT_TRUE(IsBinaryStatusReply(reinterpret_cast<const BYTE*>(binary.data()), binary.size()));
  EXPECT_FALSE(IsBinaryStatusReply(reinterpret_cast<const BYTE*>("hb"), 2));
  EXPECT_EQ(Parse(binary).result, -1);
}

// One crafted reply for every status number a reply can give.
TEST(StatusReply, EveryRowOfTheStatusNumberTable) {
  // The same warning gives different numbers depending on ST: WR:10 leads to 12 with ST 01 but to
  // 19 with ST 08. With ER 05 the first ink is weighed against the lowest other: 00 against 32
  // gives 3, equal levels give 2, and 50 against 32 gives 4. An ink marked NA counts as out, so
  // 32NA32323232 gives 4 and not 2.
  struct {
    std::string fields;
    WORD status;
  } const rows[] = {
      {"ST:01;", 0},
      {"ST:0B;", 0},
      {"ST:04;", 1},
      {"ST:00;ER:05;", 2},  // no ink data
      {"ST:00;ER:05;IQ:000000000000;", 2},
      {"ST:00;ER:05;IQ:323232323232;", 2},  // first equal to the lowest other
      {"ST:00;ER:05;IQ:003232323232;", 3},  // first out alone
      {"ST:00;ER:05;IQ:103232323232;", 3},
      {"ST:00;ER:05;IQ:32NA32323232;", 4},  // another ink out
      {"ST:00;ER:05;IQ:503232323232;", 4},
      {"ST:00;ER:06;", 5},
      {"ST:00;ER:07;", 9},
      {"ST:00;", 9},
      {"ST:07;", 10},
      {"ST:02;", 11},
      {"ST:03;", 11},
      {"ST:01;WR:10;", 12},
      {"ST:04;WR:10,16;", 12},
      {"ST:01;WR:11;", 13},
      {"ST:07;WR:15,10;", 13},
      {"ST:00;ER:00;", 14},
      {"ST:00;ER:01;", 18},
      {"ST:08;WR:10;", 19},
      {"ST:03;WR:10,11;", 20},
      {"ST:05;", 21},
      {"ST:06;", 22},
      {"ST:09;", 23},
      {"ST:0A;", 24},
      {"ST:00;ER:12;", 25},
      {"ST:00;ER:13;", 26},
      {"ST:00;ER:14;", 27},
      {"ST:00;ER:0E;", 28},
      {"ST:00;ER:15;", 29},
      {"ST:00;ER:03;", 30},
      {"ST:00;ER:16;", 31},
      {"ST:00;ER:02;", 32},
      {"ST:02;WR:20;", 33},
      {"ST:02;WR:21;", 11},
      {"ST:00;ER:09;", 34},
  };
  for (const auto& row : rows) {
    Parsed parsed = Parse(Reply(row.fields));
    ASSERT_EQ(parsed.result, 0) << row.fields;
    EXPECT_EQ(GetStatusNumber(parsed.record), row.status) << row.fields;
  }
}

// The status number is passed by hand, so one record can be tried with several numbers. With 4,
// warnings 11 and 15 give 0x0002 and 0x0020, the NA in the second place gives 0x0080 and the 00 in
// the sixth gives 0x0800; warning 30 adds nothing. With 13 only the warning bits remain, and with
// 1 or 35 none do.
TEST(StatusReply, InkFlagsFollowTheStatusNumber) {
  Parsed parsed = Parse(Reply("ST:00;ER:05;WR:11,15;"));
  ASSERT_EQ(parsed.result, 0);
  EXPECT_EQ(GetInkFlags(parsed.record, 2), 0x1000);  // no ink data: nothing else
  parsed = Parse(Reply("ST:00;ER:05;IQ:32NA32323200;WR:11,15,30;"));
  EXPECT_EQ(GetInkFlags(parsed.record, 4), 0x0002 | 0x0020 | 0x0080 | 0x0800);
  EXPECT_EQ(GetInkFlags(parsed.record, 13), 0x0002 | 0x0020);
  EXPECT_EQ(GetInkFlags(parsed.record, 1), 0);
  EXPECT_EQ(GetInkFlags(parsed.record, 35), 0);
}

}  // namespace
}  // namespace statwin
