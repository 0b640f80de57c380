/*
 * Tests the request queue, the entries it carries, the shared data area behind long entries, and
 * the reader that moves replies into a list. A queue is a ring of 64 slots in named shared memory,
 * followed by a header with read index, write index and empty flag, and an event wakes the taker.
 * The tests open the same memory by name to inspect or damage that header beside the queue object.
 * Data of up to 32 bytes travels inside the entry, and longer data goes into a block chain that
 * GetData frees once it has copied it. Several tests therefore end by checking that the area is
 * zero again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "common/routerqueue/queue_entry.h"
#include "common/routerqueue/request_queue.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/sync.h"
#include "queue/reply_reader.h"
#include "queue_fixture.h"

namespace wardex {
namespace {

using testing::QueueFixture;

struct Header {
  DWORD read, write, empty;
};

// The header follows the slots, so for 64 slots of 64 bytes it begins at offset 4096 and the whole
// block has 4116 bytes. The test should hold the queue open, as otherwise this view would create
// an empty block of its own and read zeros.
Header ReadHeader(DWORD queue_number, DWORD slots = 64) {
  CommonMemory view(slots * 64 + 20, QueueObjectName(queue_number, "KLRRRequestQueueMemory").c_str());
  CommonMemory::Locked locked(view);
  const std::uint8_t* at = locked.bytes().data() + slots * 64;
  return {platform::load_le32(at), platform::load_le32(at + 4), platform::load_le32(at + 8)};
}

// Replaces the first 12 of the header's 20 bytes and leaves the rest as it was.
void WriteHeader(DWORD queue_number, Header header, DWORD slots = 64) {
  CommonMemory view(slots * 64 + 20, QueueObjectName(queue_number, "KLRRRequestQueueMemory").c_str());
  std::uint8_t bytes[12];
  platform::store_le32(bytes, header.read);
  platform::store_le32(bytes + 4, header.write);
  platform::store_le32(bytes + 8, header.empty);
  view.Write(bytes, 12, slots * 64);
}

// Polls without waiting and gives false when no such event exists. If the event resets itself, a
// successful check also consumes the signal.
bool EventIsSet(const char* name) {
  HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, name);
  bool set = event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
  if (event) CloseHandle(event);
  return set;
}

QueueEntry Request(DWORD cookie) {
  QueueEntry entry;
  entry.kind = kKindRequest;
  entry.cookie = cookie;
  return entry;
}

using QueueTest = QueueFixture;

TEST_F(QueueTest, ObjectsCarryTheRoutersNamesAndSizes) {
  RequestQueue queue(0);
  ASSERT_TRUE(queue.valid());
  CommonMemory memory(4116, "00000000KLRRRequestQueueMemory");
  EXPECT_EQ(memory.mutex_name(), "CommonMemoryMutexMutex00000000KLRRRequestQueueMemory");
  EXPECT_EQ(queue.memory().mapping_name(), "00000000KLRRRequestQueueMemory");
  EXPECT_EQ(queue.memory().size(), 64u * 64 + 20);
  // The queue number becomes eight lower-case hexadecimal digits in front of the name.
  EXPECT_EQ(RequestQueue(0x1a).memory().mapping_name(), "0000001aKLRRRequestQueueMemory");
  // A new queue is empty: read 0, write 0, empty flag 1.
  Header header = ReadHeader(0);
  EXPECT_EQ(header.read, 0u);
  EXPECT_EQ(header.write, 0u);
  EXPECT_EQ(header.empty, 1u);
}

TEST_F(QueueTest, SixtyFourPutsFillTheQueueAndTheIndicesWrap) {
  RequestQueue queue(5);
  // A put returns the write index after it, so the first gives 1 and the 64th wraps to 0.
  for (DWORD i = 0; i < 64; ++i) ASSERT_EQ(queue.SetQueueData(Request(i)), static_cast<std::int32_t>((i + 1) % 64));
  // Clears the signal left by the successful puts, so that the one found below must come from the
  // refused put.
  ResetEvent(OpenEventA(EVENT_ALL_ACCESS, FALSE, "00000005KLRRRequestQueueEvent"));
  EXPECT_EQ(queue.SetQueueData(Request(64)), -1);
  // A refused put signals the event so that the reader drains the queue.
  EXPECT_TRUE(EventIsSet("00000005KLRRRequestQueueEvent"));
  QueueEntry taken;
  EXPECT_EQ(queue.GetQueueData(taken, 0), 1);
  EXPECT_EQ(taken.cookie, 0u);
  // The take freed slot 0 and the write index stands there, so the entry goes into slot 0 and the
  // index returns to 1. Read and write are then both 1 with a full queue; the empty flag is what
  // tells this from an empty one.
  EXPECT_EQ(queue.SetQueueData(Request(100)), 1);
  EXPECT_EQ(queue.SetQueueData(Request(101)), -1);
  for (DWORD i = 1; i < 64; ++i) {
    ASSERT_EQ(queue.GetQueueData(taken, 0), static_cast<std::int32_t>((i + 1) % 64));
    EXPECT_EQ(taken.cookie, i);
  }
  // The read index has gone once round, so slot 0 now yields the entry that was put in second.
  EXPECT_EQ(queue.GetQueueData(taken, 0), 1);
  EXPECT_EQ(taken.cookie, 100u);
  Header header = ReadHeader(5);
  EXPECT_EQ(header.read, 1u);
  EXPECT_EQ(header.write, 1u);
  EXPECT_EQ(header.empty, 1u);
}

TEST_F(QueueTest, TheLastTakeEmptiesTheQueueAndAFurtherTakeWaitsForStop) {
  RequestQueue queue(6);
  ASSERT_EQ(queue.SetQueueData(Request(7)), 1);
  QueueEntry taken;
  EXPECT_EQ(queue.GetQueueData(taken, 0), 1);
  EXPECT_EQ(ReadHeader(6).empty, 1u);
  EXPECT_FALSE(EventIsSet("00000006KLRRRequestQueueEvent"));
  // The taken slot is cleared.
  CommonMemory view(64 * 64 + 20, "00000006KLRRRequestQueueMemory");
  CommonMemory::Locked locked(view);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(locked.bytes()[i], 0) << i;
  HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> returned{false};
  // With an endless time-out and nothing queued, the stop event is the one thing meant to release
  // the taker, and it must do so with -1.
  std::thread taker([&] {
    QueueEntry none;
    EXPECT_EQ(queue.GetQueueData(none, INFINITE, stop), -1);
    returned = true;
  });
  // Gives the thread time to reach its wait, so that a take returning early would be noticed.
  Sleep(100);
  EXPECT_FALSE(returned);
  SetEvent(stop);
  taker.join();
  CloseHandle(stop);
}

TEST_F(QueueTest, AWakeOfAnEmptyQueueTakesNothing) {
  RequestQueue queue(7);
  // The event is set although no entry was put, so the take has to look at the empty flag before
  // it trusts the signal. It also has to use the signal up, or the next take would wake for
  // nothing again.
  queue.Wake();
  QueueEntry none;
  EXPECT_EQ(queue.GetQueueData(none, 0), -1);
  EXPECT_FALSE(EventIsSet("00000007KLRRRequestQueueEvent"));
}

// The header is shared with every process: a bad one fails the call instead of indexing with it.
TEST_F(QueueTest, ABadHeaderFailsPutAndTake) {
  struct Case {
    const char* what;
    Header header;
  } const cases[] = {
      {"read index past the last slot", {64, 0, 0}},
      {"write index past the last slot", {0, 0x40000000, 0}},
      {"empty flag neither 0 nor 1", {0, 0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RequestQueue queue(8);
    ASSERT_EQ(queue.SetQueueData(Request(1)), 1);
    WriteHeader(8, c.header);
    EXPECT_EQ(queue.SetQueueData(Request(2)), -1);
    // Without a signal the take would give -1 simply because its time-out of 0 ran out. The wake
    // makes it get as far as the bad header.
    queue.Wake();
    QueueEntry taken;
    EXPECT_EQ(queue.GetQueueData(taken, 0), -1);
    Header after = ReadHeader(8);
    EXPECT_EQ(after.read, c.header.read);
    EXPECT_EQ(after.write, c.header.write);
    // Puts back a valid empty header.
    WriteHeader(8, {0, 0, 1});
  }
}

TEST_F(QueueTest, StoreTakesTheBlocksItsLengthNeeds) {
  struct Case {
    DWORD length;
    DWORD free_blocks;
    bool stored;
    // A store asks for length / 1024 + 1 free blocks, rounded down before adding. So 1024 bytes
    // need 2 free but fill 1, 2048 need 3 and are refused with 2, and 2049 need 3 and fill all of
    // them.
    std::vector<DWORD> used;
  } const cases[] = {
      {1024, 1, false, {}},        // exactly one block's bytes still asks for two free
      {1024, 2, true, {1024}},     {1025, 2, true, {1024, 1}},
      {2048, 2, false, {}},        {2049, 3, true, {1024, 1024, 1}},
      {33, 1, true, {33}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::memset(AreaBytes().data(), 0, AreaBytes().size());
    FillAreaLeaving(c.free_blocks);
    auto data = Pattern(c.length);
    std::int32_t first = DataBufferArea().Store(data.data(), c.length);
    if (!c.stored) {
      EXPECT_EQ(first, -1);
      // A refused store must not leave a partly written chain in the blocks that were free.
      for (DWORD i = 0; i < c.free_blocks; ++i) EXPECT_TRUE(BlockIsZero(i));
      continue;
    }
    ASSERT_EQ(first, 0);
    for (std::size_t i = 0; i < c.used.size(); ++i) {
      testing::BlockFields block = Block(static_cast<DWORD>(i));
      EXPECT_EQ(block.total, c.length);
      EXPECT_EQ(block.used, c.used[i]);
      EXPECT_EQ(block.next, i + 1 == c.used.size() ? kLastBlock : static_cast<std::int32_t>(i + 1));
    }
  }
}

TEST_F(QueueTest, EntryDataStaysInlineUpToThirtyTwoBytes) {
  for (DWORD length : {0u, 1u, 32u, 33u, 4096u}) {
    SCOPED_TRACE(length);
    auto data = Pattern(length, length);
    QueueEntry entry;
    ASSERT_TRUE(QueueEntry::SetData(entry, data.data(), length));
    EXPECT_EQ(entry.data_length, length);
    // 32 bytes is the last length kept inside the entry; from 33 on the entry names a first block.
    EXPECT_EQ(entry.first_block == kNoDataBlock, length <= 32);
    // Through the queue's bytes and back.
    QueueEntry copy = QueueEntry::FromBytes(entry.ToBytes().data());
    // One byte more than needed, so that even the empty entry is given a real buffer.
    std::vector<std::uint8_t> out(length + 1);
    DWORD capacity = static_cast<DWORD>(out.size());
    ASSERT_TRUE(QueueEntry::GetData(copy, out.data(), &capacity));
    out.resize(length);
    EXPECT_EQ(out, data);
    EXPECT_TRUE(AreaIsZero());
  }
}

TEST_F(QueueTest, AShortBufferKeepsTheChainAndTheRetryFreesEveryBlock) {
  auto data = Pattern(2500);
  QueueEntry entry;
  ASSERT_TRUE(QueueEntry::SetData(entry, data.data(), 2500));
  std::vector<std::uint8_t> out(100);
  DWORD capacity = 100;
  // A buffer that is too small gets the needed length in capacity while the chain stays in place.
  // Freeing it here would lose the data before the caller could try again.
  EXPECT_FALSE(QueueEntry::GetData(entry, out.data(), &capacity));
  EXPECT_EQ(capacity, 2500u);
  EXPECT_EQ(Block(0).total, 2500u);
  // 2500 bytes fill two blocks of 1024 and leave 452 for the third.
  EXPECT_EQ(Block(2).used, 452u);
  out.resize(capacity);
  ASSERT_TRUE(QueueEntry::GetData(entry, out.data(), &capacity));
  EXPECT_EQ(out, data);
  for (DWORD i = 0; i < 3; ++i) EXPECT_TRUE(BlockIsZero(i)) << i;
}

TEST_F(QueueTest, ASecondBlockOnTheNameKeepsItsContents) {
  CommonMemory first(100, "kept-block");
  ASSERT_TRUE(first.creator());
  EXPECT_EQ(first.Write("abc", 3, 97), 3u);
  // Offset 97 plus 3 bytes ends exactly at the block's 100, while 4 would pass it. The write is
  // then refused whole, not cut short, as the abc read back below confirms.
  EXPECT_EQ(first.Write("abcd", 4, 97), 0u);
  CommonMemory second(100, "kept-block");
  ASSERT_TRUE(second.valid());
  EXPECT_FALSE(second.creator());
  char out[3];
  DWORD capacity = 2;
  EXPECT_EQ(second.Read(out, &capacity, 3, 97), 0u);
  EXPECT_EQ(capacity, 3u);
  EXPECT_EQ(second.Read(out, &capacity, 3, 97), 3u);
  EXPECT_EQ(std::string(out, 3), "abc");
  // A larger size than the mapping has cannot be mapped.
  EXPECT_FALSE(CommonMemory(200, "kept-block").valid());
}

// Two holders taking turns on one name: the one that finds the name taken can
// see the other close the last handle before it opens the mapping. It must
// then make the block afresh instead of staying invalid (a client whose router
// ended just after answering could not open its reply queue).
TEST_F(QueueTest, ABlockWhoseLastHolderClosesItDuringTheOpenIsMadeAfresh) {
  std::atomic<int> invalid{0};
  std::atomic<int> fresh{0};
  auto churn = [&] {
    // The block is released at the end of each round, so the name vanishes whenever the other
    // thread does not hold it at that moment.
    for (int i = 0; i < 4000; ++i) {
      CommonMemory block(4096, "churned-block");
      if (!block.valid()) ++invalid;
      if (block.creator()) ++fresh;
    }
  };
  std::thread first(churn), second(churn);
  first.join();
  second.join();
  EXPECT_EQ(invalid.load(), 0);
  EXPECT_GT(fresh.load(), 0);
}

TEST_F(QueueTest, StoppingAnIdleReaderMovesNoIndex) {
  { ReplyReader reader(9, nullptr); }
  RequestQueue queue(9);
  // One put and one take move both indices to 1 with the queue empty, so a change made by the
  // reader's shutdown would stand out from the starting zeros.
  ASSERT_EQ(queue.SetQueueData(Request(1)), 1);
  QueueEntry taken;
  ASSERT_EQ(queue.GetQueueData(taken, 0), 1);
  {
    ReplyReader reader(9, nullptr);
    ASSERT_TRUE(reader.valid());
    // Lets the reader settle into its wait before it is destroyed, as the stop of an idle reader
    // is what is tested.
    Sleep(50);
  }
  Header header = ReadHeader(9);
  EXPECT_EQ(header.read, 1u);
  EXPECT_EQ(header.write, 1u);
  EXPECT_EQ(header.empty, 1u);
}

TEST_F(QueueTest, TheReaderMovesRepliesToItsListAndFreesTheChainsNobodyTook) {
  HANDLE ready = CreateEventA(nullptr, FALSE, FALSE, kReplyReadyEventName);
  {
    ReplyReader reader(10, kReplyReadyEventName);
    RequestQueue queue(10);
    for (DWORD cookie = 1; cookie <= 3; ++cookie) {
      // The replies have 1500, 3000 and 4500 bytes, all above 32, so each of them owns a chain in
      // the area.
      auto data = Pattern(1500 * cookie, cookie);
      QueueEntry reply;
      reply.kind = kKindRequestReply;
      reply.cookie = cookie;
      ASSERT_TRUE(QueueEntry::SetData(reply, data.data(), static_cast<DWORD>(data.size())));
      ASSERT_GE(queue.SetQueueData(reply), 0);
    }
    ASSERT_EQ(WaitForSingleObject(ready, 5000), WAIT_OBJECT_0);
    // The ready event and the list are checked separately, so a short wait covers a signal that is
    // seen before the reply is in the list.
    for (int i = 0; i < 200 && reader.IsEmpty(); ++i) Sleep(5);
    QueueEntry first;
    ASSERT_FALSE(reader.IsEmpty());
    ASSERT_TRUE(reader.Take(first));
    EXPECT_EQ(first.cookie, 1u);
    std::vector<std::uint8_t> out(first.data_length);
    DWORD capacity = first.data_length;
    ASSERT_TRUE(QueueEntry::GetData(first, out.data(), &capacity));
    EXPECT_EQ(out, Pattern(1500, 1));
    // The first reply used blocks 0 and 1, so block 2 is where the second reply's chain begins.
    for (int i = 0; i < 200 && Block(2).total == 0; ++i) Sleep(5);
    // GetData freed the first reply's blocks, and what remains belongs to the two replies nobody
    // took.
    EXPECT_FALSE(AreaIsZero());
    // The reader has taken all three off the queue: a loaded machine may otherwise end it with one still queued.
    for (int i = 0; i < 1000 && ReadHeader(10).empty != 1; ++i) Sleep(5);
    ASSERT_EQ(ReadHeader(10).empty, 1u);
  }
  // The two replies left in the list went with the reader.
  EXPECT_TRUE(AreaIsZero());
  CloseHandle(ready);
}

}  // namespace
}  // namespace wardex
