// Byte buffers, byte text, block files and the "hbm" reply reader.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "bytes/binary_data.h"
#include "bytes/block_file.h"
#include "bytes/hbm_reply_reader.h"
#include "platform/testing/child_process.h"
#include "platform/testing/outsized_files.h"

namespace ipxlink {
namespace {

// Checks how byte text is parsed, how BinaryData slices, converts and resizes, how BlockFile reads
// quoted pairs out of braces, and how HbmReplyReader finds tagged items. Buffers are turned into
// vectors here for comparison. Block files go through ReadBlocks, which alternates between finding
// a block and draining its pairs, while the rewind test makes those calls one at a time. Replies
// are put together by Hbm from the marker and an item list. Much of the input is cut short,
// oversized or unterminated, since the readers must stop at the end of what they hold.
std::vector<std::uint8_t> Bytes(const BinaryData& data) { return {data.bytes().begin(), data.bytes().end()}; }

// Hex digits pair up into bytes, and a separator ends a byte after one digit. In cd:ef the colon
// opens a byte as digit 0 and takes the e, giving 0E, which leaves f alone as 0F. Inside quotes
// characters are taken as they are, a doubled quote stands for one quote, and a missing closing
// quote runs to the end of the text.
TEST(ByteText, ReadsDigitsQuotesAndSkipsTheRest) {
  struct Case {
    const char* text;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"0x41", {0x00, 0x41}},         // 'x' lies above '0' and counts as 0
      {"F", {0x0F}},                  // a lone digit at the end
      {"01 A0 \"AB\"", {0x01, 0xA0, 0x41, 0x42}},
      {"1 2", {0x01, 0x02}},          // one digit ended by a blank
      {"\"a\"\"b\"", {0x61, 0x22, 0x62}},
      {"7\"z\"", {0x07, 0x7A}},       // a quote ends the one-digit byte
      {"ab,cd", {0xAB, 0xCD}},
      {"cd:ef", {0xCD, 0x0E, 0x0F}},  // ':' lies above '0': it starts a byte of value 0
      {"\"\xC3\xA9\"", {0xC3, 0xA9}},  // quoted bytes above 0x7F are taken
      {"\xC3\xA9 12", {0x12}},        // unquoted bytes above 0x7F are skipped
      {"\"open", {0x6F, 0x70, 0x65, 0x6E}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Bytes(BinaryData(c.text)), c.bytes) << c.text;
    // Appending after an existing FF shows that the parser starts a new byte and never joins its
    // first digit to what is already there.
    BinaryData appended("FF");
    appended.AppendText(c.text);
    std::vector<std::uint8_t> expected = {0xFF};
    expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(Bytes(appended), expected) << c.text;
  }
}

// Out-of-range positions are clamped instead of failing: a negative start counts as 0, a length
// past the end is cut, and a negative length means the rest for Mid but nothing for Left.
TEST(BinaryDataTest, SlicesNumbersAndTexts) {
  const BinaryData eight("01 02 03 04 05 06 07 08");
  EXPECT_EQ(Bytes(eight.Mid(10, 2)), (std::vector<std::uint8_t>{0x01, 0x02}));  // start past the end is 0
  EXPECT_EQ(Bytes(eight.Mid(6, 5)), (std::vector<std::uint8_t>{0x07, 0x08}));
  EXPECT_EQ(Bytes(eight.Mid(6, -1)), (std::vector<std::uint8_t>{0x07, 0x08}));
  EXPECT_EQ(Bytes(eight.Mid(-3, 1)), (std::vector<std::uint8_t>{0x01}));
  EXPECT_EQ(eight.Left(20), eight);
  EXPECT_EQ(eight.Left(-1).length(), 0);
  // Fewer than four bytes do not all convert alike: two bytes are read high byte first, three give
  // 0, and from five only the first four count.
  EXPECT_EQ(BinaryData("01 02 03").ToUInt(), 0u);
  EXPECT_EQ(BinaryData("12 34").ToUInt(), 0x1234u);
  EXPECT_EQ(BinaryData("01 02 03 04 05").ToUInt(), 0x01020304u);
  EXPECT_EQ(BinaryData("01 AB").HexText(0x7FFFFFFF, 0), "01AB");
  // The first argument is the number of bytes per line. A full line ends in a line break without a
  // blank, while the unfinished last line keeps its trailing blank.
  EXPECT_EQ(BinaryData("01 02 03").HexText(2, 1), "01 02\r\n03 ");
  EXPECT_EQ(BinaryData("41 00 7E 7F 20").PrintableText(0x7FFFFFFF), "A.~. ");
  EXPECT_EQ(BinaryData("41 42 43").PrintableText(2), "AB\r\nC");
  BinaryData word;
  word.AppendWord(0x1234);
  // AppendWord writes the low byte first, the opposite of the order ToUInt reads, so the two do
  // not undo each other.
  EXPECT_EQ(Bytes(word), (std::vector<std::uint8_t>{0x34, 0x12}));
  EXPECT_EQ(eight.Find(0x05), 4);
  EXPECT_EQ(eight.Find(0x09), -1);
  EXPECT_EQ(BinaryData().Find(0), -1);
  EXPECT_EQ(BinaryData() , BinaryData(0));
  EXPECT_EQ(Bytes(BinaryData::Filled(0xAA, 3)), (std::vector<std::uint8_t>{0xAA, 0xAA, 0xAA}));
  EXPECT_EQ(Bytes(BinaryData("01") + BinaryData("02") + std::uint8_t{3}), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(BinaryDataTest, ResizesSetsAndAppendsToItself) {
  BinaryData data("01 02 03");
  data.SetLength(5);
  EXPECT_EQ(Bytes(data), (std::vector<std::uint8_t>{1, 2, 3, 0, 0}));
  data.SetLength(2);
  EXPECT_EQ(Bytes(data), (std::vector<std::uint8_t>{1, 2}));
  // The source is the buffer being grown, so its bytes must still be readable once the storage has
  // been enlarged.
  data.Append(data);
  EXPECT_EQ(Bytes(data), (std::vector<std::uint8_t>{1, 2, 1, 2}));
  // The source overlaps the destination: from 1 2 1 2 the two bytes at offset 1 are 2 1, and they
  // must survive being moved to the front.
  data.Set(data.data() + 1, 2);  // from inside itself
  EXPECT_EQ(Bytes(data), (std::vector<std::uint8_t>{2, 1}));
  data.Set(data.data(), 0);
  EXPECT_TRUE(data.empty());
  EXPECT_EQ(Bytes(data.FromText("\"hi\"")), (std::vector<std::uint8_t>{'h', 'i'}));
  data.SetLength(-4);
  EXPECT_TRUE(data.empty());
}

// The defaulted comparison lets whole nested vectors be compared, so the order of the pairs counts
// as well as their content.
struct Pair {
  std::string key, value;
  bool operator==(const Pair&) const = default;
};

// A block is recorded before its pairs are read, so one without pairs still appears as an empty
// entry. ReadPair returning 0 ends a block, and FindBlockStart returning 0 ends the file.
std::vector<std::vector<Pair>> ReadBlocks(BlockFile& file) {
  std::vector<std::vector<Pair>> blocks;
  while (file.FindBlockStart()) {
    blocks.emplace_back();
    std::string key, value;
    while (file.ReadPair(key, value)) blocks.back().push_back({key, value});
  }
  return blocks;
}

// Braces inside quotes are plain text, both in the junk before the first block and in the value
// Q}{1. Taking them as structure would add a block or cut one short.
TEST(BlockFileTest, ReadsPairsInAnyOrderAndHonoursQuotes) {
  BlockFile file;
  ASSERT_EQ(file.OpenText("junk \"{not a block}\"\n"
                          "{\n  ServerName = \"PS-ONE\"\n  Port=\"01\"\n  QueuePath=\"Q}{1\"\n}\n"
                          "{ Port = \"02\" QueuePath = \"Q2\" ServerName = \"PS-TWO\" }\n"),
            1);
  auto blocks = ReadBlocks(file);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0], (std::vector<Pair>{{"ServerName", "PS-ONE"}, {"Port", "01"}, {"QueuePath", "Q}{1"}}));
  EXPECT_EQ(blocks[1], (std::vector<Pair>{{"Port", "02"}, {"QueuePath", "Q2"}, {"ServerName", "PS-TWO"}}));
}

TEST(BlockFileTest, PairEndsAtItsClosingQuoteSoTheBlockEndIsSeen) {
  // The character behind a value's closing quote belongs to what follows: a
  // '}' right there still closes the block, and the next block's pairs are
  // not read as this one's.
  BlockFile file;
  file.OpenText("{A=\"1\"}{B=\"2\"}");
  auto blocks = ReadBlocks(file);
  EXPECT_EQ(blocks, (std::vector<std::vector<Pair>>{{{"A", "1"}}, {{"B", "2"}}}));
  // A block that the file ends without closing still yields the pairs it completed. Opening new
  // text on the same object also drops the old text.
  file.OpenText("{Last=\"x\"");
  EXPECT_EQ(ReadBlocks(file), (std::vector<std::vector<Pair>>{{{"Last", "x"}}}));
}

TEST(BlockFileTest, ReadPairAtTheBlockEndRewinds) {
  BlockFile file;
  file.OpenText("{ Key }{K=\"v\"}");
  ASSERT_EQ(file.FindBlockStart(), 1);
  std::string key = "old", value = "old";
  // Key is followed by the closing brace instead of a value, so there is no pair to return.
  EXPECT_EQ(file.ReadPair(key, value), 0);
  EXPECT_EQ(file.ReadPair(key, value), 0);  // rewound: the same '}' again
  // The search moves on from the brace it was rewound to and finds the second block.
  ASSERT_EQ(file.FindBlockStart(), 1);
  EXPECT_EQ(file.ReadPair(key, value), 1);
  EXPECT_EQ(key, "K");
  EXPECT_EQ(value, "v");
  EXPECT_EQ(file.ReadPair(key, value), 0);
  EXPECT_EQ(file.FindBlockStart(), 0);
  // An unfinished value at the end of the file gives no pair.
  file.OpenText("{K=\"never closed");
  ASSERT_EQ(file.FindBlockStart(), 1);
  EXPECT_EQ(file.ReadPair(key, value), 0);
}

TEST(BlockFileTest, OpensAFileOfTheMachineRootAsText) {
  platform::testing::ScopedMachineRoot root;
  {
    std::ofstream out(root.path() / "drive_c" / "psque.dat", std::ios::binary);
    out << "{\r\nQueuePath=\"Q\"\r\nServerName=\"S\"\r\n}\r\n";
  }
  BlockFile file;
  // The file is created in lower case and opened by an upper-case drive path, so the lookup must
  // map the drive to the machine root and ignore case.
  ASSERT_EQ(file.Open("C:\\PSQUE.DAT"), 1);
  EXPECT_EQ(ReadBlocks(file), (std::vector<std::vector<Pair>>{{{"QueuePath", "Q"}, {"ServerName", "S"}}}));
  file.Close();
  EXPECT_EQ(file.status(), 1);
  EXPECT_EQ(file.Open("C:\\MISSING.DAT"), 0);
  // After a failed open the object must not go on serving blocks of the file it read before.
  EXPECT_EQ(file.FindBlockStart(), 0);
}

// The size limit is inclusive: a file of exactly kLargestBlockFile bytes opens and one byte more
// does not. The device row has no end to reach, so a reader that relied on finding one would hang.
TEST(BlockFileTest, AFileThatNeverEndsOrIsTooLargeDoesNotOpen) {
  platform::testing::ScopedMachineRoot root;
  const auto host = root.path() / "drive_c" / "psque.dat";
  const std::string block = "{QueuePath=\"Q\"}";
  const struct {
    const char* what;
    // The makers capture the path and the block text by reference, so they may run only inside
    // this test. They all write to the same path, each just before its row is opened.
    std::function<void()> make;
    int opened;
  } cases[] = {
      {"a file of the largest size read", [&] { platform::testing::MakeSparseFile(host, kLargestBlockFile, block); }, 1},
      {"a file one byte larger", [&] { platform::testing::MakeSparseFile(host, kLargestBlockFile + 1, block); }, 0},
      {"a sparse file of 2 GB",
       [&] { platform::testing::MakeSparseFile(host, platform::testing::kHugeFileBytes, block); }, 0},
      {"a link to a device that never ends", [&] { platform::testing::MakeEndlessFile(host); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    BlockFile file;
    EXPECT_EQ(file.Open("C:\\PSQUE.DAT"), c.opened);
    // The expected open result serves here too: the block is found exactly when the file opened.
    EXPECT_EQ(file.FindBlockStart(), c.opened);
  }
}

// The marker is lower case, and each item after it is a tag, a length and that many bytes.
BinaryData Hbm(const char* items) { return BinaryData("\"hbm\"") + BinaryData(items); }

// Both items must be present and not empty, in either order. The manufacturer is reduced to its
// known name, so MAKER X QUARN gives MFG:QUARN, while OTHER is accepted but adds no MFG part. The
// same items behind an upper-case marker are refused.
TEST(HbmReply, BuildsTheDeviceIdFromModelAndManufacturer) {
  struct Case {
    BinaryData reply;
    int result;
    std::string text;
  } cases[] = {
      {Hbm("F6 06 \"LP-100\" FA 0D \"MAKER X QUARN\""), 0, "MDL:LP-100;MFG:QUARN;"},
      {Hbm("FA 05 \"OTHER\" FF 00 F6 06 \"LP-100\""), 0, "MDL:LP-100;"},  // past the end tag
      {Hbm("FA 07 \"X QUARN\""), -1, ""},                                 // no model
      {Hbm("F6 00 FA 07 \"X QUARN\""), -1, ""},                           // empty model
      {Hbm("F6 06 \"LP-100\""), -1, ""},                                  // no manufacturer
      {Hbm("F6 06 \"LP-100\" FA 00"), -1, ""},                            // empty manufacturer
      {BinaryData("\"hb\""), -1, ""},
      {BinaryData("\"HBM\" F6 01 41 FA 01 42"), -1, ""},
  };
  for (const Case& c : cases) {
    HbmReplyReader reader(c.reply.data(), c.reply.length());
    EXPECT_EQ(reader.BuildDeviceId(), c.result) << c.reply.HexText(0x7FFFFFFF, 1);
    if (c.result == 0) {
      EXPECT_EQ(reader.result(), c.text);
    }
  }
}

// The result is the item's length when it is found, 0 when no such item fits in the reply, and -1
// when the bytes cannot be a reply at all. The output text changes only when an item is found,
// which the untouched value shows.
TEST(HbmReply, FindItemNeverTakesAnItemBeyondTheReply) {
  std::string text = "untouched";
  // An item of length 255 in a 10-byte reply.
  BinaryData reply = Hbm("F6 FF 41 42 43 44 45");
  ASSERT_EQ(reply.length(), 10);
  EXPECT_EQ(HbmReplyReader::FindItem(reply.data(), reply.length(), 0xF6, &text), 0);
  EXPECT_EQ(text, "untouched");
  // A short item before it is still found; the walk ends at the long one.
  reply = Hbm("01 01 7F F6 09 41 42");
  // F6 claims nine bytes where two remain, so it is not returned, not even in part, but the item
  // in front of it stays reachable.
  EXPECT_EQ(HbmReplyReader::FindItem(reply.data(), reply.length(), 0x01, &text), 1);
  EXPECT_EQ(text, "\x7F");
  EXPECT_EQ(HbmReplyReader::FindItem(reply.data(), reply.length(), 0xF6, &text), 0);
  // The text out holds exactly the item's bytes, zero bytes included.
  reply = Hbm("15 03 41 00 42");
  EXPECT_EQ(HbmReplyReader::FindItem(reply.data(), reply.length(), 0x15, &text), 3);
  // The explicit length of 3 keeps the zero byte; without it the string would end after the A.
  EXPECT_EQ(text, std::string("A\0B", 3));
  // The buffer holds a whole reply, but only two bytes are offered, fewer than the marker needs,
  // so the count decides and not the memory.
  EXPECT_EQ(HbmReplyReader::FindItem(reply.data(), 2, 0x15, nullptr), -1);
  EXPECT_EQ(HbmReplyReader::FindItem(nullptr, 0, 0x15, nullptr), -1);
}

}  // namespace
}  // namespace ipxlink
