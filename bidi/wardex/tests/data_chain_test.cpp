/*
 * Checks how items are stored as linked blocks in one flat byte area, and above all how loading,
 * releasing and repairing behave when the links or lengths are damaged. The cases build healthy
 * chains with StoreChain, then overwrite single header fields through Area and look at the results
 * byte by byte. An undamaged neighbour stands beside the damaged item to show that nothing else is
 * touched. The tables name blocks by fixed numbers, so each test first asserts the index that
 * StoreChain returned. A load also consumes its chain: the blocks of an item that came back whole
 * are zero afterwards.
 */
#include "common/routerqueue/data_chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/byte_order.h"

namespace wardex {
namespace {

constexpr DWORD kBlocks = 16;

// A zeroed area is a wholly free one, since a block whose total is 0 reads as free. The setters
// write raw header fields past the chain functions, so they can produce states that a store would
// not leave behind.
struct Area {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kBlocks * kBlockSize);
  std::uint8_t* block(DWORD index) { return bytes.data() + std::size_t{index} * kBlockSize; }
  void set_next(DWORD index, DWORD next) { platform::store_le32(block(index) + kBlockNextOffset, next); }
  void set_used(DWORD index, DWORD used) { platform::store_le32(block(index) + kBlockUsedOffset, used); }
  void set_total(DWORD index, DWORD total) { platform::store_le32(block(index), total); }
};

// The seed shifts each byte by the same amount, so patterns with seeds 1, 2 and 3 differ at each
// position and bytes from the wrong item show up in a comparison.
std::vector<std::uint8_t> Pattern(std::size_t length, unsigned seed) {
  std::vector<std::uint8_t> bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return bytes;
}

// Another item (blocks 0..2, 2900 bytes) and the item under test (blocks
// 3..5, 3000 bytes); each case breaks the second one's chain.
struct Broken {
  const char* what;
  std::function<void(Area&)> corrupt;
  std::int32_t first = 3;
  // A last block's next is never followed: the data is whole, and freeing it must still stop.
  bool data_whole = false;
};

// The intact chain under test is 3, 4, 5 with 1024, 1024 and 952 bytes used, which makes 3000.
// Each entry changes one aspect of it, or leaves it intact and passes a bad first index. The used
// value of 1000 is below a block's 1024 bytes but above the 952 that remain, so a check against
// the block size alone would miss it.
const Broken kBroken[] = {
    {"the last block leads back to the first", [](Area& a) { a.set_next(5, 3); }, 3, true},
    {"the middle block leads back to the first", [](Area& a) { a.set_next(4, 3); }},
    {"a block leads to itself", [](Area& a) { a.set_next(4, 4); }},
    {"the first block uses 2000 bytes", [](Area& a) { a.set_used(3, 2000); }},
    {"the last block uses 2000 bytes", [](Area& a) { a.set_used(5, 2000); }},
    {"the last block uses more than what remains", [](Area& a) { a.set_used(5, 1000); }},
    {"a block uses nothing", [](Area& a) { a.set_used(4, 0); }},
    {"next lies outside the area", [](Area& a) { a.set_next(3, kBlocks + 5); }},
    {"next is negative but not the end", [](Area& a) { a.set_next(4, 0xFFFFFFF0u); }},
    {"next is a free block", [](Area& a) { a.set_next(3, 12); }},
    {"next is another item's block", [](Area& a) { a.set_next(4, 1); }},
    {"the chain ends before its total", [](Area& a) { a.set_next(4, static_cast<DWORD>(kLastBlock)); }},
    {"the total is larger than the area", [](Area& a) {
       // All three totals change together, so the blocks still agree with one another and the
       // total has to be judged against the size of the area.
       for (DWORD i = 3; i <= 5; ++i) a.set_total(i, 0xFFFFFFF0u);
     }},
    {"the first index lies outside the area", [](Area&) {}, static_cast<std::int32_t>(kBlocks)},
    {"the first index is negative", [](Area&) {}, -7},
};

TEST(DataChainTest, ABrokenChainGivesNothingAndTouchesNoOtherItem) {
  for (const Broken& c : kBroken) {
    SCOPED_TRACE(c.what);
    Area area;
    auto other = Pattern(2900, 1);
    // The stores must land in blocks 0 to 2 and 3 to 5, because the table's corruptions address
    // those numbers.
    ASSERT_EQ(StoreChain(area.bytes, kBlocks, other.data(), 2900), 0);
    auto mine = Pattern(3000, 2);
    ASSERT_EQ(StoreChain(area.bytes, kBlocks, mine.data(), 3000), 3);
    c.corrupt(area);
    std::vector<std::uint8_t> before_other(area.block(0), area.block(3));
    // The destination has room for the item and a guard behind it.
    std::vector<std::uint8_t> out(3000 + 64, 0xAA);
    DWORD capacity = 3000;
    EXPECT_EQ(LoadChain(area.bytes, kBlocks, c.first, out.data(), &capacity), c.data_whole ? 3000u : 0u);
    if (c.data_whole) {
      EXPECT_TRUE(std::equal(mine.begin(), mine.end(), out.begin()));
    }
    // A load that copied before checking would spill here: with a last used value of 1000 it would
    // write 1024 + 1024 + 1000 = 3048 bytes, 48 of them into the guard.
    for (std::size_t i = 3000; i < out.size(); ++i) ASSERT_EQ(out[i], 0xAA) << i;
    EXPECT_TRUE(std::equal(before_other.begin(), before_other.end(), area.block(0)));
    // Releasing starts from the same damaged index, so it has to end on a loop and must not follow
    // a link into blocks 0 to 2.
    ReleaseChain(area.bytes, kBlocks, c.first);
    EXPECT_TRUE(std::equal(before_other.begin(), before_other.end(), area.block(0)));
    // The other item is still whole.
    std::vector<std::uint8_t> back(2900);
    capacity = 2900;
    EXPECT_EQ(LoadChain(area.bytes, kBlocks, 0, back.data(), &capacity), 2900u);
    EXPECT_EQ(back, other);
  }
}

TEST(DataChainTest, WholeChainsComeBackAndLeaveTheirBlocksZero) {
  Area area;
  for (DWORD length : {33u, 1024u, 1025u, 5000u, 14 * 1024u}) {
    SCOPED_TRACE(length);
    auto data = Pattern(length, length);
    std::int32_t first = StoreChain(area.bytes, kBlocks, data.data(), length);
    // The same area serves each length, so getting block 0 again depends on the previous load
    // having freed its whole chain.
    ASSERT_EQ(first, 0);
    std::vector<std::uint8_t> out(length);
    DWORD capacity = length;
    ASSERT_EQ(LoadChain(area.bytes, kBlocks, first, out.data(), &capacity), length);
    EXPECT_EQ(out, data);
    for (std::uint8_t byte : area.bytes) ASSERT_EQ(byte, 0);
  }
  // 15 KiB + 1 needs 16 blocks and 16 free: it fits exactly; one byte more does not.
  auto most = Pattern(15 * 1024 + 1, 3);
  EXPECT_EQ(StoreChain(area.bytes, kBlocks, most.data(), static_cast<DWORD>(most.size())), 0);
  // A fresh zeroed area makes the next refusal depend on the length alone: 16 KiB would fill 16
  // blocks exactly, but a store of whole blocks asks for one more free block than it fills.
  std::vector<std::uint8_t>(kBlocks * kBlockSize).swap(area.bytes);
  auto too_much = Pattern(16 * 1024, 3);
  EXPECT_EQ(StoreChain(area.bytes, kBlocks, too_much.data(), 16 * 1024), -1);
  EXPECT_EQ(StoreChain(area.bytes, kBlocks, too_much.data(), 0), -1);
}

TEST(DataChainTest, AClaimedBlockCountBeyondTheBytesIsHeldToTheBytes) {
  Area area;
  auto data = Pattern(3000, 5);
  ASSERT_EQ(StoreChain(area.bytes, 1000, data.data(), 3000), 0);
  area.set_next(2, 999);
  // Blocks 0 and 2 hold 1024 + 952 = 1976 of the 3000 bytes, so a load still needs another block
  // and has to consider index 999. That index is below the claimed 1000 but far beyond the 16
  // blocks that the vector holds.
  area.set_next(0, 2);  // skip block 1: the chain now runs 0, 2 and 2 leads past the end
  area.set_next(2, 999);
  std::vector<std::uint8_t> out(3000);
  DWORD capacity = 3000;
  EXPECT_EQ(LoadChain(area.bytes, 1000, 0, out.data(), &capacity), 0u);
  ReleaseChain(area.bytes, 1000, 0);
}

// A writer killed inside a store or a release leaves item B (blocks 3..5,
// 3000 bytes) half-written between item A (blocks 0..2) and item C (block 6);
// the repair frees what no load could read and leaves readable chains alone.
struct Torn {
  const char* what;
  std::function<void(Area&)> tear;
  // True when the chain is still readable after the change, in which case the repair must leave
  // item B byte for byte as it was.
  bool b_stays = false;
};

const Torn kTorn[] = {
    {"a store killed after the last block took the total", [](Area& a) {
       a.set_total(3, 0);
       a.set_total(4, 0);
     }},
    {"a store or release killed with only the first block read as free", [](Area& a) { a.set_total(3, 0); }},
    {"a store killed while filling blocks that still read as free", [](Area& a) {
       for (DWORD i = 3; i <= 5; ++i) a.set_total(i, 0);
     }},
    {"a total torn between its bytes", [](Area& a) {
       // 3000 is 0x0BB8, so with just its low byte written the total reads 0xB8, which is 184:
       // neither free nor in agreement with block 5.
       a.set_total(3, 0);
       a.set_total(4, 3000 & 0xFF);
     }},
    {"a release killed while zeroing, after the first block", [](Area& a) {
       // Block 3 is already all zero here, so the repair has two blocks left to clear and must
       // return 2, not 3.
       std::memset(a.block(3), 0, kBlockSize);
       a.set_total(4, 0);
       a.set_total(5, 0);
     }},
    {"the middle block leads back to the first", [](Area& a) { a.set_next(4, 3); }},
    {"the total is larger than the area", [](Area& a) {
       for (DWORD i = 3; i <= 5; ++i) a.set_total(i, 0xFFFFFFF0u);
     }},
    {"nothing torn", [](Area&) {}, true},
    {"the last block's next leads back to the first, which a load never follows", [](Area& a) { a.set_next(5, 3); },
     true},
    {"the chain starts at its highest block", [](Area& a) {
       // The chain now runs 5, 3, 4 with 1024 + 1024 + 952 = 3000 bytes. A repair that took the
       // lowest block as the head would read 3, 4 and find just 1976 bytes, so it must try other
       // blocks as a start.
       a.set_next(5, 3);
       a.set_used(5, 1024);
       a.set_next(3, 4);
       a.set_next(4, static_cast<DWORD>(kLastBlock));
       a.set_used(4, 3000 - 2048);
     },
     true},
};

TEST(DataChainTest, ARepairFreesWhatATornWriteLeftAndKeepsEveryReadableChain) {
  for (const Torn& c : kTorn) {
    SCOPED_TRACE(c.what);
    Area area;
    auto a = Pattern(2900, 1), b = Pattern(3000, 2), item_c = Pattern(100, 3);
    ASSERT_EQ(StoreChain(area.bytes, kBlocks, a.data(), 2900), 0);
    ASSERT_EQ(StoreChain(area.bytes, kBlocks, b.data(), 3000), 3);
    ASSERT_EQ(StoreChain(area.bytes, kBlocks, item_c.data(), 100), 6);
    c.tear(area);
    // The copy is taken after the tear, because the blocks that stay are compared with the state
    // the repair found.
    const std::vector<std::uint8_t> before = area.bytes;
    DWORD b_blocks_in_use = 0;
    for (DWORD i = 3; i <= 5; ++i) {
      // A block with total 0 may still hold a used count, a link or data, so any nonzero byte
      // makes it one the repair has to clear and count.
      b_blocks_in_use += std::any_of(area.block(i), area.block(i + 1), [](std::uint8_t x) { return x != 0; });
    }
    EXPECT_EQ(FreeBlocksOutsideReadableChains(area.bytes, kBlocks), c.b_stays ? 0 : b_blocks_in_use);
    for (DWORD i = 0; i < kBlocks; ++i) {
      SCOPED_TRACE(i);
      // Blocks 0 to 2 are item A and block 6 is item C. The others must end up zero, whether the
      // repair cleared them or they were free from the start.
      bool stays = i <= 2 || i == 6 || (c.b_stays && i <= 5);
      const std::uint8_t* was = before.data() + std::size_t{i} * kBlockSize;
      if (stays) {
        EXPECT_TRUE(std::equal(was, was + kBlockSize, area.block(i)));
      } else {
        EXPECT_TRUE(std::all_of(area.block(i), area.block(i + 1), [](std::uint8_t x) { return x == 0; }));
      }
    }
    // A second repair finds nothing more to do.
    EXPECT_EQ(FreeBlocksOutsideReadableChains(area.bytes, kBlocks), 0u);
  }
}

}  // namespace
}  // namespace wardex
