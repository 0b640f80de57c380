/*
 * Replays short scripts of beginning and ending writes against one counter file and checks what a
 * separate reader may conclude from it. Two writers and a reader share nothing but the file, as
 * separate processes would. After each step the counter must have grown, and at the end of a
 * script it must be settled or not as the row says. Whether the last write ran alone is worked out
 * from the values that its begin and end returned.
 */
#include "platform/internal/change_counter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine_root.h"
#include "platform/testing/child_process.h"

namespace {

using platform::internal::ChangeCounter;

// Two writers, as two processes see one counter file. Steps: "A+" A begins a
// write, "A-" A ends it; the same for B.
struct Interleaving {
  const char* behaviour;
  std::vector<std::string> steps;
  bool settled;     // whether readers may keep what they read afterwards
  bool last_alone;  // whether the last write to end was the only change since it began
};

TEST(ChangeCounter, ReadersKeepNothingWhileAWriteIsUnderWayOrWasLeftHalfDone) {
  const Interleaving cases[] = {
      {"nothing written yet", {}, true, false},
      {"a write under way", {"A+"}, false, false},
      {"one write ended", {"A+", "A-"}, true, true},
      {"writes one after the other", {"A+", "A-", "B+", "B-", "A+", "A-"}, true, true},
      {"overlapping writes stay unsettled until a write ends alone", {"A+", "B+", "A-", "B-"}, false, false},
      {"... and settle then", {"A+", "B+", "A-", "B-", "A+", "A-"}, true, false},
      {"a writer that died mid-way", {"A+"}, false, false},
      {"a writer that died, then another write", {"A+", "B+", "B-"}, true, false},
      {"a write another began before it ended", {"A+", "A-", "B+", "A+", "B-"}, false, false},
      {"a write that began while another was ending", {"A+", "B+", "A-"}, false, false},
  };
  for (const auto& c : cases) {
    // A fresh root for each row gives it a counter file without the steps of the row before.
    platform::testing::ScopedMachineRoot root;
    const auto file = platform::StateFolder() / "store-changes";
    ChangeCounter a(file), b(file), reader(file);
    std::uint64_t before = reader.Current();
    std::uint64_t began[2] = {};
    bool last_alone = false;
    for (const auto& step : c.steps) {
      const int which = step[0] == 'A' ? 0 : 1;
      ChangeCounter& writer = which == 0 ? a : b;
      if (step[1] == '+') {
        began[which] = writer.BeginWrite();
      } else {
        const std::uint64_t ended = writer.EndWrite();
        // Both halves are needed. In A+ B+ B- the second write begins on an unsettled counter, so
        // the first half fails. In A+ B+ A- the first write begins settled, but B's step in
        // between pushes the end beyond began + 2.
        last_alone = ChangeCounter::Settled(began[which]) && ended == began[which] + 2;
      }
      const std::uint64_t now = reader.Current();
      // Strict growth is what lets a reader notice a change by comparing two values: a repeated
      // value would hide the step between them.
      EXPECT_GT(now, before) << c.behaviour << ": every step changes the counter";
      before = now;
    }
    EXPECT_EQ(ChangeCounter::Settled(reader.Current()), c.settled) << c.behaviour;
    EXPECT_EQ(last_alone, c.last_alone) << c.behaviour;
  }
}

// The parent folder is missing, so there is nowhere to keep the counter. It must then read as
// unsettled, both before and after a complete write, so that readers fall back to keeping nothing.
TEST(ChangeCounter, WithoutItsFileNothingIsEverKept) {
  platform::testing::ScopedMachineRoot root;
  ChangeCounter counter(root.path() / "no such folder" / "store-changes");
  EXPECT_FALSE(ChangeCounter::Settled(counter.Current()));
  counter.BeginWrite();
  counter.EndWrite();
  EXPECT_FALSE(ChangeCounter::Settled(counter.Current()));
}

}  // namespace
