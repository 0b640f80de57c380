// The element store: indexing, locking, the stretched-DIB cache and 4/1
// references.
#include <gtest/gtest.h>

#include <filesystem>

#include "drawfix/dib_builders.h"
#include "drawfix/draw_command_writer.h"
#include "elements/payloads.h"
#include "files/buffered_file.h"
#include "replay_fixture.h"
#include "status/replay_exception.h"
#include "status/thread_status.h"
#include "store/draw_element_store.h"
#include "store/record_index.h"

namespace replaycore {
namespace {

using namespace ReplayException;
using namespace drawfix;

// A 2 by 2 image at 24 bits: a row is 6 bytes, padded to 8, so two rows make the 16 bytes of image
// data.
DibToDevice SmallDib() {
  DibToDevice dib;
  dib.clip = {0, 0, 2, 2};
  dib.info = InfoHeader(2, 2, 24);
  dib.image = RawImage(Bytes(16, 0x40));
  return dib;
}

// The same 2 by 2 image size, drawn at 4 by 4, with rows of 8 bytes given to RunImage. The value
// fills the image, so two records can carry different pictures.
StretchDib SmallStretch(std::uint8_t value = 0x50) {
  StretchDib stretch;
  stretch.clip = {0, 0, 4, 4};
  stretch.dst_width = stretch.dst_height = 4;
  stretch.src_width = stretch.src_height = 2;
  stretch.info = InfoHeader(2, 2, 24);
  stretch.image = RunImage(Bytes(16, value), 8, 2);
  return stretch;
}

class StoreTest : public testing::MachineRootTest {
 protected:
  // Writes the page to a file and returns a store that is already indexed. Tests that expect
  // Index() to throw build the store themselves, since the exception would leave here without a
  // store to inspect.
  std::unique_ptr<DrawElementStore> Open(const DrawCommandWriter& page, const char* name = "page.dc") {
    const std::string path = WriteFile(name, page.bytes());
    auto store = std::make_unique<DrawElementStore>(nullptr, path.c_str());
    store->Index();
    return store;
  }
};

// One page of entries holds 65536 records, so 65537 records are the smallest number that needs a
// second page.
TEST_F(StoreTest, TheRecordAfterTheFirstPageOfEntriesOpensASecondPage) {
  DrawCommandWriter page;
  std::vector<std::uint32_t> offsets;
  for (int i = 0; i < 65537; ++i) offsets.push_back(page.ResetState());
  auto store = Open(page);
  ASSERT_EQ(store->Count(), 65537u);
  EXPECT_EQ(store->RecordOffset(65535), offsets[65535]);
  EXPECT_EQ(store->RecordOffset(65536), offsets[65536]);
  // Two pages of 0x40000 bytes, at 4 bytes for each of 65536 entries, plus the table of page
  // pointers and one bit per record rounded up to bytes: (65537 + 7) / 8 = 8193.
  EXPECT_EQ(store->IndexBytes(), 2u * 0x40000 + RecordIndex::kPageCount * sizeof(DWORD*) + (65537 + 7) / 8);
  EXPECT_EQ(store->FindRecordIndex(offsets[40000]), 40000u);
  EXPECT_EQ(store->FindRecordIndex(offsets[65536]), 65536u);
  EXPECT_EQ(store->FindRecordIndex(offsets[0]), 0u);
}

// A page several times larger than the pieces the index pass reads: records
// of every size class cross each piece's end, and each is found where the
// writer put it.
TEST_F(StoreTest, APageOfManyPiecesIndexesEveryRecordWhereTheWriterPutIt) {
  DrawCommandWriter page;
  std::vector<std::uint32_t> offsets;
  // Runs until the page is a little longer than three pieces, so the index pass has to carry on
  // across several piece ends.
  for (int i = 0; page.Offset() < 3 * BufferedFile::kScanPiece + 1000; ++i) {
    switch (i % 4) {
      case 0:
        offsets.push_back(page.Add(Pixel{static_cast<std::int16_t>(i & 0xFF), 1, 13, 0}));
        break;
      case 1: {
        StateFigure figure;
        // The lengths run from 0 to 192 bytes. As 97 shares no factor with the cycle of 4, the
        // sizes repeat only after 388 records, which shifts where the records fall against the
        // piece ends.
        figure.points = Bytes(static_cast<std::size_t>(i % 97) * 2, 1);
        offsets.push_back(page.Add(figure));
        break;
      }
      case 2: {
        Text text;
        text.string = std::string(static_cast<std::size_t>(i % 13), 'x');
        offsets.push_back(page.Add(text));
        break;
      }
      default:
        offsets.push_back(page.ResetState());
    }
  }
  page.End();
  auto store = Open(page);
  // Must stop the test on a mismatch, because the loop below uses the writer's count as the range
  // of record numbers.
  ASSERT_EQ(store->Count(), offsets.size());
  for (std::size_t i = 0; i < offsets.size(); ++i)
    ASSERT_EQ(store->RecordOffset(static_cast<DWORD>(i)), offsets[i]) << "record " << i;
}

TEST_F(StoreTest, ARecordPastTheEndOfAManyPiecePageStopsTheIndexAfterTheRecordsBefore) {
  DrawCommandWriter page;
  DWORD whole = 0;
  while (page.Offset() < 2 * BufferedFile::kScanPiece + 100) {
    page.Add(PixelRect{1, 2, 3, 4, 13, 0});
    // Counts the complete records only; the figure added after the loop is the one to be cut and
    // stays out of the number.
    ++whole;
  }
  StateFigure figure;
  figure.points = Bytes(40, 1);
  page.Add(figure);
  Bytes bytes = page.bytes();
  bytes.resize(bytes.size() - 1);  // the figure's last point byte is missing
  const std::string path = WriteFile("cut.dc", bytes);
  DrawElementStore store(nullptr, path.c_str());
  EXPECT_THROW(store.Index(), OutOfRange);
  // The records indexed before the exception stay counted, so a caller can see how far the index
  // got.
  EXPECT_EQ(store.Count(), whole);
}

TEST_F(StoreTest, APageWithoutRecordsFailsToIndex) {
  DrawCommandWriter page;
  page.End();
  // This pixel lies after the end record, so it must not be found: the page counts as having no
  // records and Index() throws InvalidArg.
  page.Add(Pixel{});
  const std::string path = WriteFile("empty.dc", page.bytes());
  DrawElementStore store(nullptr, path.c_str());
  EXPECT_THROW(store.Index(), InvalidArg);
  EXPECT_EQ(GetLastStatus(), 5);
}

TEST_F(StoreTest, IndexesOutOfRangeAreInvalidArguments) {
  DrawCommandWriter page;
  page.Add(Pixel{1, 1, 13, 0});
  page.End();
  auto store = Open(page);
  ASSERT_EQ(store->Count(), 1u);
  int kind;
  RECT bounds;
  EXPECT_THROW(store->Lock(1), InvalidArg);
  EXPECT_THROW(store->Get(1, kind), InvalidArg);
  // The index is in range here, but Get() hands out only elements that a Lock() has built.
  EXPECT_THROW(store->Get(0, kind), InvalidArg);  // not locked
  EXPECT_THROW(store->Kind(1), InvalidArg);
  EXPECT_THROW(store->Bounds(1, bounds), InvalidArg);
  // Unlock() ignores a bad index, unlike the calls above, so clean-up code can call it without a
  // check.
  EXPECT_NO_THROW(store->Unlock(1));
  EXPECT_NO_THROW(store->Unlock(0xFFFFFFFF));
  // An offset where no record starts gives 0, the same answer as for the first record, so the
  // result alone does not prove that a record was found.
  EXPECT_EQ(store->FindRecordIndex(12345), 0u);
  // The kind can be read without a lock.
  EXPECT_EQ(store->Kind(0), 0x0002);
}

TEST_F(StoreTest, UncountedElementsGoAtTheFirstUnlockCountedOnesAtTheLast) {
  DrawCommandWriter page;
  page.Add(Pixel{1, 1, 13, 0});
  page.Add(SmallDib());
  auto store = Open(page);
  int kind;
  EXPECT_EQ(store->Lock(0), 1);
  // A pixel is not counted: the second lock reports 1 again, and the single Unlock() below removes
  // the element although it was locked twice.
  EXPECT_EQ(store->Lock(0), 1);
  store->Unlock(0);
  EXPECT_THROW(store->Get(0, kind), InvalidArg);
  EXPECT_FALSE(store->IsBuilt(0));

  EXPECT_EQ(store->Lock(1), 1);
  // A DIB is counted, so it survives the first Unlock() and goes at the second.
  EXPECT_EQ(store->Lock(1), 2);
  store->Unlock(1);
  EXPECT_NE(store->Get(1, kind), nullptr);
  EXPECT_EQ(kind, kKindDibToDevice);
  store->Unlock(1);
  EXPECT_THROW(store->Get(1, kind), InvalidArg);
}

TEST_F(StoreTest, AStretchedDibLockedAgainIsDecodedOnce) {
  DrawCommandWriter page;
  page.Add(SmallStretch());
  page.Add(SetState{});
  page.Add(SmallStretch(0x60));
  auto store = Open(page);
  int kind;
  store->Lock(0);
  store->Unlock(0);
  store->Lock(0);
  // The unlocked stretched DIB was kept in the cache, so locking it again did not build it a
  // second time.
  EXPECT_EQ(store->ElementsBuilt(), 1u);
  store->Unlock(0);
  store->SetReadMode(0);  // the current mode keeps the cache
  store->Lock(0);
  store->Unlock(0);
  EXPECT_EQ(store->ElementsBuilt(), 1u);

  store->Lock(1);  // another element built: the cache goes
  store->Unlock(1);
  store->Lock(0);
  store->Unlock(0);
  // Two builds since the last check: record 1, which emptied the cache, and then record 0 again.
  EXPECT_EQ(store->ElementsBuilt(), 3u);

  store->SetReadMode(1);  // another mode: the cache goes
  store->Lock(0);
  store->Unlock(0);
  EXPECT_EQ(store->ElementsBuilt(), 4u);

  store->Lock(2);  // another stretched DIB replaces it
  store->Lock(0);
  // Record 0 was unlocked and held only by the cache, so locking record 2 dropped it and both had
  // to be built: 4 + 2 = 6. Both now stay locked, which lets the payloads be read side by side.
  EXPECT_EQ(store->ElementsBuilt(), 6u);
  const auto* first = static_cast<const StretchDibPayload*>(store->Get(0, kind));
  const auto* second = static_cast<const StretchDibPayload*>(store->Get(2, kind));
  EXPECT_EQ(first->bits, nullptr);  // read mode 1
  EXPECT_EQ(second->bits, nullptr);
}

TEST_F(StoreTest, AReferencingRecordSharesTheImageAndKeepsItsRecordLocked) {
  DrawCommandWriter page;
  const std::uint32_t stretch_at = page.Add(SmallStretch());
  StretchDib reuse = SmallStretch();
  // A destination that differs from the first record's shows that the referencing record keeps its
  // own placement and shares only the image.
  reuse.dst_x = 77;
  page.AddReuse(reuse, stretch_at);
  auto store = Open(page);
  int kind;
  EXPECT_EQ(store->Lock(1), 1);
  // Nobody locked record 0 directly; locking record 1 built it and holds it.
  EXPECT_TRUE(store->IsBuilt(0));
  const auto* shared = static_cast<const StretchDibPayload*>(store->Get(1, kind));
  EXPECT_EQ(kind, kKindStretchDib);
  EXPECT_EQ(shared->dstX, 77);
  store->Lock(0);
  const auto* own = static_cast<const StretchDibPayload*>(store->Get(0, kind));
  // Comparing pointers, not bytes, proves that the image is shared and not decoded twice.
  EXPECT_EQ(shared->bits, own->bits);
  EXPECT_EQ(shared->info, own->info);
  EXPECT_EQ(shared->bitsSize, 16u);
  store->Unlock(0);
  EXPECT_TRUE(store->IsBuilt(0));  // still held by record 1
  EXPECT_EQ(store->Lock(1), 2);
  store->Unlock(1);
  EXPECT_TRUE(store->IsBuilt(0));
  store->Unlock(1);
  EXPECT_FALSE(store->IsBuilt(1));
  // The last unlock of record 1 also gives up its hold on record 0, which nothing else holds by
  // now.
  EXPECT_FALSE(store->IsBuilt(0));
  // One build for each record; the direct lock of record 0 found it already built.
  EXPECT_EQ(store->ElementsBuilt(), 2u);
}

TEST_F(StoreTest, AReferenceToAnythingButAStretchedDibRecordIsOutOfRange) {
  DrawCommandWriter page;
  const std::uint32_t pixel_at = page.Add(Pixel{1, 1, 13, 0});
  const std::uint32_t stretch_at = page.Add(SmallStretch());
  // Read before the record is added, so it is the offset at which that record will start, and the
  // record refers to itself.
  const std::uint32_t self_at = page.Offset();
  page.AddReuse(SmallStretch(), self_at);
  page.AddReuse(SmallStretch(), pixel_at);
  // Two bytes into a stretched DIB is not the start of a record, so it is refused although it
  // points into a valid one.
  page.AddReuse(SmallStretch(), stretch_at + 2);
  page.AddReuse(SmallStretch(), 0xFFFFFF00);
  auto store = Open(page);
  for (DWORD index = 2; index < 6; ++index) {
    SCOPED_TRACE(index);
    EXPECT_THROW(store->Lock(index), OutOfRange);
    EXPECT_FALSE(store->IsBuilt(index));
  }
  // The failed locks must not leave the records they pointed at built or held.
  EXPECT_FALSE(store->IsBuilt(0));
  EXPECT_FALSE(store->IsBuilt(1));
}

TEST_F(StoreTest, AReadErrorWhileBuildingLeavesTheEntryUnbuilt) {
  DrawCommandWriter page;
  page.Add(Pixel{1, 1, 13, 0});
  DibToDevice big = SmallDib();
  big.info = InfoHeader(100, 100, 24);
  // The 100 by 100 image needs 300 * 100 = 30000 bytes; the further 40000 make the record long
  // enough for its end to be read separately.
  big.image = RawImage(Bytes(30000 + 40000, 1));  // past the window
  page.Add(big);
  auto store = Open(page);
  // Shortened after indexing, so the index still lists the record in full and the loss shows only
  // when Lock() reads the data.
  std::filesystem::resize_file(HostPath("page.dc"), page.bytes().size() - 100);
  EXPECT_THROW(store->Lock(1), FileReadError);
  EXPECT_FALSE(store->IsBuilt(1));
  int kind;
  EXPECT_THROW(store->Get(1, kind), InvalidArg);
  // The failure concerns one record only; the store can still build others.
  store->Lock(0);
  EXPECT_NE(store->Get(0, kind), nullptr);
}

TEST_F(StoreTest, CloseUnlocksEverythingAndIndexBuildsAgain) {
  DrawCommandWriter page;
  page.Add(SmallDib());
  page.Add(SmallStretch());
  auto store = Open(page);
  store->Lock(0);
  store->Lock(0);
  store->Lock(1);
  // Called with record 0 locked twice and record 1 once; the caller does not have to unlock first.
  store->Close();
  EXPECT_EQ(store->Count(), 0u);
  store->Index();
  EXPECT_EQ(store->Count(), 2u);
  // Locks do not outlive Close(): after the new index the record has to be locked and built again.
  EXPECT_FALSE(store->IsBuilt(0));
  store->Lock(0);
  store->Lock(1);
  // The destructor frees what is still locked.
}

}  // namespace
}  // namespace replaycore
