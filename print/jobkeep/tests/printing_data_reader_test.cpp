/*
 * Checks that a record reader over a growing spool stream hands out whole data records, however
 * the bytes arrive, and drops the sections named in its mask. A typical test appends a built
 * stream to a script shared with the spool double, opens and resets a reader, then drains it into
 * a list of payloads. More bytes can be appended and drained through the same reader. Control
 * records set the current section and are not handed out. The last tests bound the size and number
 * of reads.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/printing_data_reader.h"
#include "tests/scripted_spool.h"

namespace jobkeep {
namespace {

using testing::ControlRecord;
using testing::DataRecord;
using testing::ScriptedSpool;
using testing::SpoolScript;

constexpr const char* kName = "C:\\SPOOL\\page.001";

class RecordReader : public ::testing::Test {
 protected:
  // Page data must already be in the script, if only an empty string, because Open fails without
  // it. Reset comes after Open and sets the mask for the reading that follows.
  std::unique_ptr<CPrintingDataReader> OpenReader(BYTE mask) {
    auto reader = std::make_unique<CPrintingDataReader>(kName, std::make_unique<ScriptedSpool>(script_));
    EXPECT_TRUE(reader->Open());
    reader->Reset(mask);
    return reader;
  }
  // Every record available now, each as its payload.
  static void Drain(CPrintingDataReader& reader, std::vector<std::string>& records) {
    // A null record means that nothing whole is there yet, not that the stream is over. The list
    // is added to, not cleared, so several calls build one result.
    DWORD length = 0;
    while (const BYTE* record = reader.ReadRecord(&length)) {
      records.emplace_back(reinterpret_cast<const char*>(record), length);
    }
  }
  std::shared_ptr<SpoolScript> script_ = std::make_shared<SpoolScript>();
};

// A job's page data: a header, two pages (the second cut into three
// fragments), an unknown control record and a trailer.
std::string JobStream() {
  // Types 9, 2 and 1 start the header, a page and the trailer. A second argument of false marks a
  // fragment with more to follow; the stream holds seven data records.
  return ControlRecord(9) + DataRecord("HDR") + ControlRecord(2) + DataRecord("page one") + ControlRecord(2) +
         DataRecord("p2a", false) + DataRecord("p2b", false) + DataRecord("p2c") + ControlRecord(77) +
         DataRecord("still page") + ControlRecord(1) + DataRecord("TRL");
}

TEST_F(RecordReader, PageDataNotYetThereDoesNotOpen) {
  CPrintingDataReader reader(kName, std::make_unique<ScriptedSpool>(script_));
  EXPECT_FALSE(reader.Open());
  // An empty append is enough to make the page data exist, which is what Open needs.
  script_->Append(kName, "");
  EXPECT_TRUE(reader.Open());
  DWORD length = 0;
  EXPECT_EQ(reader.ReadRecord(&length), nullptr);
}

TEST_F(RecordReader, SplitAtEveryByteGivesTheRecordsOfOnePiece) {
  const std::string stream = JobStream();
  const std::vector<std::string> whole = {"HDR", "page one", "p2a", "p2b", "p2c", "still page", "TRL"};
  // Both ends count: split 0 gives the first drain nothing, and a split at the full size leaves
  // nothing for the second.
  for (std::size_t split = 0; split <= stream.size(); ++split) {
    // Without this the new stream would follow the one from the previous split.
    script_->page_data.clear();
    script_->Append(kName, stream.substr(0, split));
    auto reader = OpenReader(0);
    std::vector<std::string> records;
    Drain(*reader, records);
    script_->Append(kName, stream.substr(split));
    Drain(*reader, records);
    EXPECT_EQ(records, whole) << "split at " << split;
  }
}

TEST_F(RecordReader, ByteByByteWritesGiveOnlyWholeRecords) {
  const std::string stream = JobStream();
  script_->Append(kName, "");
  auto reader = OpenReader(0);
  std::vector<std::string> records;
  for (char byte : stream) {
    script_->Append(kName, std::string(1, byte));
    // A record handed out before its last byte came would show up as a shortened or extra entry.
    Drain(*reader, records);
  }
  EXPECT_EQ(records, (std::vector<std::string>{"HDR", "page one", "p2a", "p2b", "p2c", "still page", "TRL"}));
}

TEST_F(RecordReader, SkipMasksDropWholeSectionsAndNeverCopyControlRecords) {
  const struct {
    BYTE mask;
    std::vector<std::string> copied;
  } cases[] = {
      {0, {"HDR", "page one", "p2a", "p2b", "p2c", "still page", "TRL"}},
      {kSkipHeader, {"page one", "p2a", "p2b", "p2c", "still page", "TRL"}},
      // An unknown section type leaves the page section current.
      {kSkipPages, {"HDR", "TRL"}},
      {kSkipTrailer | kSkipHeader, {"page one", "p2a", "p2b", "p2c", "still page"}},
      {kSkipPages | kSkipHeader | kSkipTrailer, {}},
  };
  for (const auto& c : cases) {
    script_->page_data.clear();
    script_->Append(kName, JobStream());
    auto reader = OpenReader(c.mask);
    std::vector<std::string> records;
    Drain(*reader, records);
    EXPECT_EQ(records, c.copied) << "mask " << int{c.mask};
  }
}

TEST_F(RecordReader, ABlockFollowsTheSectionOfItsFirstFragment) {
  // The section changes to the header between the fragments of a page block.
  const std::string stream = ControlRecord(2) + DataRecord("f1", false) + ControlRecord(9) + DataRecord("f2", false) +
                             DataRecord("f3") + DataRecord("header");
  // The block starts as page data, so kSkipPages drops f2 and f3 although control 9 comes before
  // them, and kSkipHeader keeps them. The record after f3 starts a new block and is judged as
  // header.
  const struct {
    BYTE mask;
    std::vector<std::string> copied;
  } cases[] = {
      {kSkipPages, {"header"}},
      {kSkipHeader, {"f1", "f2", "f3"}},
      {0, {"f1", "f2", "f3", "header"}},
  };
  for (const auto& c : cases) {
    script_->page_data.clear();
    script_->Append(kName, stream);
    auto reader = OpenReader(c.mask);
    std::vector<std::string> records;
    Drain(*reader, records);
    EXPECT_EQ(records, c.copied) << "mask " << int{c.mask};
  }
}

TEST_F(RecordReader, MaskBitsAddedMidStreamApplyFromTheNextBlock) {
  script_->Append(kName, ControlRecord(2) + DataRecord("a", false) + DataRecord("b") + DataRecord("c") +
                             ControlRecord(1) + DataRecord("end"));
  auto reader = OpenReader(0);
  DWORD length = 0;
  ASSERT_NE(reader->ReadRecord(&length), nullptr);
  // Record a has opened a block that b finishes, so b is still copied; c starts the next block and
  // is dropped, while the trailer is not covered by this mask.
  reader->AddToMask(kSkipPages);
  std::vector<std::string> records;
  Drain(*reader, records);
  EXPECT_EQ(records, (std::vector<std::string>{"b", "end"}));
}

TEST_F(RecordReader, ReadingAgainFromTheStartAfterReopening) {
  script_->Append(kName, JobStream());
  auto reader = OpenReader(kSkipPages);
  std::vector<std::string> first;
  Drain(*reader, first);
  // Opening again goes back to the first byte, and Reset replaces the old mask rather than adding
  // to it; otherwise the pages would be missing from second.
  ASSERT_TRUE(reader->Open());
  reader->Reset(kSkipHeader | kSkipTrailer);
  std::vector<std::string> second;
  Drain(*reader, second);
  EXPECT_EQ(first, (std::vector<std::string>{"HDR", "TRL"}));
  EXPECT_EQ(second, (std::vector<std::string>{"page one", "p2a", "p2b", "p2c", "still page"}));
}

TEST_F(RecordReader, LookAheadHoldsAtMostOneRecordOfTheLargestSize) {
  // 64 records of the largest payload are there at once; the reader must not
  // take more than one record's bytes into its look-ahead.
  std::string stream = ControlRecord(2);
  for (int i = 0; i < 64; ++i) stream += DataRecord(std::string(kMaxRecordPayload, static_cast<char>('a' + i % 26)));
  script_->Append(kName, stream);
  auto reader = OpenReader(0);
  int count = 0;
  DWORD length = 0;
  while (const BYTE* record = reader->ReadRecord(&length)) {
    // Stops the test on a wrong length, since the check of the last byte below indexes with it.
    ASSERT_EQ(length, kMaxRecordPayload);
    EXPECT_EQ(record[0], static_cast<BYTE>('a' + count % 26));
    EXPECT_EQ(record[length - 1], static_cast<BYTE>('a' + count % 26));
    ++count;
  }
  EXPECT_EQ(count, 64);
  // The bound for one read is the largest payload plus the 2 other bytes of its record.
  EXPECT_LE(script_->largest_read, 2 + kMaxRecordPayload);
}

TEST_F(RecordReader, ShortReadsKeepTheBytesAlreadyTaken) {
  script_->Append(kName, JobStream());
  script_->read_limit = 3;
  auto reader = OpenReader(0);
  std::vector<std::string> records;
  // A drain may stop early when reads come up short, so it is repeated; the cap of 200 ends the
  // loop if records stop coming.
  for (int tries = 0; tries < 200 && records.size() < 7; ++tries) Drain(*reader, records);
  EXPECT_EQ(records, (std::vector<std::string>{"HDR", "page one", "p2a", "p2b", "p2c", "still page", "TRL"}));
}

TEST_F(RecordReader, SmallRecordsCostFewTransportCalls) {
  std::string stream = ControlRecord(2);
  for (int i = 0; i < 1000; ++i) stream += DataRecord(std::string(1 + i % 100, 'x'));
  script_->Append(kName, stream);
  auto reader = OpenReader(0);
  // Cleared after opening, so that reading alone is counted. The bound averages two calls per data
  // record, with the control record and the final empty try included.
  script_->data_calls = 0;
  std::vector<std::string> records;
  Drain(*reader, records);
  ASSERT_EQ(records.size(), 1000u);
  EXPECT_LE(script_->data_calls, 2 * 1000);
}

}  // namespace
}  // namespace jobkeep
