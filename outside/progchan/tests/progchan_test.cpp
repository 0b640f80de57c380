/*
 * Tests the channel store at two levels. The StoreTest cases call a ChannelStore over a private
 * image, so they need no mapping, lock or log and can damage the image by hand. The
 * SharedChannelTest cases go through the exported Pg entries inside a scoped machine root, with a
 * child process as the reader, and check the call log as well. In both, a channel is created and a
 * job opened on it before a reader can find that job.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "channel_store.h"
#include "common/progchan/progchan.h"
#include "platform/errors.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/testing/child_process.h"

namespace {

using progchan::ChannelStore;
using progchan::StoreImage;

// A store over a private image, as the library keeps it in shared memory.
class StoreTest : public ::testing::Test {
 protected:
  StoreTest() : image_(std::make_unique<StoreImage>()), store_(image_.get()) {}

  DWORD OpenJob(DWORD channel, DWORD id) { return store_.Open(channel, id); }
  // The preset value shows up in the caller's comparison if GetItem claims success but writes
  // nothing. Reading the command item through a channel handle takes it, so a second such read
  // fails.
  DWORD ReadDword(DWORD handle, DWORD job, DWORD item) {
    DWORD value = 0xDEADBEEF, size = 0;
    EXPECT_TRUE(store_.GetItem(handle, job, item, &value, sizeof value, &size)) << item;
    EXPECT_EQ(size, 4u);
    return value;
  }

  // Declared before store_, because members are built in this order and store_ is given a pointer
  // to the image.
  std::unique_ptr<StoreImage> image_;
  ChannelStore store_;
};

// Item 1 is measured from its data with the terminator: "Report.doc" has 10 letters and gives 11,
// an empty string gives 1. Items such as 2 or 102 have a fixed size whatever the data holds, and
// unknown numbers such as 4 give 0.
TEST(ItemSizes, FollowTheItemNumber) {
  struct Case {
    DWORD item;
    const char* data;
    DWORD size;
  } cases[] = {
      {0, "abc", 4},      {1, "Report.doc", 11}, {1, "", 1}, {2, "", 16},  {3, "", 4},   {100, "", 4},
      {101, "", 4},       {104, "", 4},          {200, "", 4}, {201, "", 4}, {21, "", 6}, {102, "", 8},
      {103, "", 8},       {4, "", 0},            {22, "", 0}, {105, "", 0}, {0xFFFFFFFF, "", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(progchan::ItemSize(c.item, c.data), c.size) << "item " << c.item;
  EXPECT_EQ(progchan::ItemSize(1, nullptr), 0u);
  // Fills all the allowed bytes with letters; the terminator that std::string adds lies one byte
  // beyond the limit and so does not count.
  std::string unterminated(progchan::kMaxItemBytes, 'x');
  EXPECT_EQ(progchan::ItemSize(1, unterminated.data()), 0u) << "a string without room for its terminator";
}

TEST_F(StoreTest, ReaderSeesTheJobItsItemsAndTheJobId) {
  DWORD channel = store_.Create("Inkjet 900", "LPT1:");
  ASSERT_NE(channel, 0u);
  DWORD job = OpenJob(channel, 7);
  ASSERT_NE(job, 0u);
  DWORD state = 1;
  ASSERT_TRUE(store_.SetItem(channel, job, PROGITEM_STATE, &state));
  ASSERT_TRUE(store_.SetItem(channel, job, PROGITEM_DOCNAME, "Holiday photos"));

  // Names match without regard to case, as the spooler's do.
  DWORD reader = store_.OpenReader("INKJET 900", "lpt1:");
  ASSERT_NE(reader, 0u);
  ASSERT_TRUE(store_.HasJobs(reader));
  DWORD seen = store_.NextJob(reader);
  EXPECT_EQ(seen, job);
  // NextJob above has moved this reader past its one job, though the job itself is still open.
  EXPECT_FALSE(store_.HasJobs(reader)) << "each announced job is visited once per reader";
  EXPECT_TRUE(store_.BeginJob(reader, seen));
  EXPECT_EQ(ReadDword(reader, seen, PROGITEM_JOBID), 7u);
  EXPECT_EQ(ReadDword(reader, seen, PROGITEM_STATE), 1u);

  DWORD size = 0;
  // A null buffer with capacity 0 asks for the size alone: "Holiday photos" has 14 characters, and
  // the terminator makes 15.
  ASSERT_TRUE(store_.GetItem(reader, seen, PROGITEM_DOCNAME, nullptr, 0, &size));
  EXPECT_EQ(size, 15u) << "a size query gives the length with the terminator";
  // Eight bytes hold "Holiday " with no room for a terminator, so the comparison below passes the
  // length and does not treat name as a C string.
  char name[8] = {};
  ASSERT_TRUE(store_.GetItem(reader, seen, PROGITEM_DOCNAME, name, sizeof name, &size));
  EXPECT_EQ(std::string(name, 8), std::string("Holiday ", 8)) << "a short buffer takes the first bytes";

  EXPECT_TRUE(store_.JobAlive(reader, seen));
  ASSERT_TRUE(store_.Close(channel, job));
  EXPECT_FALSE(store_.JobAlive(reader, seen));
  EXPECT_FALSE(store_.GetItem(reader, seen, PROGITEM_STATE, &state, 4, &size));
  // The channel side has already closed the job, yet the reader can still end its visit and close
  // itself without an error.
  EXPECT_TRUE(store_.EndJob(reader, seen));
  EXPECT_TRUE(store_.CloseReader(reader));
  EXPECT_FALSE(store_.HasJobs(reader)) << "a closed reader";
}

// A result of 0 from NextJob does not finish the reader: a job opened on the channel afterwards is
// announced to it as well.
TEST_F(StoreTest, ReadersVisitJobsInOrderOfAnnouncement) {
  DWORD channel = store_.Create("P", "LPT1:");
  DWORD first = OpenJob(channel, 11);
  DWORD second = OpenJob(channel, 12);
  DWORD other_channel = store_.Create("P", "LPT2:");
  OpenJob(other_channel, 13);
  DWORD reader = store_.OpenReader("P", "LPT1:");
  EXPECT_EQ(store_.NextJob(reader), first);
  EXPECT_EQ(store_.NextJob(reader), second);
  EXPECT_EQ(store_.NextJob(reader), 0u) << "jobs of another port are not on this channel";
  DWORD third = OpenJob(channel, 14);
  EXPECT_TRUE(store_.HasJobs(reader));
  EXPECT_EQ(store_.NextJob(reader), third);
}

TEST_F(StoreTest, CommandItemIsTakenOnceByTheChannelAndNotByReaders) {
  DWORD channel = store_.Create("P", "LPT1:");
  DWORD job = OpenJob(channel, 7);
  DWORD reader = store_.OpenReader("P", "LPT1:");
  DWORD pause = 1;
  ASSERT_TRUE(store_.SetItem(reader, job, PROGITEM_COMMAND, &pause)) << "a status window writes the command";
  // The reader sees the command without using it up, which leaves it for the channel's read on the
  // next line; that read takes it.
  EXPECT_EQ(ReadDword(reader, job, PROGITEM_COMMAND), 1u);
  EXPECT_EQ(ReadDword(channel, job, PROGITEM_COMMAND), 1u);
  DWORD value = 0, size = 0;
  EXPECT_FALSE(store_.GetItem(channel, job, PROGITEM_COMMAND, &value, 4, &size)) << "the command acts once";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
}

TEST_F(StoreTest, SignalsAreCountedPerItem) {
  DWORD channel = store_.Create("P", "LPT1:");
  DWORD job = OpenJob(channel, 7);
  // This item holds two DWORDs, so SetItem reads 8 bytes from the pointer.
  DWORD pair[2] = {1, 4};
  ASSERT_TRUE(store_.SetItem(channel, job, PROGITEM_SHEETS, pair));
  // An item has to be written once before it can be signalled; PROGITEM_PROGRESS has not been.
  EXPECT_FALSE(store_.SignalItem(channel, job, PROGITEM_PROGRESS, 1)) << "no such item yet";
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(store_.SignalItem(channel, job, PROGITEM_SHEETS, 1));
  DWORD count = 0;
  ASSERT_TRUE(store_.GetItemSignals(channel, job, PROGITEM_SHEETS, &count));
  EXPECT_EQ(count, 3u);
  // Writing the item again leaves its count at 3: neither raised to 4 nor reset to 0.
  ASSERT_TRUE(store_.SetItem(channel, job, PROGITEM_SHEETS, pair));
  ASSERT_TRUE(store_.GetItemSignals(channel, job, PROGITEM_SHEETS, &count));
  EXPECT_EQ(count, 3u) << "a write alone does not signal";
}

// The calls run while the table is being filled, from top to bottom and on one store, so a case
// that wrongly succeeds can change the outcome of those after it. The loop then only compares the
// saved results.
TEST_F(StoreTest, BadHandlesAndArgumentsAreRefused) {
  DWORD channel = store_.Create("P", "LPT1:");
  DWORD job = OpenJob(channel, 7);
  DWORD reader = store_.OpenReader("P", "LPT1:");
  DWORD value = 1;
  struct Case {
    const char* what;
    bool result;
  } cases[] = {
      {"unknown item", store_.SetItem(channel, job, 55, &value) != 0},
      {"no data", store_.SetItem(channel, job, PROGITEM_STATE, nullptr) != 0},
      {"job handle used as channel", store_.SetItem(job, job, PROGITEM_STATE, &value) != 0},
      {"reader cannot signal", store_.SignalItem(reader, job, PROGITEM_JOBID, 1) != 0},
      {"reader cannot close the job", store_.Close(reader, job) != 0},
      {"reader cannot destroy the channel", store_.Destroy(reader) != 0},
      {"channel is no reader", store_.NextJob(channel) != 0},
      {"made-up job", store_.SetItem(channel, 0x30010001, PROGITEM_STATE, &value) != 0},
      {"zero handle", store_.GetItem(0, job, PROGITEM_JOBID, &value, 4, nullptr) != 0},
      {"no reader without a channel", store_.OpenReader("Q", "LPT1:") != 0},
      {"open on no channel", store_.Open(0x10090001, 1) != 0},
  };
  for (const Case& c : cases) EXPECT_FALSE(c.result) << c.what;

  // A name of exactly kMaxNameBytes characters leaves no room for its terminator.
  std::string long_name(progchan::kMaxNameBytes, 'p');
  EXPECT_EQ(store_.Create(long_name.c_str(), "LPT1:"), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(store_.Create(nullptr, "LPT1:"), 0u);
}

// A handle identifies more than a slot: after Destroy, the same printer and port get a channel
// with a new handle, and the old channel and reader handles stay dead instead of reaching it.
TEST_F(StoreTest, DestroyedChannelLeavesStaleHandlesDead) {
  DWORD channel = store_.Create("P", "LPT1:");
  DWORD job = OpenJob(channel, 7);
  DWORD reader = store_.OpenReader("P", "LPT1:");
  ASSERT_TRUE(store_.Destroy(channel));
  EXPECT_FALSE(store_.JobAlive(reader, job));
  EXPECT_FALSE(store_.HasJobs(reader));
  // A new channel in the same slot is not reached through the old handles.
  DWORD again = store_.Create("P", "LPT1:");
  ASSERT_NE(again, 0u);
  EXPECT_NE(again, channel);
  EXPECT_EQ(store_.Open(channel, 8), 0u);
  EXPECT_FALSE(store_.HasJobs(reader)) << "the reader belonged to the destroyed channel";
  EXPECT_EQ(store_.Create("p", "lpt1:"), again) << "one channel per printer and port";
}

TEST_F(StoreTest, CountsAreBounded) {
  // The names must differ, since a repeated printer and port would return the existing channel and
  // fill no new place.
  for (std::size_t i = 0; i < progchan::kMaxChannels; ++i)
    ASSERT_NE(store_.Create(("P" + std::to_string(i)).c_str(), "LPT1:"), 0u);
  EXPECT_EQ(store_.Create("one too many", "LPT1:"), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));

  // The table is full, but this channel exists already, so Create returns its handle and needs no
  // free place.
  DWORD channel = store_.Create("P0", "LPT1:");
  DWORD last = 0;
  for (std::size_t i = 0; i < progchan::kMaxJobs; ++i) ASSERT_NE(last = OpenJob(channel, static_cast<DWORD>(i)), 0u);
  EXPECT_EQ(OpenJob(channel, 99), 0u);
  ASSERT_TRUE(store_.Close(channel, last));
  EXPECT_NE(OpenJob(channel, 99), 0u) << "a closed job frees its place";

  // P1 has no job of its own; it is refused because the jobs of P0 hold every place, the freed one
  // having been taken again just above.
  EXPECT_EQ(store_.Open(store_.Create("P1", "LPT1:"), 1), 0u) << "job places are shared by the channels";
}

TEST_F(StoreTest, CorruptImageNeverReachesOutsideItself) {
  DWORD channel = store_.Create("P", "LPT1:");
  DWORD job = OpenJob(channel, 7);
  DWORD reader = store_.OpenReader("P", "LPT1:");
  // A writer that died half-way: sizes and slots beyond their bounds.
  for (auto& item : image_->jobs[0].items) item.size = 0xFFFFFFFF;
  // Job and channel were the first in a blank image, so both sit in slot 0. With the slot number
  // out of range the job no longer leads to its channel, and the read through the reader fails.
  image_->jobs[0].channel_slot = 1000;
  // Leaves the printer name without a terminator, so looking up "P" has to stop at the end of the
  // field and find no match.
  std::memset(image_->channels[0].printer, 'x', sizeof image_->channels[0].printer);
  DWORD value = 0, size = 0;
  EXPECT_FALSE(store_.GetItem(reader, job, PROGITEM_JOBID, &value, 4, &size));
  EXPECT_EQ(store_.OpenReader("P", "LPT1:"), 0u);
  image_->jobs[0].channel_slot = 0;
  // With the slot repaired the read works again although the stored size is still 0xFFFFFFFF. The
  // capacity of 4 limits what is copied into value; size reports the clamped length.
  ASSERT_TRUE(store_.GetItem(reader, job, PROGITEM_JOBID, &value, 4, &size));
  EXPECT_EQ(size, progchan::kMaxItemBytes) << "sizes are clamped to the slot";
}

// Through the library's entries: the store lives in the machine root, so a
// child process of the same root sees what this process wrote.
class SharedChannelTest : public ::testing::Test {
 protected:
  std::string CallLog() {
    std::ifstream in(platform::StateFolder() / "progchan-calls.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  platform::testing::ScopedMachineRoot root_;
};

// Exit codes 2 to 6 tell which step failed. Success returns the state plus 10, so the parent's
// state 0x11 (17) comes back as 27 and cannot be taken for a failure.
INKHOST_CHILD_MAIN(progchan_read_state) {
  DWORD reader = PgOpenReader(args.at(0).c_str(), args.at(1).c_str(), 1, nullptr);
  if (reader == 0) return 2;
  if (!PgHasJobs(reader)) return 3;
  DWORD job = PgNextJob(reader);
  DWORD id = 0, state = 0, size = 0;
  if (!PgGetItem(reader, job, PROGITEM_JOBID, &id, 4, &size) || id != 7) return 4;
  if (!PgGetItem(reader, job, PROGITEM_STATE, &state, 4, &size)) return 5;
  DWORD pause = 1;
  // A command is written through the reader handle; the parent later takes it through its channel
  // handle.
  if (!PgSetItem(reader, job, PROGITEM_COMMAND, &pause)) return 6;
  PgCloseReader(reader);
  return static_cast<int>(state + 10);
}

TEST_F(SharedChannelTest, AnotherProcessReadsItemsAndWritesTheCommand) {
  DWORD channel = PgCreate("Photo Printer", "LPT1:", 1, 0);
  ASSERT_NE(channel, 0u);
  DWORD id = 7;
  DWORD job = PgOpen(channel, 1, &id);
  ASSERT_NE(job, 0u);
  DWORD paused = 0x11;
  ASSERT_TRUE(PgSetItem(channel, job, PROGITEM_STATE, &paused));
  platform::testing::ChildProcess child("progchan_read_state", {"Photo Printer", "LPT1:"});
  // Waiting comes before the command is read: until the child has ended, it may not have written
  // the command yet.
  EXPECT_EQ(child.Wait(), 0x11 + 10);
  DWORD command = 0, size = 0;
  ASSERT_TRUE(PgGetItem(channel, job, PROGITEM_COMMAND, &command, 4, &size));
  EXPECT_EQ(command, 1u);
  EXPECT_TRUE(PgClose(channel, job));
  EXPECT_TRUE(PgDestroy(channel));
  std::string log = CallLog();
  // The closing 0 is the reserved argument, which Hex prints without a prefix. Only the start of
  // the result is matched, since a channel handle has 1 as its first hex digit, as in 0x10010001.
  EXPECT_NE(log.find("PgCreate(\"Photo Printer\", \"LPT1:\", 1, 0) -> 0x1"), std::string::npos) << log;
  EXPECT_NE(log.find("PgSetItem("), std::string::npos);
  EXPECT_NE(log.find("PgDestroy("), std::string::npos);
  // The reader's polls change nothing and stay out of the log; the command taken does not.
  EXPECT_EQ(log.find("PgHasJobs("), std::string::npos) << log;
  // Item 201 is the command, and "0x1" is the TRUE that the parent's read returned. The child logs
  // to the same file, so its own reads would show up here if they were logged.
  EXPECT_NE(log.find(", 201, buffer, 4) -> 0x1"), std::string::npos) << log;
  EXPECT_EQ(log.find(", 101, buffer, 4)"), std::string::npos) << log;
}

TEST_F(SharedChannelTest, EntriesWithoutAStoreFailCleanly) {
  EXPECT_EQ(PgOpenReader("Nobody", "LPT9:", 1, nullptr), 0u);
  EXPECT_FALSE(PgClose(0, 0));
  // The null id is refused before the store looks at the channel, so the error is
  // ERROR_INVALID_PARAMETER although no such channel exists. It also shows that writing the log
  // line leaves the last error as it was.
  EXPECT_EQ(PgOpen(0x10010001, 1, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
