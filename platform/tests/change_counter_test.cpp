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
  bool settled;  // whether readers may keep what they read afterwards
};

TEST(ChangeCounter, ReadersKeepNothingWhileAWriteIsUnderWayOrWasLeftHalfDone) {
  const Interleaving cases[] = {
      {"nothing written yet", {}, true},
      {"a write under way", {"A+"}, false},
      {"one write ended", {"A+", "A-"}, true},
      {"writes one after the other", {"A+", "A-", "B+", "B-", "A+", "A-"}, true},
      {"overlapping writes stay unsettled until a write ends alone", {"A+", "B+", "A-", "B-"}, false},
      {"... and settle then", {"A+", "B+", "A-", "B-", "A+", "A-"}, true},
      {"a writer that died mid-way", {"A+"}, false},
      {"a writer that died, then another write", {"A+", "B+", "B-"}, true},
  };
  for (const auto& c : cases) {
    platform::testing::ScopedMachineRoot root;
    const auto file = platform::StateFolder() / "store-changes";
    ChangeCounter a(file), b(file), reader(file);
    std::uint64_t before = reader.Current();
    for (const auto& step : c.steps) {
      ChangeCounter& writer = step[0] == 'A' ? a : b;
      if (step[1] == '+') writer.BeginWrite();
      else writer.EndWrite();
      const std::uint64_t now = reader.Current();
      EXPECT_GT(now, before) << c.behaviour << ": every step changes the counter";
      before = now;
    }
    EXPECT_EQ(ChangeCounter::Settled(reader.Current()), c.settled) << c.behaviour;
  }
}

TEST(ChangeCounter, WithoutItsFileNothingIsEverKept) {
  platform::testing::ScopedMachineRoot root;
  ChangeCounter counter(root.path() / "no such folder" / "store-changes");
  EXPECT_FALSE(ChangeCounter::Settled(counter.Current()));
  counter.BeginWrite();
  counter.EndWrite();
  EXPECT_FALSE(ChangeCounter::Settled(counter.Current()));
}

}  // namespace
