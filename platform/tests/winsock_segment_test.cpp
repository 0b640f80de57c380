// The in-process segment's scripted faults: under one seed, on a virtual
// clock, loss, duplication, delay and the reordering it brings repeat exactly.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/winsock/in_process_segment.h"

namespace {

using platform::ipx::Address;
using platform::ipx::InProcessSegment;
using platform::ipx::Node;
using platform::ipx::SegmentFaults;

// The ports in these tests share socket 0x5000, so the node alone tells the two ends apart.
constexpr Node kSender = {2, 0, 0, 0, 0, 2};
constexpr Node kReceiver = {2, 0, 0, 0, 0, 3};

// The defaulted comparison lets two whole runs be compared as vectors, in order, sequence and time
// alike.
struct Arrival {
  int sequence;
  std::uint64_t at_ms;
  bool operator==(const Arrival&) const = default;
};

// 200 packets, one per virtual millisecond, then time runs until none is left.
std::vector<Arrival> RunSegment(const SegmentFaults& faults, platform::ipx::SegmentCounts* counts = nullptr) {
  platform::VirtualClock clock;
  InProcessSegment segment(0xC0DE, faults);
  // Declared before the ports, so it outlives the receiver's callback, which holds a reference to
  // it.
  std::vector<Arrival> arrivals;
  DWORD error = 0;
  auto receiver = segment.Attach(kReceiver, 0x5000, [&](std::span<const std::uint8_t> frame) {
    // The header takes 30 bytes, so bytes 30 and 31 are the payload's two, high byte first: 0x00
    // and 0xC7 give packet 199.
    arrivals.push_back({frame[30] << 8 | frame[31], platform::ClockMilliseconds()});
  }, error);
  auto sender = segment.Attach(kSender, 0x5000, [](std::span<const std::uint8_t>) {}, error);
  for (int i = 0; i < 200; ++i) {
    const std::vector<std::uint8_t> payload{static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
    // Sent before the clock moves, so packet i leaves at virtual millisecond i.
    sender->Send(platform::ipx::EncodeFrame(0, Address{0, kReceiver, 0x5000}, Address{0xC0DE, kSender, 0x5000}, payload));
    clock.Advance(1);
    segment.DeliverDue();
  }
  while (auto due = segment.NextDue()) {
    // NextDue gives a point in time, not a span. With the clock at 200 and a packet due at 230,
    // the step is 30.
    clock.Advance(*due - platform::ClockMilliseconds());
    segment.DeliverDue();
  }
  // Read after the queue has drained, so the counts and the arrivals describe the same finished
  // run.
  if (counts) *counts = segment.counts();
  return arrivals;
}

TEST(InProcessSegmentFaults, WithoutFaultsEveryPacketArrivesWhenSentAndInOrder) {
  auto arrivals = RunSegment({});
  ASSERT_EQ(arrivals.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(arrivals[i], (Arrival{i, static_cast<std::uint64_t>(i)}));
}

TEST(InProcessSegmentFaults, OneSeedRepeatsLossDuplicationDelayAndReorderingExactly) {
  // Loss 0.2, duplication 0.1, a delay of at most 50 ms, and seed 7.
  const SegmentFaults faults{0.2, 0.1, 0, 50, 7};
  platform::ipx::SegmentCounts counts;
  const auto first = RunSegment(faults, &counts);
  EXPECT_EQ(RunSegment(faults), first);
  SegmentFaults other = faults;
  other.seed = 8;
  EXPECT_NE(RunSegment(other), first);

  // The rates hold roughly: 200 packets, 20 % lost, 10 % of the rest twice.
  EXPECT_GT(counts.lost, 20u);
  // About 40 of 200 are expected lost and 16 of the other 160 doubled. The bounds are wide, and
  // with a fixed seed the outcome does not vary between runs.
  EXPECT_LT(counts.lost, 65u);
  EXPECT_GT(counts.duplicated, 5u);
  EXPECT_LT(counts.duplicated, 35u);
  // With 40 lost and 16 doubled, 200 - 40 + 16 = 176 arrivals.
  EXPECT_EQ(first.size(), counts.sent - counts.lost + counts.duplicated);
  bool reordered = false;
  // The comparison is strict, so a duplicate right behind its original does not count as
  // reordering.
  for (std::size_t i = 1; i < first.size(); ++i) reordered = reordered || first[i].sequence < first[i - 1].sequence;
  EXPECT_TRUE(reordered);
  // The sequence number is also the sending time, so packet 10 and any copy of it must arrive by
  // 60.
  for (const auto& arrival : first) EXPECT_LE(arrival.at_ms, static_cast<std::uint64_t>(arrival.sequence) + 50);
}

TEST(InProcessSegmentFaults, AFrameWhoseSourceIsNotItsPortsIsDroppedAndCounted) {
  InProcessSegment segment(0xC0DE);
  int arrived = 0;
  DWORD error = 0;
  auto receiver = segment.Attach(kReceiver, 0x5000, [&](std::span<const std::uint8_t>) { ++arrived; }, error);
  auto sender = segment.Attach(kSender, 0x5000, [](std::span<const std::uint8_t>) {}, error);
  const std::vector<std::uint8_t> payload{1};
  // Goes out through the sender's port but names the receiver's node as its source.
  sender->Send(platform::ipx::EncodeFrame(0, Address{0, kReceiver, 0x5000}, Address{0xC0DE, kReceiver, 0x5000}, payload));
  EXPECT_EQ(arrived, 0);
  EXPECT_EQ(segment.counts().rejected, 1u);
  // The sender's port is still attached, so its node and socket are taken: the result is null and
  // the reason is in error.
  EXPECT_EQ(segment.Attach(kSender, 0x5000, [](std::span<const std::uint8_t>) {}, error), nullptr);
  EXPECT_EQ(error, WSAEADDRINUSE);
}

}  // namespace
