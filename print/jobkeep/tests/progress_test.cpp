#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/clock.h"
#include "progress/page_progress_table.h"
#include "progress/progress_clock.h"
#include "progress/slot_events.h"
#include "sheets/page_data_name.h"

namespace jobkeep {
namespace {

TEST(PageDataNames, PositionsAndBases) {
  EXPECT_EQ(PageDataBase("C:\\SPOOL\\~QN00001_000_0.SJD"), "C:\\SPOOL\\~QN00001_000_0");
  EXPECT_EQ(PageDataBase("A.SJD"), "A");
  EXPECT_EQ(PageDataBase(".SJD"), std::nullopt);
  EXPECT_EQ(PageDataBase("SJD"), std::nullopt);
  struct Case {
    int position;
    std::optional<std::string> name;
  } cases[] = {
      {0, "base.prn"},  {1, "base.001"},     {7, "base.007"},     {12, "base.012"},
      {999, "base.999"}, {1000, std::nullopt}, {-1, std::nullopt}, {100000, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(PageDataName("base", c.position), c.name) << c.position;
  EXPECT_EQ(PageDataName("", 0), std::nullopt);
}

struct AddStep {
  int band, bands;
  DWORD bytes;
  int result;
};

TEST(PageProgressTable, AddAndLookup) {
  CPageProgressTable table;
  EXPECT_EQ(table.Lookup(5).done, 0u);
  EXPECT_EQ(table.Lookup(5).total, 1000u);
  const AddStep steps[] = {
      {2, 10, 100, 1},  // first call: first band 2, span 8
      {3, 10, 200, 1},  // index 1
      {3, 10, 250, 1},  // the same band again takes the new bytes
      {2, 10, 300, 0},  // before the last index
      {6, 10, 400, 1},  // bands 4 and 5 dropped: index 2, span 6
      {7, 10, 400, 0},  // no more bytes: dropped, span 5
      {11, 10, 900, 0}, // beyond the bands
      {8, 10, 0, 1},    // 0 bytes is always taken
  };
  for (const AddStep& s : steps) EXPECT_EQ(table.Add(s.band, s.bands, s.bytes), s.result) << s.band << " " << s.bytes;
  struct Look {
    DWORD bytes, done, total;
  } looks[] = {{0, 0, 5}, {99, 0, 5}, {250, 1, 5}, {399, 1, 5}, {400, 3, 5}};  // band 8's 0 bytes count as reached
  for (const Look& l : looks) {
    const ProgressPair pair = table.Lookup(l.bytes);
    EXPECT_EQ(pair.done, l.done) << l.bytes;
    EXPECT_EQ(pair.total, l.total) << l.bytes;
  }
  table.Reset();
  EXPECT_TRUE(table.empty());
}

TEST(PageProgressTable, RefusesBandsThatWouldMisplaceBytes) {
  const AddStep refused[] = {{0, 0, 1, 0}, {1, -5, 1, 0}, {-1, 10, 1, 0}, {11, 10, 1, 0}};
  for (const AddStep& s : refused) {
    CPageProgressTable table;
    EXPECT_EQ(table.Add(s.band, s.bands, s.bytes), 0) << s.band << "/" << s.bands;
    EXPECT_TRUE(table.empty());
  }
  CPageProgressTable table;
  ASSERT_EQ(table.Add(0, 4, 10), 1);
  EXPECT_EQ(table.Add(-3, 4, 20), 0);
  EXPECT_EQ(table.Add(1, 0, 20), 0);
}

class ProgressClockTest : public ::testing::Test {
 protected:
  void Seconds(std::uint64_t s) { clock_.Advance(s * 1000); }
  platform::VirtualClock clock_;
  CProgressClock progress_;
  ProgressReading reading_{};
};

TEST_F(ProgressClockTest, FirstEstimateWaitsForTheEndAMinuteAndTwoMinutesLeft) {
  progress_.Init();
  progress_.SetTotal(10);
  progress_.SetDone(1);
  Seconds(61);
  EXPECT_EQ(progress_.Compute(reading_), 0x03u);  // end not known
  EXPECT_EQ(reading_.remaining, -1);
  EXPECT_EQ(reading_.per_mille.done, 100u);
  progress_.SetEnded(1);
  EXPECT_EQ(progress_.Compute(reading_), 0x07u);
  EXPECT_EQ(reading_.remaining, 549);

  CProgressClock early;
  early.Init();
  early.SetTotal(10);
  early.SetDone(1);
  early.SetEnded(1);
  ProgressReading reading{};
  EXPECT_EQ(early.Compute(reading), 0x03u);  // not yet 60 s
  CProgressClock near_end;
  near_end.Init();
  near_end.SetTotal(10);
  near_end.SetDone(9);
  near_end.SetEnded(1);
  Seconds(61);
  EXPECT_EQ(near_end.Compute(reading), 0x03u);  // 6 s left: not worth showing
}

TEST_F(ProgressClockTest, SmallRisesAreHeldAndLargeOnesShown) {
  progress_.Init();
  progress_.SetTotal(1000);
  progress_.SetEnded(1);
  struct Step {
    std::uint64_t at;  // seconds since start
    DWORD done;
    int remaining;
  } steps[] = {
      {100, 250, 300},  // 100 × 1000 / 250 − 100
      {140, 286, 300},  // would be 349: a rise of 49 s is held
      {200, 333, 400},  // would be 400: a rise of 100 s and 33 % is shown
      {210, 700, 90},   // falls are always shown
  };
  std::uint64_t now = 0;
  for (const Step& s : steps) {
    Seconds(s.at - now);
    now = s.at;
    progress_.SetDone(s.done);
    ASSERT_EQ(progress_.Compute(reading_) & 0x04u, 0x04u) << s.at;
    EXPECT_EQ(reading_.remaining, s.remaining) << s.at;
  }
}

TEST_F(ProgressClockTest, PerMilleNeverFallsUnlessTheTotalChanged) {
  progress_.Init();
  progress_.SetTotal(4);
  progress_.SetDone(2);
  progress_.Compute(reading_);
  EXPECT_EQ(reading_.per_mille.done, 500u);
  progress_.SetDone(1);
  progress_.Compute(reading_);
  EXPECT_EQ(reading_.per_mille.done, 500u);
  progress_.SetUnitTotal(1000);
  progress_.SetUnitDone(5000);  // beyond the unit: capped at the total
  progress_.SetDone(4);
  progress_.Compute(reading_);
  EXPECT_EQ(reading_.per_mille.done, 1000u);
  progress_.SetTotal(8);
  progress_.SetUnitDone(0);
  progress_.Compute(reading_);
  EXPECT_EQ(reading_.per_mille.done, 500u);  // a new total may lower it
}

TEST_F(ProgressClockTest, PausedTimeDoesNotCount) {
  progress_.Init();
  progress_.SetTotal(10);
  progress_.SetDone(1);
  progress_.SetEnded(1);
  Seconds(40);
  progress_.PauseBegin();
  Seconds(1000);
  progress_.Compute(reading_);
  EXPECT_EQ(reading_.remaining, -1);  // 40 s elapsed while paused
  progress_.PauseEnd();
  Seconds(30);
  progress_.Compute(reading_);
  EXPECT_EQ(reading_.remaining, 630);  // 70 s elapsed: 70 × 10 − 70
}

TEST(SlotEvents, EachSideWaitsForTheOtherToFinishThePass) {
  CSlotEvents events;
  ASSERT_TRUE(events.valid());
  events.ResetAll();
  EXPECT_TRUE(events.TryEnter(0));
  events.SetBusy(0);
  EXPECT_TRUE(events.TryEnter(1));
  events.SetBusy(1);
  events.ClearBusy(0);
  EXPECT_FALSE(events.TryEnter(0));  // output side still on pass 0
  events.ClearBusy(1);
  EXPECT_TRUE(events.TryEnter(0));
  EXPECT_TRUE(events.TryEnter(1));
}

// A side that has passed the barrier but not yet marked its pass begun keeps
// the other side out of the next pass.
TEST(SlotEvents, ASideBetweenEnterAndBusyHoldsTheOther) {
  CSlotEvents events;
  events.ResetAll();
  ASSERT_TRUE(events.TryEnter(0));
  events.SetBusy(0);
  ASSERT_TRUE(events.TryEnter(1));  // output passes but has not started its pass
  events.ClearBusy(0);
  EXPECT_FALSE(events.TryEnter(0));
  events.SetBusy(1);
  EXPECT_FALSE(events.TryEnter(0));
  events.ClearBusy(1);
  EXPECT_TRUE(events.TryEnter(0));
}

// Two threads step through passes with the barrier: neither may start pass
// n + 1 before the other has finished pass n.
TEST(SlotEvents, ThreadsStayOnOnePass) {
  CSlotEvents events;
  events.ResetAll();
  constexpr int kPasses = 3000;
  std::atomic<int> finished[2] = {0, 0};
  std::atomic<bool> broken{false};
  auto side = [&](int s) {
    for (int pass = 0; pass < kPasses; ++pass) {
      finished[s].store(pass);
      events.ClearBusy(s);
      while (!events.TryEnter(s)) std::this_thread::yield();
      if (finished[1 - s].load() < pass) broken = true;
      events.SetBusy(s);
    }
    finished[s].store(kPasses);
    events.ClearBusy(s);
  };
  std::thread replay(side, 0);
  std::thread output(side, 1);
  replay.join();
  output.join();
  EXPECT_FALSE(broken.load());
  EXPECT_EQ(finished[0].load(), kPasses);
  EXPECT_EQ(finished[1].load(), kPasses);
}

}  // namespace
}  // namespace jobkeep
